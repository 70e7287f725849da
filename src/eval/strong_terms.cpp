// The strong search's evaluation: the classic evaluation and, on top of it,
// terms the classic one lacks, each weighed by how much material is left:
// the bishop pair, passed pawns by how far they have come, and the enemy's
// attacks on the squares around the king. Each term's weight is a setting,
// in percent of the built-in weights below.
#include "board/board.h"
#include "config/settings.h"
#include "eval/eval.h"

namespace {

constexpr int EVALUATION_LIMIT = 29000;

// The material of the pieces (not pawns or kings) at the start: the phase
// runs from the opening (all of it) to the pawn ending (none).
constexpr int PhaseWeight[13] = {0, 0, 4, 2, 1, 1, 0, 0, 4, 2, 1, 1, 0};
constexpr int FULL_PHASE = 24;

constexpr int BISHOP_PAIR = 35;
// By the pawn's rank counted from its own side: the middle-game and the
// endgame bonus of a passed pawn.
constexpr int PassedMiddle[8] = {0, 0, 5, 10, 20, 35, 60, 0};
constexpr int PassedEnd[8] = {0, 5, 10, 25, 45, 75, 120, 0};
// By the number of enemy attacks on the king's square and its neighbours.
constexpr int KingDanger[16] = {0, 0, 5, 12, 22, 35, 50, 68, 88, 110, 134, 160, 188, 218, 250, 284};

// A pawn with no enemy pawn ahead of it on its own or a neighbouring file.
bool passed(int s, bool white, const SideInfo &enemy) {
    int f = s >> 3, rank = s & 7;
    unsigned ahead = white ? (0xFEu << rank) & 0xFF : (1u << rank) - 1;
    return !((enemy.pawnRanks[f] | enemy.pawnRanks[f + 1] | enemy.pawnRanks[f + 2]) & ahead);
}

int kingDanger(const SideInfo &own, const SideInfo &enemy) {
    int k = own.kingSquare & 63;
    int attacks = enemy.attacks[k];
    for (int i = 0; i < KingTargets.count[k]; i++) attacks += enemy.attacks[KingTargets.square[k][i]];
    return KingDanger[attacks > 15 ? 15 : attacks];
}

// A weight setting as the evaluation honours it: 0 to STRONG_WEIGHT_LIMIT.
int weight(int setting) {
    return setting < 0 ? 0 : setting > STRONG_WEIGHT_LIMIT ? STRONG_WEIGHT_LIMIT : setting;
}

} // namespace

int strongEvaluate(uint32_t key) {
    int phase = 0, bishops[2] = {0, 0};
    int passedMiddle = 0, passedEnd = 0;
    bool queen[2] = {false, false};
    for (uint64_t occupied = occupiedSquares(); occupied; occupied &= occupied - 1) {
        int s = __builtin_ctzll(occupied);
        int piece = Board[s];
        if (piece > BPAWN) continue;
        phase += PhaseWeight[piece];
        if (piece == WBISHOP) bishops[0]++;
        if (piece == BBISHOP) bishops[1]++;
        if (piece == WQUEEN) queen[0] = true;
        if (piece == BQUEEN) queen[1] = true;
        if (piece == WPAWN && passed(s, true, blackInfo)) {
            passedMiddle += PassedMiddle[s & 7];
            passedEnd += PassedEnd[s & 7];
        } else if (piece == BPAWN && passed(s, false, whiteInfo)) {
            passedMiddle -= PassedMiddle[7 - (s & 7)];
            passedEnd -= PassedEnd[7 - (s & 7)];
        }
    }
    if (phase > FULL_PHASE) phase = FULL_PHASE;
    int pair = ((bishops[0] >= 2) - (bishops[1] >= 2)) * BISHOP_PAIR * weight(strong_bishop_pair) / 100;
    int passedWeight = weight(strong_passed_pawns);
    int middle = pair + passedMiddle * passedWeight / 100;
    int end = pair + passedEnd * passedWeight / 100;
    // An attack on the king counts while the attacker still has its queen.
    int danger = 0;
    if (queen[1]) danger -= kingDanger(whiteInfo, blackInfo);
    if (queen[0]) danger += kingDanger(blackInfo, whiteInfo);
    middle += danger * weight(strong_king_attacks) / 100;
    int extra = (middle * phase + end * (FULL_PHASE - phase)) / FULL_PHASE;
    int total = evaluate(key) + ((ply & 1) ? -extra : extra);
    return total > EVALUATION_LIMIT    ? EVALUATION_LIMIT
           : total < -EVALUATION_LIMIT ? -EVALUATION_LIMIT
                                       : total;
}
