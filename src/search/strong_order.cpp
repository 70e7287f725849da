// What the strong search's ordering learns from its cut-offs.
#include "search/strong_order.h"

#include <cstring>

constexpr int HISTORY_LIMIT = 16384;

// History with gravity: an entry moves towards the limit by the bonus, the
// faster the further it is from it.
static void nudgeHistory(StrongContext &c, int move, int bonus) {
    int16_t &h = c.history[sideToMove()][move & 0xFFF];
    int value = h + bonus - h * (bonus < 0 ? -bonus : bonus) / HISTORY_LIMIT;
    h = (int16_t)(value > HISTORY_LIMIT ? HISTORY_LIMIT : value < -HISTORY_LIMIT ? -HISTORY_LIMIT : value);
}

void rewardQuiet(StrongContext &c, int move, int depth, int height, int previous, const int *tried,
                 int triedCount) {
    int bonus = depth * depth > 1200 ? 1200 : depth * depth;
    nudgeHistory(c, move, bonus);
    for (int i = 0; i < triedCount; i++)
        if (tried[i] != move) nudgeHistory(c, tried[i], -bonus);
    if (c.killers[height][0] != move) {
        c.killers[height][1] = c.killers[height][0];
        c.killers[height][0] = (uint16_t)move;
    }
    if (previous) c.counterMove[previous & 0xFFF] = (uint16_t)move;
}

void clearOrdering(StrongContext &c) {
    memset(c.history, 0, sizeof c.history);
    memset(c.killers, 0, sizeof c.killers);
    memset(c.counterMove, 0, sizeof c.counterMove);
}

void ageOrdering(StrongContext &c) {
    for (auto &side : c.history)
        for (int16_t &h : side) h = (int16_t)(h / 2);
    memset(c.killers, 0, sizeof c.killers);
}
