// Square sets (bit s for square s) beside the Board: the sets of each piece
// code read from the Board bytes, the squares each piece reaches on an empty
// board, rays, and slider attacks looked up in tables indexed by a
// multiply-and-shift hash of the occupied squares on the slider's lines.
// The attack records, the generator and the evaluation work on them.
#pragma once

#include <cstdint>

#include "board/board.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr uint64_t squareBit(int s) { return 1ULL << s; }
// Bit r of every byte: rank r of every file.
constexpr uint64_t FIRST_RANK = 0x0101010101010101ULL;
constexpr uint64_t LAST_RANK = 0x8080808080808080ULL;
constexpr uint64_t squaresOfRank(int rank) { return FIRST_RANK << rank; }

// The piece sets of a position, indexed by piece code (entry 0 unused).
struct PieceSets {
    uint64_t of[13];
    uint64_t white, black, occupied;
};

// Bit k of every Board square byte as one set (the square bytes 0..63 are
// piece codes, so bits 0 to 3 tell them apart).
struct CodePlanes {
    uint64_t bit[4];
};

#if defined(__SSE2__)
// Shifting a 16-bit lane left by 7 - k moves bit k of both its bytes to the
// top of the byte, where the byte mask instruction collects it.
template <int K> inline uint64_t codePlane(__m128i v0, __m128i v1, __m128i v2, __m128i v3) {
    return (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_slli_epi16(v0, 7 - K)) |
           (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_slli_epi16(v1, 7 - K)) << 16 |
           (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_slli_epi16(v2, 7 - K)) << 32 |
           (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_slli_epi16(v3, 7 - K)) << 48;
}

inline CodePlanes readCodePlanes() {
    const __m128i *squares = reinterpret_cast<const __m128i *>(Board);
    __m128i v0 = _mm_loadu_si128(squares), v1 = _mm_loadu_si128(squares + 1);
    __m128i v2 = _mm_loadu_si128(squares + 2), v3 = _mm_loadu_si128(squares + 3);
    return {{codePlane<0>(v0, v1, v2, v3), codePlane<1>(v0, v1, v2, v3), codePlane<2>(v0, v1, v2, v3),
             codePlane<3>(v0, v1, v2, v3)}};
}
#else
inline CodePlanes readCodePlanes() {
    CodePlanes p = {};
    for (int s = 0; s < 64; s++)
        for (int k = 0; k < 4; k++) p.bit[k] |= (uint64_t)((Board[s] >> k) & 1) << s;
    return p;
}
#endif

inline uint64_t occupiedSet(const CodePlanes &p) { return p.bit[0] | p.bit[1] | p.bit[2] | p.bit[3]; }
// Black codes are 7 (0111) to 12 (1100): bit 3, or bits 0 to 2 all set.
inline uint64_t blackSet(const CodePlanes &p) { return p.bit[3] | (p.bit[2] & p.bit[1] & p.bit[0]); }

// A code is high * 4 + low with two-bit halves; the set of a code is the
// set of its high half and the set of its low half. The sets are written
// one by one: built as a whole and copied, they were assembled on the stack
// in halves and read back in wholes, which stalls.
inline void readPieceSets(PieceSets &sets) {
    CodePlanes p = readCodePlanes();
    uint64_t low[4], high[4];
    for (int half = 0; half < 4; half++) {
        low[half] = (half & 1 ? p.bit[0] : ~p.bit[0]) & (half & 2 ? p.bit[1] : ~p.bit[1]);
        high[half] = (half & 1 ? p.bit[2] : ~p.bit[2]) & (half & 2 ? p.bit[3] : ~p.bit[3]);
    }
    sets.of[EMPTY] = 0;
    for (int code = WKING; code <= BPAWN; code++) sets.of[code] = high[code >> 2] & low[code & 3];
    sets.occupied = occupiedSet(p);
    sets.black = blackSet(p);
    sets.white = sets.occupied & ~sets.black;
}

// The piece sets of the position that computeAttacks last ran on, beside
// the attack records, and the squares of that position (attacks.cpp).
extern THREAD_BOARD PieceSets RecordSets;
extern THREAD_BOARD uint8_t RecordSquares[64];

// The Board's squares are those of the attack records, so RecordSets are the
// Board's piece sets.
inline bool boardIsRecorded() {
#if defined(__SSE2__)
    const __m128i *a = reinterpret_cast<const __m128i *>(Board),
                  *b = reinterpret_cast<const __m128i *>(RecordSquares);
    __m128i same =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(a), _mm_loadu_si128(b)),
                                    _mm_cmpeq_epi8(_mm_loadu_si128(a + 1), _mm_loadu_si128(b + 1))),
                      _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(a + 2), _mm_loadu_si128(b + 2)),
                                    _mm_cmpeq_epi8(_mm_loadu_si128(a + 3), _mm_loadu_si128(b + 3))));
    return _mm_movemask_epi8(same) == 0xFFFF;
#else
    return __builtin_memcmp(Board, RecordSquares, 64) == 0;
#endif
}

