// Attack records: per side, the number of its pieces attacking each square,
// its king square and its pawns per file, rebuilt from scratch. Each piece
// (and each of the two pawn capture directions of a side) gives one set of
// attacked squares; the sets are added into per-square counters held as bit
// planes, which are widened to the byte counters at the end.
#include <cstring>

#include "board/bitboard.h"

THREAD_BOARD SideInfo whiteInfo, blackInfo;
// A thread's own addresses are no constants: a new thread's pointers are
// set by its first computeAttacks.
THREAD_BOARD SideInfo *friendInfo, *enemyInfo;

uint64_t SliderTable[SLIDER_TABLE_SIZE];
THREAD_BOARD PieceSets RecordSets;
THREAD_BOARD uint8_t RecordSquares[64];

namespace {

// The attacks of a slider on s along the directions of the mask: each ray
// up to its first occupied square, found by a bit scan (directions 0 to 3
// step to higher squares, 4 to 7 to lower ones). The scans see a square
// more, h8 upwards and a1 downwards, whose rays in those directions are
// empty, so a ray without an occupied square needs no branch.
template <unsigned directions> uint64_t rayAttacks(int s, uint64_t occupied) {
    uint64_t set = 0;
    for (int d = 0; d < 8; d++) {
        if (!(directions & (1u << d))) continue;
        uint64_t ray = Rays.of[d][s], blockers = ray & occupied;
        int first = d < 4 ? __builtin_ctzll(blockers | 1ULL << 63) : 63 - __builtin_clzll(blockers | 1);
        set |= ray ^ Rays.of[d][first];
    }
    return set;
}

// Every occupation of every slider's relevant squares, walked with the
// carry-rippler step, gets the attacks of its slot.
template <unsigned directions> void fillSliderHashes(const SliderHash *hashes) {
    for (int s = 0; s < 64; s++) {
        const SliderHash &h = hashes[s];
        uint64_t subset = 0;
        do {
            SliderTable[sliderIndex(h, subset)] = rayAttacks<directions>(s, subset);
            subset = (subset - h.mask) & h.mask;
        } while (subset);
    }
}

bool fillSliderTable() {
    fillSliderHashes<ORTHOGONAL>(Sliders.rook);
    fillSliderHashes<DIAGONAL>(Sliders.bishop);
    return true;
}

[[maybe_unused]] const bool SliderTableFilled = fillSliderTable();

// A square is attacked by at most 16 pieces of a side (the nearest piece on
// each of its 8 lines and 8 knights), so five planes hold every count.
struct Counters {
    uint64_t plane[5];
};

// Adds a set into all five planes (exact), or into the lowest three only,
// where the carries out of the third, which only counts reaching 8 make,
// are gathered in the fourth plane: a caller that finds it non-empty counts
// again exactly.
template <bool exact> inline void addSet(Counters &c, uint64_t set) {
    for (int k = 0; k < (exact ? 4 : 3); k++) {
        uint64_t carry = c.plane[k] & set;
        c.plane[k] ^= set;
        set = carry;
    }
    if (exact)
        c.plane[4] ^= set;
    else
        c.plane[3] |= set;
}

#if defined(__SSE2__)
// Spreading a plane to bytes, sixteen squares a register: each byte of the
// plane (a file) is repeated eight times and byte r of a repeat keeps only
// bit r, which the comparison turns into 0xFF, that is -1. files(plane, j)
// holds the repeats of files 2j and 2j + 1.
inline __m128i repeatedFiles(uint64_t plane, int j) {
    __m128i v = _mm_cvtsi64_si128((long long)plane);
    __m128i pairs = _mm_unpacklo_epi8(v, v);
    __m128i quads = j < 2 ? _mm_unpacklo_epi16(pairs, pairs) : _mm_unpackhi_epi16(pairs, pairs);
    return j % 2 == 0 ? _mm_unpacklo_epi32(quads, quads) : _mm_unpackhi_epi32(quads, quads);
}

inline __m128i minusBits(uint64_t plane, int j) {
    const __m128i select = _mm_set1_epi64x((long long)0x8040201008040201ULL);
    return _mm_cmpeq_epi8(_mm_and_si128(repeatedFiles(plane, j), select), select);
}

// Byte s of the counters is the sum of bit s of each plane times its weight.
// Counts of 4 and more are rare: their planes are added in a second pass.
void widen(const Counters &c, uint8_t *attacks) {
    __m128i *out = reinterpret_cast<__m128i *>(attacks);
    for (int j = 0; j < 4; j++) {
        __m128i ones = minusBits(c.plane[0], j), twos = minusBits(c.plane[1], j);
        __m128i negated = _mm_add_epi8(_mm_add_epi8(twos, twos), ones);
        _mm_storeu_si128(out + j, _mm_sub_epi8(_mm_setzero_si128(), negated));
    }
    if (!(c.plane[2] | c.plane[3] | c.plane[4])) return;
    for (int j = 0; j < 4; j++) {
        __m128i sum = _mm_loadu_si128(out + j);
        for (int k = 2; k < 5; k++)
            sum = _mm_add_epi8(sum, _mm_and_si128(minusBits(c.plane[k], j), _mm_set1_epi8((char)(1 << k))));
        _mm_storeu_si128(out + j, sum);
    }
}
#else
// Byte s of the counters is the sum of bit s of each plane times its weight.
void widen(const Counters &c, uint8_t *attacks) {
    for (int s = 0; s < 64; s++) {
        int count = 0;
        for (int k = 0; k < 5; k++) count += (int)((c.plane[k] >> s) & 1) << k;
        attacks[s] = (uint8_t)count;
    }
}
#endif

// The counters of a side's two pawn capture directions, each a set with at
// most one count per square: their sum and carry. A pawn on its last rank
// (only set-up can put one there) attacks nothing: its diagonals lie off the
// board.
inline Counters pawnCounters(uint64_t pawns, bool white) {
    uint64_t a, b;
    if (white) {
        pawns &= ~LAST_RANK;
        a = pawns << 9, b = pawns >> 7;
    } else {
        pawns &= ~FIRST_RANK;
        a = pawns << 7, b = pawns >> 9;
    }
    return {{a ^ b, a & b, 0, 0, 0}};
}

template <bool exact> inline Counters countAttacks(const uint64_t *own, uint64_t occupied, bool white) {
    Counters c = pawnCounters(own[WPAWN], white);
    for (uint64_t set = own[WKNIGHT]; set; set &= set - 1)
        addSet<exact>(c, KnightSets.of[__builtin_ctzll(set)]);
    for (uint64_t set = own[WBISHOP]; set; set &= set - 1)
        addSet<exact>(c, bishopAttacks(__builtin_ctzll(set), occupied));
    for (uint64_t set = own[WROOK]; set; set &= set - 1)
        addSet<exact>(c, rookAttacks(__builtin_ctzll(set), occupied));
    for (uint64_t set = own[WQUEEN]; set; set &= set - 1) {
        int s = __builtin_ctzll(set);
        addSet<exact>(c, rookAttacks(s, occupied) | bishopAttacks(s, occupied));
    }
    for (uint64_t set = own[WKING]; set; set &= set - 1) addSet<exact>(c, KingSets.of[__builtin_ctzll(set)]);
    return c;
}

[[gnu::noinline]] Counters countAttacksExactly(const uint64_t *own, uint64_t occupied, bool white) {
    return countAttacks<true>(own, occupied, white);
}

void fillRecord(SideInfo &side, const PieceSets &p, bool white) {
    const uint64_t *own = p.of + (white ? WKING : BKING) - WKING;
    // Counts of 8 and more are rare enough to be counted twice.
    Counters c = countAttacks<false>(own, p.occupied, white);
    if (c.plane[3]) c = countAttacksExactly(own, p.occupied, white);
    uint64_t kings = own[WKING];
    widen(c, side.attacks);
    // The highest-numbered king, 0 without one.
    side.kingSquare = kings ? 63 - __builtin_clzll(kings) : 0;
    uint64_t pawns = own[WPAWN], perFile = bytePopulations(pawns);
    side.pawnFiles[0] = side.pawnFiles[9] = 0;
    memcpy(side.pawnFiles + 1, &perFile, 8);
    side.pawnRanks[0] = side.pawnRanks[9] = 0;
    memcpy(side.pawnRanks + 1, &pawns, 8);
}

} // namespace

