// The strong search's move ordering (strong_order.cpp): moves handed out in
// stages, each generated only when the node reaches it: the table move,
// the captures that do not lose material (by what they take and with what)
// and queen promotions, the killers and the counter move, the quiet moves
// by their histories (from-to, and the continuations after the moves one
// and two plies before), then the losing captures and the underpromotions
// (a node past its late-move count skips the quiet moves); in check the
// evasions, scored as one list. And the rewards that teach the histories,
// killers and counter moves at a cut-off.
#pragma once

#include "search/strong.h"

// What a piece is worth to the ordering, by piece code: a king is never
// taken, and as a capturer it counts as the cheapest piece.
constexpr int OrderValue[13] = {0, 0, 900, 500, 330, 320, 100, 0, 900, 500, 330, 320, 100};
constexpr int TABLE_MOVE_ORDER = 1 << 30;
constexpr int GOOD_CAPTURE_ORDER = 1 << 28;
constexpr int KILLER_ORDER = 1 << 27;
constexpr int COUNTER_ORDER = KILLER_ORDER - 2;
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

// Captures score by the value taken, then by the capturer (cheapest
// first); a queen promotion by the value taken, above every capture but a
// pawn's or knight's capture of a queen.
inline int captureScore(int move) {
    return GOOD_CAPTURE_ORDER + 2 * (victimValue(move) * 8 - OrderValue[Board[moveFrom(move)]] / 100);
}
inline int promotionScore(int move) {
    return promotionIndex(move) == 0 ? GOOD_CAPTURE_ORDER + 16 * (800 + victimValue(move))
                                     : UNDERPROMOTION_ORDER;
}

// The move's piece and target square, for the continuation history.
inline int pieceTo(int move) { return Board[moveFrom(move)] * 64 + moveTo(move); }

// A quiet move's ordering score at height: its from-to history and its
// continuation histories after the moves one and two plies before.
inline int quietScore(const StrongContext &c, int move, int height) {
    int score = c.history[sideToMove()][move & 0xFFF], to = pieceTo(move);
    int one = c.pieceToAtHeight[height], two = height > 0 ? c.pieceToAtHeight[height - 1] : 0;
    if (one) score += c.continuation[one][to];
    if (two) score += c.continuation[two][to];
    return score;
}

// Scores the moves of MoveStack[base .. top) of a node at height, whose
// table move is tableMove and which the move previous led to.
inline void scoreMoves(StrongContext &c, int base, int top, int tableMove, int height, int previous) {
    int counter = previous ? c.counterMove[previous & 0xFFF] : 0;
    for (int i = base; i < top; i++) {
        int move = MoveStack[i].move & 0xFFFF;
        int score;
        if (move == tableMove) {
            score = TABLE_MOVE_ORDER;
        } else if (isPromotion(move)) {
            score = promotionScore(move);
        } else if (isCapture(move)) {
            score = captureScore(move);
        } else if (move == c.killers[height][0]) {
            score = KILLER_ORDER;
        } else if (move == c.killers[height][1]) {
            score = KILLER_ORDER - 1;
        } else if (move == counter) {
            score = COUNTER_ORDER;
        } else {
            score = quietScore(c, move, height);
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

// The stages of a node's moves, in their order: out of check from the
// table move to the bad captures (the quiescence search stops after the
// good captures), in check the table move and then the evasions.
enum PickStage : int {
    TABLE_STAGE,
    CAPTURE_GENERATION,
    GOOD_CAPTURES,
    FIRST_KILLER,
    SECOND_KILLER,
    COUNTER_STAGE,
    QUIET_GENERATION,
    QUIETS,
    BAD_CAPTURES,
    EVASION_GENERATION,
    EVASIONS,
    NO_MOVE
};

// A node's picker, on its stack: the stage it is in and the part of the
// node's frame (MoveStack from base) the stage picks from. The captures
// fill the frame first; a losing one, once judged, moves down to the bad
// captures kept at [base, badEnd), which the picked entries have left
// free; the quiet moves are generated after the captures.
struct MovePicker {
    const NodeSets *sets; // the node's, for generating and testing its moves
    int stage, picked;    // the stage to go on with, and the one of the last move
    int tableMove, killers[2], counter;
    int height, previous;
    int base, next, end, badEnd;
    bool capturesOnly; // a quiescence node out of check
    bool skipQuiets;   // set by the node: no further quiet moves, on to the bad captures
    bool inCheck;
};

// Starts the moves of a node at height that the move previous led to,
// with the node's sets (which the picker reads until its last move) and
// the table's move (0 for none, checked here); a quiescence node out of
// check is given the queen promotions and the captures that do not lose
// material, but for those cheapVictimGuarded leaves out. In check every
// move is legal; out of check the moves are pseudo-legal.
void startMoves(MovePicker &p, StrongContext &c, const NodeSets &sets, int tableMove, int height,
                int previous, bool quiescence);
// The next pseudo-legal move, or 0 when there is none left; each move of
// the position comes at most once (every one of them in a full node).
int nextMove(MovePicker &p, StrongContext &c);
// The move came before the quiet moves by their history: the table move,
// a killer or the counter move.
inline bool pickedEarly(const MovePicker &p) { return p.picked <= COUNTER_STAGE; }
// The move was a capture that loses material by the picker's judgement.
inline bool lastPickedBadCapture(const MovePicker &p) { return p.picked == BAD_CAPTURES; }

// A quiet move that cut off at depth and height, after the quiet moves
// tried before it: its history rises and theirs falls, it becomes the
// first killer and the counter move of the move previous.
void rewardQuiet(StrongContext &c, int move, int depth, int height, int previous, const int *tried,
                 int triedCount);
// Empties the histories, killers and counter moves; halves the histories
// and empties the killers for another search.
void clearOrdering(StrongContext &c);
void ageOrdering(StrongContext &c);
