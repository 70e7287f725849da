// The strong search's staged moves, and what its ordering learns from its
// cut-offs.
#include "search/strong_order.h"

#include <cstring>

constexpr int HISTORY_LIMIT = 16384;

// History with gravity: an entry moves towards the limit by the bonus, the
// faster the further it is from it.
static void nudge(int16_t &h, int bonus) {
    int value = h + bonus - h * (bonus < 0 ? -bonus : bonus) / HISTORY_LIMIT;
    h = (int16_t)(value > HISTORY_LIMIT ? HISTORY_LIMIT : value < -HISTORY_LIMIT ? -HISTORY_LIMIT : value);
}

// The move's from-to history and its continuation histories at height.
static void nudgeHistory(StrongContext &c, int move, int height, int bonus) {
    nudge(c.history[sideToMove()][move & 0xFFF], bonus);
    int to = pieceTo(move), one = c.pieceToAtHeight[height],
        two = height > 0 ? c.pieceToAtHeight[height - 1] : 0;
    if (one) nudge(c.continuation[one][to], bonus);
    if (two) nudge(c.continuation[two][to], bonus);
}

void rewardQuiet(StrongContext &c, int move, int depth, int height, int previous, const int *tried,
                 int triedCount) {
    int bonus = depth * depth > 1200 ? 1200 : depth * depth;
    nudgeHistory(c, move, height, bonus);
    for (int i = 0; i < triedCount; i++)
        if (tried[i] != move) nudgeHistory(c, tried[i], height, -bonus);
    if (c.killers[height][0] != move) {
        c.killers[height][1] = c.killers[height][0];
        c.killers[height][0] = (uint16_t)move;
    }
    if (previous) c.counterMove[previous & 0xFFF] = (uint16_t)move;
}

void clearOrdering(StrongContext &c) {
    memset(c.history, 0, sizeof c.history);
    memset(c.continuation, 0, sizeof c.continuation);
    memset(c.killers, 0, sizeof c.killers);
    memset(c.counterMove, 0, sizeof c.counterMove);
}

void ageOrdering(StrongContext &c) {
    for (auto &side : c.history)
        for (int16_t &h : side) h = (int16_t)(h / 2);
    memset(c.killers, 0, sizeof c.killers);
}

// --- the stages ------------------------------------------------------------

namespace {

// Keeps the entries of MoveStack[base .. moveTop) that keep says to keep,
// in their order.
template <typename Keep> void keepMoves(int base, Keep keep) {
    int top = base;
    for (int i = base; i < moveTop; i++)
        if (keep(MoveStack[i].move & 0xFFFF)) MoveStack[top++] = MoveStack[i];
    moveTop = top;
}

// A capture of a cheaper piece on a square the other side attacks may lose
// material; one of a piece as dear or dearer, or on a square no enemy
// piece reaches, cannot.
bool losesMaterial(const MovePicker &p, int move) {
    return victimValue(move) < OrderValue[Board[moveFrom(move)]] &&
           (p.sets->enemyAttacks & (1ULL << moveTo(move))) && !seeAtLeast(move, 0);
}

// The captures and promotions scored, the table move left out. Out of the
// quiescence search the underpromotions go straight to the bad captures
// (after every one of them); in it they are dropped.
void scoreNoisyMoves(MovePicker &p, StrongContext &c) {
    p.badEnd = p.base;
    keepMoves(p.base, [&](int move) {
        return move != p.tableMove &&
               !(p.capturesOnly && (isPromotion(move) ? promotionIndex(move) != 0
                                                      : cheapVictimGuarded(move, p.sets->enemyAttacks)));
    });
    for (int i = p.base; i < moveTop; i++) {
        int move = MoveStack[i].move & 0xFFFF;
        if (isPromotion(move) && promotionIndex(move)) {
            MoveStack[i] = MoveStack[p.badEnd];
            c.moveScore[i] = c.moveScore[p.badEnd];
            MoveStack[p.badEnd] = {(int16_t)move, 0};
            c.moveScore[p.badEnd++] = UNDERPROMOTION_ORDER;
        } else {
            c.moveScore[i] = isPromotion(move) ? promotionScore(move) : captureScore(move);
        }
    }
    p.next = p.badEnd;
    p.end = moveTop;
}

// A killer or counter move is tried when it is a quiet move of this
// position that has not come yet.
bool freshQuiet(const MovePicker &p, int move, int earlier) {
    return move && move != p.tableMove && move != earlier && isPseudoLegal(move, *p.sets) &&
           !isCapture(move) && !isPromotion(move);
}

} // namespace

