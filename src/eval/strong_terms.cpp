// The strong search's evaluation: a base and, on top of it, terms weighed
// by how much material is left: the bishop pair, passed pawns by how far
// they have come (and how near the kings are to them), and the enemy's
// attacks on the squares around the king. The bishop pair, the passed pawns
// and the king attacks each have a setting, in percent of their weights. The
// base is the strong search's own (material, placement, mobility, pawn
// structure, rook files, the king's shelter, the side to move, all by the
// material left) or, with strong_evaluation_on 0, the classic evaluation.
// Every number comes from a table of weights (eval.h), the hand-set one or
// the tuned one as strong_evaluation_kind chooses (or, with kind 2 and a
// network loaded, the network of network.cpp); the evaluation is written
// once, as a template over the table, and once more with a trace of the
// times each weight counts, for the tuner. The terms that depend on nothing
// but the pawns and the kings (passed pawns, pawn structure, the shields)
// are kept in a small table of each thread's own.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "board/bitboard.h"
#include "board/board.h"
#include "config/settings.h"
#include "eval/eval.h"

namespace {

using Taper = StrongWeight;
constexpr int FULL_PHASE = STRONG_FULL_PHASE;
struct WeightTable {
    Taper of[STRONG_WEIGHT_COUNT];
};

// --- the hand-set weights ---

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

constexpr WeightTable buildHandWeights() {
    WeightTable w{};
    for (int kind = 0; kind < 6; kind++) {
        w.of[W_MATERIAL + kind] = Material[kind];
        for (int s = 0; s < 64; s++) w.of[W_PLACEMENT + 64 * kind + s] = placement(kind, s >> 3, s & 7);
    }
    constexpr Taper mobility[4] = {{1, 2}, {2, 4}, {5, 5}, {4, 4}};
    for (int k = 0; k < 4; k++) w.of[W_MOBILITY + k] = mobility[k];
    w.of[W_DOUBLED_PAWN] = {-10, -20};
    w.of[W_ISOLATED_PAWN] = {-10, -15};
    w.of[W_ROOK_OPEN_FILE] = {25, 10};
    w.of[W_ROOK_HALF_OPEN_FILE] = {12, 5};
    w.of[W_SHIELD_PAWN] = {12, 0};
    w.of[W_TEMPO] = {10, 10};
    w.of[W_BISHOP_PAIR] = {35, 35};
    for (int r = 0; r < 8; r++) {
        w.of[W_PASSED_PAWN + r] = {PassedMiddle[r], PassedEnd[r]};
        w.of[W_PASSER_ENEMY_KING + r] = {0, 5 * ProximityWeight[r]};
        w.of[W_PASSER_OWN_KING + r] = {0, -2 * ProximityWeight[r]};
    }
    for (int a = 0; a < 16; a++) w.of[W_KING_DANGER + a] = {KingDanger[a], 0};
    return w;
}
constexpr WeightTable HandWeights = buildHandWeights();

// --- the tuned weights ---

constexpr WeightTable TunedWeights = {{
#include "eval/tuned_weights.inc"
}};

// --- the evaluation over a table ---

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

// Material and placement in one table by kind and square of a white piece
// (Black's read at the rank-mirrored square).
struct OwnTables {
    Taper of[6][64];
};
constexpr OwnTables buildOwnTables(const WeightTable &w) {
    OwnTables t{};
    for (int kind = 0; kind < 6; kind++)
        for (int s = 0; s < 64; s++) {
            Taper m = w.of[W_MATERIAL + kind], p = w.of[W_PLACEMENT + 64 * kind + s];
            t.of[kind][s] = {m.middle + p.middle, m.end + p.end};
        }
    return t;
}
template <const WeightTable &W> constexpr OwnTables Own = buildOwnTables(W);

// Mobility: per square a piece reaches that holds no piece of its own side
// and no enemy pawn attacks, less the count a piece typically has; by kind
// (queen, rook, bishop, knight).
constexpr int TypicalMobility[4] = {13, 7, 6, 4};

constexpr uint64_t fileSet(int f) { return 0xFFULL << (8 * f); }

// The trace being taken (TRACE only), and the sign of the side whose terms
// are being summed: 1 for White, -1 for Black.
StrongTrace *activeTrace;
int traceSign;

// Adds the weight at index times to the sum (and counts it in the trace).
template <const WeightTable &W, bool TRACE> void add(Taper &sum, int index, int times = 1) {
    sum.middle += times * W.of[index].middle;
    sum.end += times * W.of[index].end;
    if constexpr (TRACE) activeTrace->count[index] += traceSign * times;
}

// One side's share of the own base but for its pawn structure (a
// pawn-and-king term): its pieces by the set of its codes from first (WKING
// or BKING) on; mirror reads the tables for Black.
template <const WeightTable &W, bool TRACE> Taper ownSide(const PieceSets &sets, int first, bool white) {
    Taper sum = {0, 0};
    if constexpr (TRACE) traceSign = white ? 1 : -1;
    uint64_t ownPieces = white ? sets.white : sets.black;
    uint64_t ownPawns = sets.of[first + 5], enemyPawns = sets.of[white ? BPAWN : WPAWN];
    uint64_t area = ~ownPieces & ~pawnReach(enemyPawns, !white);
    int mirror = white ? 0 : 7;
    for (int kind = 0; kind < 6; kind++)
        for (uint64_t set = sets.of[first + kind]; set; set &= set - 1) {
            int s = __builtin_ctzll(set);
            const Taper &own = Own<W>.of[kind][s ^ mirror];
            sum.middle += own.middle;
            sum.end += own.end;
            if constexpr (TRACE) {
                activeTrace->count[W_MATERIAL + kind] += traceSign;
                activeTrace->count[W_PLACEMENT + 64 * kind + (s ^ mirror)] += traceSign;
            }
            if (kind == 0 || kind == 5) continue;
            uint64_t reach = kind == 1   ? rookAttacks(s, sets.occupied) | bishopAttacks(s, sets.occupied)
                             : kind == 2 ? rookAttacks(s, sets.occupied)
                             : kind == 3 ? bishopAttacks(s, sets.occupied)
                                         : KnightSets.of[s];
            add<W, TRACE>(sum, W_MOBILITY + kind - 1, squareCount(reach & area) - TypicalMobility[kind - 1]);
            if (kind == 2 && !(fileSet(s >> 3) & ownPawns))
                add<W, TRACE>(sum, (fileSet(s >> 3) & enemyPawns) ? W_ROOK_HALF_OPEN_FILE : W_ROOK_OPEN_FILE);
        }
    return sum;
}

int taper(Taper t, int phase) { return (t.middle * phase + t.end * (FULL_PHASE - phase)) / FULL_PHASE; }

// The own base, White-positive, tapered by the phase (0 to FULL_PHASE), with
// the pawn structure of the pawn-and-king terms.
template <const WeightTable &W, bool TRACE>
int ownBase(const PieceSets &sets, int phase, const PawnKingTerms &pawnsAndKings) {
    Taper white = ownSide<W, TRACE>(sets, WKING, true), black = ownSide<W, TRACE>(sets, BKING, false);
    Taper tempo = {0, 0};
    if constexpr (TRACE) traceSign = 1;
    add<W, TRACE>(tempo, W_TEMPO, (ply & 1) ? -1 : 1);
    Taper structure = pawnsAndKings.structure;
    return taper({white.middle - black.middle + structure.middle, white.end - black.end + structure.end},
                 phase) +
           taper(tempo, phase);
}

// Moves a king needs from one square to the other, at most FAR_SQUARES.
int kingSteps(int a, int b) {
    int files = (a >> 3) - (b >> 3), ranks = (a & 7) - (b & 7);
    int steps = std::max(std::abs(files), std::abs(ranks));
    return steps < FAR_SQUARES ? steps : FAR_SQUARES;
}

// A passed pawn of the given rank (from its own side) whose next square is
// front: its own weight and its kings' distances to front.
template <const WeightTable &W, bool TRACE>
void addPasser(Taper &sum, int rank, int front, int ownKing, int enemyKing) {
    add<W, TRACE>(sum, W_PASSED_PAWN + rank);
    add<W, TRACE>(sum, W_PASSER_ENEMY_KING + rank, kingSteps(enemyKing, front));
    add<W, TRACE>(sum, W_PASSER_OWN_KING + rank, kingSteps(ownKing, front));
}

// The king's square as the attack records give it: the highest-numbered
// king of the side, a1 without one.
int kingSquareOf(const PieceSets &sets, int king) {
    return sets.of[king] ? 63 - __builtin_clzll(sets.of[king]) : 0;
}

// The enemy's attacks on the square of the king (white or black) and its
// neighbours, each piece (and each capture direction of the pawns) counted
// once on every square it attacks there, as the attack records count them.
template <const WeightTable &W, bool TRACE>
void addKingDanger(Taper &sum, const PieceSets &sets, bool white) {
    int k = kingSquareOf(sets, white ? WKING : BKING);
    int attacks = attacksOnSquares(sets.of, sets.occupied, !white, KingSets.of[k] | squareBit(k));
    add<W, TRACE>(sum, W_KING_DANGER + (attacks > 15 ? 15 : attacks));
}

// --- the pawn-and-king terms ---
//
// Passed pawns with their kings' distances and the pawn structure of the
// own base depend on nothing but where the pawns and the kings stand, which
// changes far less often than the rest of the position.

// One side's pawn structure: doubled and isolated pawns, and the pawns on
// the king's file and its neighbours one or two ranks in front of a king on
// its first two ranks (the lowest-numbered king of a set-up position with
// several).
template <const WeightTable &W, bool TRACE>
Taper pawnStructure(uint64_t ownPawns, uint64_t kings, bool white) {
    Taper sum = {0, 0};
    if constexpr (TRACE) traceSign = white ? 1 : -1;
    int mirror = white ? 0 : 7;
    for (int f = 0; f < 8; f++) {
        int onFile = bitCount(ownPawns & fileSet(f));
        if (onFile == 0) continue;
        if (onFile > 1) add<W, TRACE>(sum, W_DOUBLED_PAWN, onFile - 1);
        uint64_t neighbours = (f > 0 ? fileSet(f - 1) : 0) | (f < 7 ? fileSet(f + 1) : 0);
        if (!(ownPawns & neighbours)) add<W, TRACE>(sum, W_ISOLATED_PAWN, onFile);
    }
    int king = __builtin_ctzll(kings | (1ULL << 63));
    int kingRank = (king & 7) ^ mirror, kingFile = king >> 3;
    if (kings && kingRank <= 1) {
        uint64_t files = fileSet(kingFile) | (kingFile > 0 ? fileSet(kingFile - 1) : 0) |
                         (kingFile < 7 ? fileSet(kingFile + 1) : 0);
        uint64_t ranks = 0;
        for (int r = kingRank + 1; r <= kingRank + 2; r++) ranks |= squaresOfRank(r ^ mirror);
        add<W, TRACE>(sum, W_SHIELD_PAWN, bitCount(ownPawns & files & ranks));
    }
    return sum;
}

template <const WeightTable &W, bool TRACE> PawnKingTerms computeTerms(const PieceSets &sets) {
    Taper passed = {0, 0}, black = {0, 0};
    int whiteKing = kingSquareOf(sets, WKING), blackKing = kingSquareOf(sets, BKING);
    if constexpr (TRACE) traceSign = 1;
    for (uint64_t pawns = sets.of[WPAWN]; pawns; pawns &= pawns - 1) {
        int s = __builtin_ctzll(pawns);
        if (!(Passed.of[0][s] & sets.of[BPAWN]))
            addPasser<W, TRACE>(passed, s & 7, s + 1, whiteKing, blackKing);
    }
    if constexpr (TRACE) traceSign = -1;
    for (uint64_t pawns = sets.of[BPAWN]; pawns; pawns &= pawns - 1) {
        int s = __builtin_ctzll(pawns);
        if (!(Passed.of[1][s] & sets.of[WPAWN]))
            addPasser<W, TRACE>(black, 7 - (s & 7), s - 1, blackKing, whiteKing);
    }
    Taper whiteStructure = pawnStructure<W, TRACE>(sets.of[WPAWN], sets.of[WKING], true);
    Taper blackStructure = pawnStructure<W, TRACE>(sets.of[BPAWN], sets.of[BKING], false);
    return {{passed.middle - black.middle, passed.end - black.end},
            {whiteStructure.middle - blackStructure.middle, whiteStructure.end - blackStructure.end}};
}

// The kings as an entry of the table holds them: the square of a side's one
// king, NO_KING without one, SEVERAL_KINGS for a set-up position with more
// (whose terms are not kept).
constexpr int NO_KING = 64, SEVERAL_KINGS = 65;
int kingCode(uint64_t kings) {
    return !kings ? NO_KING : kings & (kings - 1) ? SEVERAL_KINGS : __builtin_ctzll(kings);
}

// The terms last met, under the two pawn sets, the two kings and the table
// of weights they were made with; a table for each thread. An entry is
// found only for the very same pawns, kings and weights: one never written
// (all zero) holds both kings on a1, which no position has.
struct PawnKingEntry {
    uint64_t whitePawns, blackPawns;
    uint16_t kings; // the white king's code, then the black king's
    uint8_t weights;
    PawnKingTerms terms;
};
constexpr int PAWN_KING_BITS = 12;
THREAD_BOARD PawnKingEntry PawnKingTable[1 << PAWN_KING_BITS];

uint32_t slotOf(uint64_t whitePawns, uint64_t blackPawns, uint16_t kings) {
    uint64_t mix = whitePawns * 0x9E3779B97F4A7C15ULL ^ blackPawns * 0xC2B2AE3D27D4EB4FULL ^
                   (uint64_t)kings * 0x165667B19E3779F9ULL;
    return (uint32_t)(mix >> (64 - PAWN_KING_BITS));
}

uint16_t kingsOf(const PieceSets &sets) {
    return (uint16_t)(kingCode(sets.of[WKING]) | kingCode(sets.of[BKING]) << 8);
}

template <const WeightTable &W> PawnKingTerms cachedTerms(const PieceSets &sets) {
    uint16_t kings = kingsOf(sets);
    if ((kings & 0xFF) == SEVERAL_KINGS || kings >> 8 == SEVERAL_KINGS) return computeTerms<W, false>(sets);
    constexpr uint8_t weights = &W == &HandWeights ? 0 : 1;
    uint64_t whitePawns = sets.of[WPAWN], blackPawns = sets.of[BPAWN];
    PawnKingEntry &entry = PawnKingTable[slotOf(whitePawns, blackPawns, kings)];
    if (entry.whitePawns != whitePawns || entry.blackPawns != blackPawns || entry.kings != kings ||
        entry.weights != weights)
        entry = {whitePawns, blackPawns, kings, weights, computeTerms<W, false>(sets)};
    return entry.terms;
}

// A weight setting as the evaluation honours it: 0 to STRONG_WEIGHT_LIMIT.
int weight(int setting) {
    return setting < 0 ? 0 : setting > STRONG_WEIGHT_LIMIT ? STRONG_WEIGHT_LIMIT : setting;
}

// The terms the strong search adds, White-positive: the bishop pair, passed
// pawns and king danger, each scaled by its setting.
template <const WeightTable &W, bool TRACE>
int addedTerms(const PieceSets &sets, int phase, const PawnKingTerms &pawnsAndKings) {
    Taper pair = {0, 0}, passed = pawnsAndKings.passed, danger = {0, 0};
    auto twoOrMore = [](uint64_t set) { return (set & (set - 1)) != 0; };
    int pairs = twoOrMore(sets.of[WBISHOP]) - twoOrMore(sets.of[BBISHOP]);
    if constexpr (TRACE) traceSign = 1;
    if (pairs) add<W, TRACE>(pair, W_BISHOP_PAIR, pairs);
    // An attack on the king counts while the attacker still has its queen.
    Taper whiteDanger = {0, 0}, blackDanger = {0, 0};
    if (sets.of[BQUEEN]) {
        if constexpr (TRACE) traceSign = -1;
        addKingDanger<W, TRACE>(whiteDanger, sets, true);
    }
    if (sets.of[WQUEEN]) {
        if constexpr (TRACE) traceSign = 1;
        addKingDanger<W, TRACE>(blackDanger, sets, false);
    }
    danger = {blackDanger.middle - whiteDanger.middle, blackDanger.end - whiteDanger.end};
    int pairWeight = weight(strong_bishop_pair), passedWeight = weight(strong_passed_pawns),
        dangerWeight = weight(strong_king_attacks);
    int middle = pair.middle * pairWeight / 100 + passed.middle * passedWeight / 100 +
                 danger.middle * dangerWeight / 100;
    int end = pair.end * pairWeight / 100 + passed.end * passedWeight / 100 + danger.end * dangerWeight / 100;
    return taper({middle, end}, phase);
}

// The sets of the two sides' pieces of a kind are apart, so each kind's
// pieces are counted at once, without a loop.
int materialPhase(const PieceSets &sets) {
    auto count = [&](int white, int black) { return squareCount(sets.of[white] | sets.of[black]); };
    int phase = 4 * count(WQUEEN, BQUEEN) + 2 * count(WROOK, BROOK) + count(WBISHOP, BBISHOP) +
                count(WKNIGHT, BKNIGHT);
    return phase > FULL_PHASE ? FULL_PHASE : phase;
}

template <const WeightTable &W> int evaluateWith(uint32_t key) {
    PieceSets sets;
    readPieceSets(sets);
    int phase = materialPhase(sets);
    PawnKingTerms pawnsAndKings = cachedTerms<W>(sets);
    int extra = addedTerms<W, false>(sets, phase, pawnsAndKings);
    if (strong_evaluation_on) extra += ownBase<W, false>(sets, phase, pawnsAndKings);
    int total = (ply & 1) ? -extra : extra;
    // The classic evaluation reads the attack records, which the strong
    // search does not keep.
    if (!strong_evaluation_on) {
        computeAttacks();
        total += evaluate(key);
    }
    return total > EVALUATION_LIMIT    ? EVALUATION_LIMIT
           : total < -EVALUATION_LIMIT ? -EVALUATION_LIMIT
                                       : total;
}

} // namespace