// The number of set bits in each byte, byte by byte.
inline uint64_t bytePopulations(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    return (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
}

// The number of squares in a set, summed from the counts of its bytes: for
// sets of many squares, where bitCount's loop would be long.
inline int squareCount(uint64_t set) { return (int)((bytePopulations(set) * FIRST_RANK) >> 56); }

// The squares the pawns of the set attack, white pawns upward (white) or
// black ones downward; a pawn on its side's last rank attacks nothing.
inline uint64_t pawnReach(uint64_t pawns, bool white) {
    return white ? (pawns & ~LAST_RANK) << 9 | (pawns & ~LAST_RANK) >> 7
                 : (pawns & ~FIRST_RANK) << 7 | (pawns & ~FIRST_RANK) >> 9;
}

// The squares a knight on any square of the set attacks; a knight's moves
// are symmetric, so also the squares from which a knight attacks the set.
// Each jump's shift drops what would cross the first or last file; the rank
// masks keep it from wrapping between files.
inline uint64_t knightReach(uint64_t set) {
    uint64_t up1 = set & ~LAST_RANK, up2 = set & ~(LAST_RANK | LAST_RANK >> 1);
    uint64_t down1 = set & ~FIRST_RANK, down2 = set & ~(FIRST_RANK | FIRST_RANK << 1);
    return up2 << 10 | up2 >> 6 | up1 << 17 | up1 >> 15 | down2 << 6 | down2 >> 10 | down1 << 15 |
           down1 >> 17;
}

// The squares of a target table as a set.
constexpr uint64_t targetSet(const StepTargets &t, int s) {
    uint64_t set = 0;
    for (int k = 0; k < t.count[s]; k++) set |= squareBit(t.square[s][k]);
    return set;
}

struct SquareSets {
    uint64_t of[64];
};
constexpr SquareSets buildTargetSets(const StepTargets &t) {
    SquareSets sets{};
    for (int s = 0; s < 64; s++) sets.of[s] = targetSet(t, s);
    return sets;
}
inline constexpr SquareSets KingSets = buildTargetSets(KingTargets);
inline constexpr SquareSets KnightSets = buildTargetSets(KnightTargets);

// The squares a slider on s attacks along the directions of the mask (bits
// of StepOffset), each ray up to and including its first occupied square.
constexpr uint64_t slideAttacks(int s, uint64_t occupied, unsigned directions) {
    uint64_t set = 0;
    for (int d = 0; d < 8; d++) {
        if (!(directions & (1u << d))) continue;
        for (int t = s; NeighbourMask[t] & (1 << d);) {
            t += StepOffset[d];
            set |= squareBit(t);
            if (occupied & squareBit(t)) break;
        }
    }
    return set;
}

// The ray from s in direction d, s itself excluded.
struct RaySets {
    uint64_t of[8][64];
};
constexpr RaySets buildRays() {
    RaySets r{};
    for (int d = 0; d < 8; d++)
        for (int s = 0; s < 64; s++) r.of[d][s] = slideAttacks(s, 0, 1u << d);
    return r;
}
inline constexpr RaySets Rays = buildRays();

constexpr unsigned ORTHOGONAL = 0x55, DIAGONAL = 0xAA;

// The squares whose occupation can change a slider's attacks: its empty-board
// rays without their last square.
constexpr uint64_t relevantSquares(int s, unsigned directions) {
    uint64_t set = 0;
    for (int d = 0; d < 8; d++) {
        if (!(directions & (1u << d))) continue;
        for (int t = s + StepOffset[d]; (NeighbourMask[s] & (1 << d)) && (NeighbourMask[t] & (1 << d));
             t += StepOffset[d])
            set |= squareBit(t);
    }
    return set;
}

constexpr int bitCount(uint64_t x) {
    int n = 0;
    for (; x; x &= x - 1) n++;
    return n;
}

// One slider on one square: the relevant squares, the multiplier (from
// board/rook_multipliers.inc or board/bishop_multipliers.inc), the shift
// that leaves as many bits as there are relevant squares, and where its part
// of SliderTable begins.
struct SliderHash {
    uint64_t mask, multiplier;
    uint32_t offset, shift;
};

inline constexpr uint64_t RookMultiplier[64] = {
#include "board/rook_multipliers.inc"
};
inline constexpr uint64_t BishopMultiplier[64] = {
#include "board/bishop_multipliers.inc"
};

struct SliderHashes {
    SliderHash rook[64], bishop[64];
    uint32_t size;
};
constexpr SliderHashes buildSliderHashes() {
    SliderHashes h{};
    uint32_t offset = 0;
    for (int s = 0; s < 64; s++) {
        uint64_t mask = relevantSquares(s, ORTHOGONAL);
        h.rook[s] = {mask, RookMultiplier[s], offset, (uint32_t)(64 - bitCount(mask))};
        offset += 1u << bitCount(mask);
    }
    for (int s = 0; s < 64; s++) {
        uint64_t mask = relevantSquares(s, DIAGONAL);
        h.bishop[s] = {mask, BishopMultiplier[s], offset, (uint32_t)(64 - bitCount(mask))};
        offset += 1u << bitCount(mask);
    }
    h.size = offset;
    return h;
}
inline constexpr SliderHashes Sliders = buildSliderHashes();
constexpr uint32_t SLIDER_TABLE_SIZE = Sliders.size;

// Filled once at start-up (attacks.cpp) from slideAttacks.
extern uint64_t SliderTable[SLIDER_TABLE_SIZE];

inline uint32_t sliderIndex(const SliderHash &h, uint64_t occupied) {
    return h.offset + (uint32_t)(((occupied & h.mask) * h.multiplier) >> h.shift);
}
inline uint64_t rookAttacks(int s, uint64_t occupied) {
    return SliderTable[sliderIndex(Sliders.rook[s], occupied)];
}
inline uint64_t bishopAttacks(int s, uint64_t occupied) {
    return SliderTable[sliderIndex(Sliders.bishop[s], occupied)];
}
