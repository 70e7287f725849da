// The strong search's evaluation: a base and, on top of it, terms weighed
// by how much material is left: the bishop pair, passed pawns by how far
// they have come (and, in the endgame, how near the kings are to them), and
// the enemy's attacks on the squares around the king. Each term's weight is
// a setting, in percent of the built-in weights below. The base is the
// strong search's own (material, placement, mobility, pawn structure, rook
// files, the king's shelter, all by the material left) or, with
// strong_evaluation_on 0, the classic evaluation.
#include <algorithm>
#include <cstdlib>

#include "board/bitboard.h"
#include "board/board.h"
#include "config/settings.h"
#include "eval/eval.h"

namespace {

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

// The strong search's own base, in place of the classic evaluation when
// strong_evaluation_on is on: material and placement by the material
// phase, mobility, pawn structure, rooks on open files and the king's pawn
// shield, each with a middle-game and an endgame value (White-positive,
// Black's read at the rank-mirrored square).
struct Taper {
    int middle, end;
};
// By piece kind as in the piece codes: king, queen, rook, bishop, knight,
// pawn.
constexpr Taper Material[6] = {{0, 0}, {1000, 980}, {475, 530}, {345, 325}, {330, 310}, {85, 110}};

// Steps from the edge, 0 (a or h file, first or last rank) to 3.
constexpr int edge(int x) { return x < 4 ? x : 7 - x; }

// Placement by piece kind and square of a white piece (file * 8 + rank).
constexpr Taper placement(int kind, int f, int r) {
    int centre = edge(f) + edge(r); // 0 in a corner, 6 in the centre
    switch (kind) {
    case 0: { // the king: sheltered on its first ranks, central in the endgame
        constexpr int home[8] = {20, 30, 10, 0, 0, 10, 30, 20};
        int middle = r == 0 ? home[f] : r == 1 ? home[f] / 2 - 5 : -15 * r;
        return {middle, 8 * centre - 28};
    }
    case 1:
        return {centre - 4, 3 * centre - 10};
    case 2:
        return {(r == 6 ? 20 : 0) + (f == 3 || f == 4 ? 5 : 0) - (f == 0 || f == 7 ? 3 : 0), r == 6 ? 15 : 0};
    case 3:
        return {3 * centre - 9 - (r == 0 ? 8 : 0), 2 * centre - 6};
    case 4:
        return {5 * centre - 18 - (r == 0 ? 6 : 0) + (r == 4 || r == 5 ? 6 : 0), 4 * centre - 14};
    default: { // pawns: the centre pawns forward in the middle game, all in the endgame
        constexpr int advance[8] = {0, 0, 2, 5, 10, 20, 35, 0};
        constexpr int centreFile[8] = {0, 0, 5, 15, 20, 10, 0, 0};
        constexpr int endAdvance[8] = {0, 0, 0, 5, 12, 22, 35, 0};
        int middle = advance[r] + (f == 3 || f == 4   ? centreFile[r]
                                   : f == 2 || f == 5 ? centreFile[r] / 2
                                                      : 0);
        return {middle, endAdvance[r]};
    }
    }
}

struct OwnTables {
    Taper of[6][64];
};
constexpr OwnTables buildOwnTables() {
    OwnTables t{};
    for (int kind = 0; kind < 6; kind++)
        for (int s = 0; s < 64; s++) {
            Taper p = placement(kind, s >> 3, s & 7);
            t.of[kind][s] = {Material[kind].middle + p.middle, Material[kind].end + p.end};
        }
    return t;
}
constexpr OwnTables Own = buildOwnTables();

// Mobility: per square a piece reaches that holds no piece of its own side
// and no enemy pawn attacks, less the count a piece typically has; by kind
// (queen, rook, bishop, knight).
constexpr Taper MobilityWeight[4] = {{1, 2}, {2, 4}, {5, 5}, {4, 4}};
constexpr int TypicalMobility[4] = {13, 7, 6, 4};
constexpr Taper DOUBLED_PAWN = {-10, -20};
constexpr Taper ISOLATED_PAWN = {-10, -15};
constexpr Taper ROOK_OPEN_FILE = {25, 10};
constexpr Taper ROOK_HALF_OPEN_FILE = {12, 5};
constexpr int SHIELD_PAWN = 12;
constexpr int TEMPO = 10;

constexpr uint64_t fileSet(int f) { return 0xFFULL << (8 * f); }

void add(Taper &sum, Taper t, int times = 1) {
    sum.middle += times * t.middle;
    sum.end += times * t.end;
}

// One side's share of the own base: its pieces by the set of its codes from
// first (WKING or BKING) on; mirror reads the tables for Black.
Taper ownSide(const PieceSets &sets, int first, bool white) {
    Taper sum = {0, 0};
    uint64_t ownPieces = white ? sets.white : sets.black;
    uint64_t ownPawns = sets.of[first + 5], enemyPawns = sets.of[white ? BPAWN : WPAWN];
    uint64_t area = ~ownPieces & ~pawnReach(enemyPawns, !white);
    int mirror = white ? 0 : 7;
    for (int kind = 0; kind < 6; kind++)
        for (uint64_t set = sets.of[first + kind]; set; set &= set - 1) {
            int s = __builtin_ctzll(set);
            add(sum, Own.of[kind][s ^ mirror]);
            if (kind == 0 || kind == 5) continue;
            uint64_t reach = kind == 1   ? rookAttacks(s, sets.occupied) | bishopAttacks(s, sets.occupied)
                             : kind == 2 ? rookAttacks(s, sets.occupied)
                             : kind == 3 ? bishopAttacks(s, sets.occupied)
                                         : KnightSets.of[s];
            add(sum, MobilityWeight[kind - 1], squareCount(reach & area) - TypicalMobility[kind - 1]);
            if (kind == 2 && !(fileSet(s >> 3) & ownPawns))
                add(sum, (fileSet(s >> 3) & enemyPawns) ? ROOK_HALF_OPEN_FILE : ROOK_OPEN_FILE);
        }
    for (int f = 0; f < 8; f++) {
        int onFile = bitCount(ownPawns & fileSet(f));
        if (onFile == 0) continue;
        if (onFile > 1) add(sum, DOUBLED_PAWN, onFile - 1);
        uint64_t neighbours = (f > 0 ? fileSet(f - 1) : 0) | (f < 7 ? fileSet(f + 1) : 0);
        if (!(ownPawns & neighbours)) add(sum, ISOLATED_PAWN, onFile);
    }
    // The pawns on the king's file and its neighbours, one or two ranks in
    // front of a king on its first two ranks.
    int king = __builtin_ctzll(sets.of[first] | (1ULL << 63));
    int kingRank = (king & 7) ^ mirror, kingFile = king >> 3;
    if (sets.of[first] && kingRank <= 1) {
        uint64_t files = fileSet(kingFile) | (kingFile > 0 ? fileSet(kingFile - 1) : 0) |
                         (kingFile < 7 ? fileSet(kingFile + 1) : 0);
        uint64_t ranks = 0;
        for (int r = kingRank + 1; r <= kingRank + 2; r++) ranks |= squaresOfRank(r ^ mirror);
        sum.middle += SHIELD_PAWN * bitCount(ownPawns & files & ranks);
    }
    return sum;
}

// The own base, White-positive, tapered by the phase (0 to FULL_PHASE).
int ownBase(const PieceSets &sets, int phase) {
    Taper white = ownSide(sets, WKING, true), black = ownSide(sets, BKING, false);
    int middle = white.middle - black.middle, end = white.end - black.end;
    int tempo = (ply & 1) ? -TEMPO : TEMPO;
    return (middle * phase + end * (FULL_PHASE - phase)) / FULL_PHASE + tempo;
}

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
    if (strong_evaluation_on) extra += ownBase(sets, phase);
    int total = (ply & 1) ? -extra : extra;
    if (!strong_evaluation_on) total += evaluate(key);
    return total > EVALUATION_LIMIT    ? EVALUATION_LIMIT
           : total < -EVALUATION_LIMIT ? -EVALUATION_LIMIT
                                       : total;
}