void startMoves(MovePicker &p, StrongContext &c, const NodeSets &sets, int tableMove, int height,
                int previous, bool quiescence) {
    bool inCheck = sets.checkers != 0;
    p.sets = &sets;
    p.stage = TABLE_STAGE;
    p.picked = NO_MOVE;
    p.capturesOnly = quiescence && !inCheck;
    p.skipQuiets = false;
    // Out of check the quiescence search takes the table's move only when
    // it is one of its own: a capture or a queen promotion that does not
    // lose material.
    if (tableMove && !(isPseudoLegal(tableMove, sets) && (!inCheck || isLegal(tableMove, sets))))
        tableMove = 0;
    if (tableMove && p.capturesOnly &&
        (isPromotion(tableMove) ? promotionIndex(tableMove) != 0
                                : !isCapture(tableMove) || cheapVictimGuarded(tableMove, sets.enemyAttacks) ||
                                      losesMaterial(p, tableMove)))
        tableMove = 0;
    p.tableMove = tableMove;
    p.killers[0] = p.killers[1] = p.counter = 0;
    if (!quiescence) {
        p.killers[0] = c.killers[height][0];
        p.killers[1] = c.killers[height][1];
        p.counter = previous ? c.counterMove[previous & 0xFFF] : 0;
    }
    p.height = height;
    p.previous = previous;
    p.inCheck = inCheck;
    p.base = p.next = p.end = p.badEnd = moveTop;
}

int nextMove(MovePicker &p, StrongContext &c) {
    for (;;) {
        if (p.skipQuiets && p.stage >= FIRST_KILLER && p.stage <= QUIETS) {
            p.next = p.base;
            p.stage = BAD_CAPTURES;
        }
        switch (p.stage) {
        case TABLE_STAGE:
            p.stage = p.inCheck ? EVASION_GENERATION : CAPTURE_GENERATION;
            if (p.tableMove) {
                p.picked = TABLE_STAGE;
                return p.tableMove;
            }
            break;
        case CAPTURE_GENERATION:
            generateNoisy(*p.sets);
            scoreNoisyMoves(p, c);
            p.stage = GOOD_CAPTURES;
            break;
        case GOOD_CAPTURES:
            while (p.next < p.end) {
                int i = p.next++;
                int move = pickMove(c, i, p.end);
                if (isPromotion(move) || !losesMaterial(p, move)) {
                    p.picked = GOOD_CAPTURES;
                    return move;
                }
                if (p.capturesOnly) continue;
                MoveStack[p.badEnd] = MoveStack[i];
                c.moveScore[p.badEnd++] = c.moveScore[i];
            }
            p.stage = p.capturesOnly ? NO_MOVE : FIRST_KILLER;
            break;
        case FIRST_KILLER:
            p.stage = SECOND_KILLER;
            if (freshQuiet(p, p.killers[0], 0)) {
                p.picked = FIRST_KILLER;
                return p.killers[0];
            }
            break;
        case SECOND_KILLER:
            p.stage = COUNTER_STAGE;
            if (freshQuiet(p, p.killers[1], p.killers[0])) {
                p.picked = SECOND_KILLER;
                return p.killers[1];
            }
            break;
        case COUNTER_STAGE:
            p.stage = QUIET_GENERATION;
            if (p.counter != p.killers[0] && p.counter != p.killers[1] && freshQuiet(p, p.counter, 0)) {
                p.picked = COUNTER_STAGE;
                return p.counter;
            }
            break;
        case QUIET_GENERATION: {
            int start = moveTop;
            generateQuiets(*p.sets);
            keepMoves(start, [&](int move) {
                return move != p.tableMove && move != p.killers[0] && move != p.killers[1] &&
                       move != p.counter;
            });
            for (int i = start; i < moveTop; i++)
                c.moveScore[i] = quietScore(c, MoveStack[i].move & 0xFFFF, p.height);
            p.next = start;
            p.end = moveTop;
            p.stage = QUIETS;
            break;
        }
        case QUIETS:
            if (p.next < p.end) {
                p.picked = QUIETS;
                int i = p.next++;
                return pickMove(c, i, p.end);
            }
            p.next = p.base;
            p.stage = BAD_CAPTURES;
            break;
        case BAD_CAPTURES:
            if (p.next < p.badEnd) {
                p.picked = BAD_CAPTURES;
                int i = p.next++;
                return pickMove(c, i, p.badEnd);
            }
            p.stage = NO_MOVE;
            break;
        case EVASION_GENERATION:
            generateEvasions(*p.sets);
            keepMoves(p.base, [&](int move) { return move != p.tableMove; });
            scoreMoves(c, p.base, moveTop, 0, p.height, p.previous);
            p.next = p.base;
            p.end = moveTop;
            p.stage = EVASIONS;
            break;
        case EVASIONS:
            if (p.next < p.end) {
                p.picked = EVASIONS;
                int i = p.next++;
                return pickMove(c, i, p.end);
            }
            p.stage = NO_MOVE;
            break;
        default:
            return 0;
        }
    }
}