// Whether the side (white or black) attacks square s: the test of an attack
// count above 0, made from the piece sets alone.
static bool attacksSquare(const PieceSets &p, int s, bool white) {
    const uint64_t *own = p.of + (white ? WKING : BKING) - WKING;
    uint64_t pawns = own[WPAWN], target = squareBit(s);
    return (pawnReach(pawns, white) & target) || (KnightSets.of[s] & own[WKNIGHT]) ||
           (KingSets.of[s] & own[WKING]) || (rookAttacks(s, p.occupied) & (own[WROOK] | own[WQUEEN])) ||
           (bishopAttacks(s, p.occupied) & (own[WBISHOP] | own[WQUEEN]));
}

bool moverKingAttacked() {
    PieceSets p;
    readPieceSets(p);
    bool moverWhite = ply & 1; // the side to move is the mover's opponent
    uint64_t kings = p.of[moverWhite ? WKING : BKING];
    int king = kings ? 63 - __builtin_clzll(kings) : 0;
    return attacksSquare(p, king, !moverWhite);
}

void computeAttacks() {
    if (ply & 1) {
        friendInfo = &blackInfo;
        enemyInfo = &whiteInfo;
    } else {
        friendInfo = &whiteInfo;
        enemyInfo = &blackInfo;
    }
    readPieceSets(RecordSets);
    memcpy(RecordSquares, Board, sizeof RecordSquares);
    fillRecord(whiteInfo, RecordSets, true);
    fillRecord(blackInfo, RecordSets, false);
}
