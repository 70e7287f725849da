// The strong search's move ordering (strong_order.cpp): the table move,
// then captures by what they take and with what (a capture whose exchange is
// in doubt judged only when it comes up), queen promotions, killers, the
// counter move and the history of quiet moves; and the rewards that teach
// the history, killers and counter moves at a cut-off.
#pragma once

#include "search/strong.h"

// What a piece is worth to the ordering, by piece code: a king is never
// taken, and as a capturer it counts as the cheapest piece.
constexpr int OrderValue[13] = {0, 0, 900, 500, 330, 320, 100, 0, 900, 500, 330, 320, 100};
constexpr int TABLE_MOVE_ORDER = 1 << 30;
constexpr int GOOD_CAPTURE_ORDER = 1 << 28;
constexpr int KILLER_ORDER = 1 << 27;
constexpr int COUNTER_ORDER = KILLER_ORDER - 2;
constexpr int BAD_CAPTURE_ORDER = -(1 << 28);
constexpr int UNDERPROMOTION_ORDER = -(1 << 29);

// En passant and promotion in the position on the board: a special move of
// a pawn from its fifth rank, or to its last.
inline bool isEnPassant(int move) {
    return (move & SPECIAL_FLAG) && isPawn(Board[moveFrom(move)]) &&
           ((moveFrom(move) & 7) == 3 || (moveFrom(move) & 7) == 4);
}
inline bool isPromotion(int move) {
    return (move & SPECIAL_FLAG) && isPawn(Board[moveFrom(move)]) &&
           ((moveTo(move) & 7) == 0 || (moveTo(move) & 7) == 7);
}
inline bool isCapture(int move) { return Board[moveTo(move)] != EMPTY || isEnPassant(move); }
inline int victimValue(int move) {
    return isEnPassant(move) ? OrderValue[WPAWN] : OrderValue[Board[moveTo(move)] & 15];
}

// Captures score by the value taken, then by the capturer (cheapest first),
// and twice that, so that the lowest bit can mark a capture whose exchange is
// in doubt: one that takes a cheaper piece on a square the other side
// attacks (attacked: the node's NodeSets enemyAttacks). Its exchange is judged only when it comes up (see
// pickGoodMove), since most nodes are cut off before.
inline int captureScore(int move, uint64_t attacked) {
    int victim = victimValue(move), capturer = OrderValue[Board[moveFrom(move)]];
    bool doubt = victim < capturer && ((attacked >> moveTo(move)) & 1);
    return GOOD_CAPTURE_ORDER + 2 * (victim * 8 - capturer / 100) + doubt;
}
inline int promotionScore(int move) {
    return promotionIndex(move) == 0 ? GOOD_CAPTURE_ORDER + 16 * (800 + victimValue(move))
                                     : UNDERPROMOTION_ORDER;
}
inline bool inDoubt(int score) {
    return score >= GOOD_CAPTURE_ORDER && score < TABLE_MOVE_ORDER && (score & 1);
}

// Scores the moves of MoveStack[base .. top) of a node at height, whose
// table move is tableMove, which the move previous led to and where the
// other side attacks the squares of attacked.
inline void scoreMoves(StrongContext &c, int base, int top, int tableMove, int height, int previous,
                       uint64_t attacked) {
    const int16_t *history = c.history[sideToMove()];
    int counter = previous ? c.counterMove[previous & 0xFFF] : 0;
    for (int i = base; i < top; i++) {
        int move = MoveStack[i].move & 0xFFFF;
        int score;
        if (move == tableMove) {
            score = TABLE_MOVE_ORDER;
        } else if (isPromotion(move)) {
            score = promotionScore(move);
        } else if (isCapture(move)) {
            score = captureScore(move, attacked);
        } else if (move == c.killers[height][0]) {
            score = KILLER_ORDER;
        } else if (move == c.killers[height][1]) {
            score = KILLER_ORDER - 1;
        } else if (move == counter) {
            score = COUNTER_ORDER;
        } else {
            score = history[move & 0xFFF];
        }
        c.moveScore[i] = score;
    }
}

// A capture that takes a piece the generator values less than the
// capturer on a square the other side attacks: generateMoves(CAPTURE_BASE)
// leaves it out, and so does the quiescence search, without judging its
// exchange.
inline bool cheapVictimGuarded(int move, uint64_t attacked) {
    return ((attacked >> moveTo(move)) & 1) &&
           PriorityValue[Board[moveTo(move)]] < PriorityValue[Board[moveFrom(move)]];
}

// Scores the moves of a quiescence node, MoveStack[base .. top), and
// returns the frame's new top. In check every move is kept; otherwise only
// the captures that do not lose material and the promotions to a queen
// (the generator gives captures and promotions only), and the frame keeps
// no other move.
inline int scoreQuiescenceMoves(StrongContext &c, int base, int top, bool inCheck, uint64_t attacked) {
    for (int i = base; i < top;) {
        int move = MoveStack[i].move & 0xFFFF;
        int score = isPromotion(move) ? promotionScore(move)
                    : isCapture(move)
                        ? (!inCheck && cheapVictimGuarded(move, attacked) ? 0 : captureScore(move, attacked))
                        : c.history[sideToMove()][move & 0xFFF];
        if (!inCheck && score < GOOD_CAPTURE_ORDER) {
            MoveStack[i] = MoveStack[--top];
            continue;
        }
        c.moveScore[i++] = score;
    }
    return top;
}

// Brings the best-scored entry of [i, top) to i and returns its move.
inline int pickMove(StrongContext &c, int i, int top) {
    int best = i;
    for (int j = i + 1; j < top; j++)
        if (c.moveScore[j] > c.moveScore[best]) best = j;
    MoveEntry entry = MoveStack[best];
    int score = c.moveScore[best];
    MoveStack[best] = MoveStack[i];
    c.moveScore[best] = c.moveScore[i];
    MoveStack[i] = entry;
    c.moveScore[i] = score;
    return entry.move & 0xFFFF;
}

// The same, with the exchange of a capture in doubt judged when it comes
// up: a losing one drops among the bad captures (or out of the frame when
// dropLosing is set) and the next best is taken. Returns 0 when nothing is
// left.
inline int pickGoodMove(StrongContext &c, int i, int &top, bool dropLosing) {
    while (i < top) {
        int move = pickMove(c, i, top);
        int score = c.moveScore[i];
        if (!inDoubt(score)) return move;
        if (staticExchange(move) >= 0) {
            c.moveScore[i] = score - 1;
            return move;
        }
        if (dropLosing) {
            top--;
            MoveStack[i] = MoveStack[top];
            c.moveScore[i] = c.moveScore[top];
        } else {
            c.moveScore[i] = BAD_CAPTURE_ORDER + (score - GOOD_CAPTURE_ORDER) / 2;
        }
    }
    return 0;
}

// A quiet move that cut off at depth and height, after the quiet moves
// tried before it: its history rises and theirs falls, it becomes the
// first killer and the counter move of the move previous.
void rewardQuiet(StrongContext &c, int move, int depth, int height, int previous, const int *tried,
                 int triedCount);
// Empties the histories, killers and counter moves; halves the histories
// and empties the killers for another search.
void clearOrdering(StrongContext &c);
void ageOrdering(StrongContext &c);