int strongEvaluate(uint32_t key) {
    if (strong_evaluation_kind == NETWORK_EVALUATION && networkLoaded()) return networkEvaluate();
    return strong_evaluation_kind == TUNED_EVALUATION ? evaluateWith<TunedWeights>(key)
                                                      : evaluateWith<HandWeights>(key);
}

const StrongWeight *strongWeights(int kind) {
    return kind == TUNED_EVALUATION ? TunedWeights.of : HandWeights.of;
}

void traceStrongEvaluation(StrongTrace &trace) {
    memset(&trace, 0, sizeof trace);
    PieceSets sets;
    readPieceSets(sets);
    trace.phase = materialPhase(sets);
    activeTrace = &trace;
    PawnKingTerms pawnsAndKings = computeTerms<HandWeights, true>(sets);
    addedTerms<HandWeights, true>(sets, trace.phase, pawnsAndKings);
    ownBase<HandWeights, true>(sets, trace.phase, pawnsAndKings);
    activeTrace = nullptr;
}

PawnKingTerms pawnKingTerms(const PieceSets &sets, int kind) {
    return kind == 1 ? cachedTerms<TunedWeights>(sets) : cachedTerms<HandWeights>(sets);
}

PawnKingTerms computePawnKingTerms(const PieceSets &sets, int kind) {
    return kind == 1 ? computeTerms<TunedWeights, false>(sets) : computeTerms<HandWeights, false>(sets);
}

uint32_t pawnKingSlot(const PieceSets &sets) { return slotOf(sets.of[WPAWN], sets.of[BPAWN], kingsOf(sets)); }
