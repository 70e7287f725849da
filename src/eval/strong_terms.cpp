// The strong search's evaluation: the classic evaluation and, on top of it,
// terms the classic one lacks, each weighed by how much material is left:
// the bishop pair, passed pawns by how far they have come (and, in the
// endgame, how near the kings are to them), and the enemy's attacks on the
// squares around the king. Each term's weight is a setting, in percent of
// the built-in weights below.
#include <algorithm>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/board.h"
#include "config/settings.h"
#include "eval/eval.h"

namespace {

constexpr int EVALUATION_LIMIT = 29000;

// The phase counts the pieces (not pawns or kings), a queen 4, a rook 2, a
// bishop or knight 1: from the opening (24, all of them) to the pawn ending
// (none).
constexpr int FULL_PHASE = 24;

constexpr int BISHOP_PAIR = 35;
// By the pawn's rank counted from its own side: the middle-game and the
// endgame bonus of a passed pawn.
constexpr int PassedMiddle[8] = {0, 0, 5, 10, 20, 35, 60, 0};
constexpr int PassedEnd[8] = {0, 5, 10, 25, 45, 75, 120, 0};
// By the passed pawn's rank: the endgame weight of the kings' distances to
// the square in front of it, the enemy king's counting 5 a square and one's
// own -2 a square (up to 5 squares), so that a passer the enemy king cannot
// catch and one's own king escorts is worth the more the further it is.
constexpr int ProximityWeight[8] = {0, 0, 0, 1, 2, 3, 4, 0};
constexpr int FAR_SQUARES = 5;
// By the number of enemy attacks on the king's square and its neighbours.
constexpr int KingDanger[16] = {0, 0, 5, 12, 22, 35, 50, 68, 88, 110, 134, 160, 188, 218, 250, 284};

// The squares that must hold no enemy pawn for a pawn on the square to be
// passed: those ahead of it on its own and the neighbouring files, for a
// white pawn (0) and a black one (1).
struct PassedSpans {
    uint64_t of[2][64];
};
constexpr PassedSpans buildPassedSpans() {
    PassedSpans spans{};
    for (int s = 0; s < 64; s++) {
        int f = s >> 3, rank = s & 7;
        uint64_t whiteAhead = (0xFEULL << rank) & 0xFF, blackAhead = (1ULL << rank) - 1;
        for (int g = f - 1; g <= f + 1; g++) {
            if (g < 0 || g > 7) continue;
            spans.of[0][s] |= whiteAhead << (8 * g);
            spans.of[1][s] |= blackAhead << (8 * g);
        }
    }
    return spans;
}
constexpr PassedSpans Passed = buildPassedSpans();

// Moves a king needs from one square to the other, at most FAR_SQUARES.
int kingSteps(int a, int b) {
    int files = (a >> 3) - (b >> 3), ranks = (a & 7) - (b & 7);
    int steps = std::max(std::abs(files), std::abs(ranks));
    return steps < FAR_SQUARES ? steps : FAR_SQUARES;
}

// The kings' term of a passed pawn of the given rank (from its own side)
// whose next square is front.
int kingsToPasser(int rank, int front, int ownKing, int enemyKing) {
    return ProximityWeight[rank] * (5 * kingSteps(enemyKing, front) - 2 * kingSteps(ownKing, front));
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
    PieceSets sets;
    readPieceSets(sets);
    // bitCount loops over the few pieces of a kind, with no call to a library
    // population count where the target has no instruction for it.
    auto count = [&](int code) { return bitCount(sets.of[code]); };
    int phase = 4 * (count(WQUEEN) + count(BQUEEN)) + 2 * (count(WROOK) + count(BROOK)) + count(WBISHOP) +
                count(BBISHOP) + count(WKNIGHT) + count(BKNIGHT);
    int passedMiddle = 0, passedEnd = 0;
    int whiteKing = whiteInfo.kingSquare & 63, blackKing = blackInfo.kingSquare & 63;
    for (uint64_t pawns = sets.of[WPAWN]; pawns; pawns &= pawns - 1) {
        int s = __builtin_ctzll(pawns);
        if (Passed.of[0][s] & sets.of[BPAWN]) continue;
        passedMiddle += PassedMiddle[s & 7];
        passedEnd += PassedEnd[s & 7] + kingsToPasser(s & 7, s + 1, whiteKing, blackKing);
    }
    for (uint64_t pawns = sets.of[BPAWN]; pawns; pawns &= pawns - 1) {
        int s = __builtin_ctzll(pawns);
        if (Passed.of[1][s] & sets.of[WPAWN]) continue;
        passedMiddle -= PassedMiddle[7 - (s & 7)];
        passedEnd -= PassedEnd[7 - (s & 7)] + kingsToPasser(7 - (s & 7), s - 1, blackKing, whiteKing);
    }
    int bishops[2] = {count(WBISHOP), count(BBISHOP)};
    bool queen[2] = {sets.of[WQUEEN] != 0, sets.of[BQUEEN] != 0};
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
