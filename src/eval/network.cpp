// The network evaluation of the strong search: 768 inputs a side (own and
// enemy pieces, six kinds, 64 squares, Black's view rank-mirrored), one
// hidden layer of NETWORK_HIDDEN units a side held as int16 accumulators, a
// clipped ReLU, and one output, all in integers.
//
// Quantisation: the hidden weights and biases are the trained ones times
// NETWORK_QA (255), so an accumulator clipped to 0..NETWORK_QA is the
// activation 0..1; the output weights are the trained ones times NETWORK_QB
// (1024) and the output bias times NETWORK_QA * NETWORK_QB; the output sum,
// times NETWORK_SCALE (400, the scale of the trainer's sigmoid) and divided
// by NETWORK_QA * NETWORK_QB, is the score in centipawns. Beside the layer
// a linear part (one value per input, in the output sum's units, the side to
// move's sum less the other side's) holds the material and placement the
// layer would otherwise have to learn first. The loader refuses
// weights beyond HIDDEN_WEIGHT_LIMIT and OUTPUT_WEIGHT_LIMIT: with them no
// accumulator (a bias and at most 32 pieces) leaves the int16 range and no
// output sum the int32 range, so the vector and the plain code give the same
// numbers.
//
// The accumulators are kept per thread (each search thread has its own
// board), one slot per ply modulo SLOT_COUNT, each with the squares of the
// position it describes. An evaluation starts from the slot of its own ply,
// its parent's or its grandparent's, whichever differs from the board in the
// fewest squares (the first that differs in two or fewer), and adds and
// removes the features of those squares: after
// a move that is the move's own two to four squares, after a null move none,
// and for a sibling evaluated at the same ply a few. When every slot differs
// in more than REFRESH_SQUARES squares (the root, a new search, another
// branch) the accumulators are built anew from the board.
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZARN_X86 1
#endif

#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"
#include "eval/eval.h"

namespace {

constexpr int INPUTS = NETWORK_INPUTS;
constexpr int HIDDEN = NETWORK_HIDDEN;
constexpr int HIDDEN_WEIGHT_LIMIT = 992; // 33 of them fit int16
constexpr int OUTPUT_WEIGHT_LIMIT = 8192;
constexpr int LINEAR_LIMIT = 1 << 22; // 32 of them, both sides, fit int32 beside the rest

struct Network {
    alignas(32) int16_t hiddenWeight[INPUTS][HIDDEN];
    alignas(32) int16_t hiddenBias[HIDDEN];
    // The side to move's units first, then the other side's.
    alignas(32) int16_t outputWeight[2 * HIDDEN];
    int32_t outputBias;
    // The linear part: a value per input, in the output's units (times
    // NETWORK_QA * NETWORK_QB), the side to move's sum less the other's.
    int32_t linear[INPUTS];
};
Network Net;
bool netLoaded;
unsigned netGeneration = 1; // a slot of another generation describes nothing
bool netTried;
bool useVectors = true;
char netMessage[256];

constexpr int SLOT_COUNT = 128;
constexpr int REFRESH_SQUARES = 8;
struct Slot {
    alignas(32) int16_t acc[2][HIDDEN]; // White's view, Black's view
    int32_t linear[2];
    uint8_t squares[64];
    unsigned generation;
};
__thread __attribute__((tls_model("local-exec"))) Slot Slots[SLOT_COUNT];

// The first input of each piece code (1 to 12) from each side's view: the
// view's own pieces first, then the other side's, by kind.
struct FeatureBases {
    int of[BPAWN + 1][2];
};
constexpr FeatureBases buildFeatureBases() {
    FeatureBases b{};
    for (int piece = WKING; piece <= BPAWN; piece++)
        for (int view = 0; view < 2; view++)
            b.of[piece][view] = ((piece >= BKING) != view) * 384 + (piece - 1) % 6 * 64;
    return b;
}
constexpr FeatureBases Bases = buildFeatureBases();

// The input of a piece code on a square from a side's view.
inline int feature(int piece, int square, int view) {
    return Bases.of[piece][view] + (view ? square ^ 7 : square);
}

// --- the arithmetic, plain and with AVX2 ------------------------------------

// acc = from + the rows of add - the rows of sub.
void updatePlain(int16_t *acc, const int16_t *from, const int *add, int adds, const int *sub, int subs) {
    for (int i = 0; i < HIDDEN; i++) {
        int v = from[i];
        for (int k = 0; k < adds; k++) v += Net.hiddenWeight[add[k]][i];
        for (int k = 0; k < subs; k++) v -= Net.hiddenWeight[sub[k]][i];
        acc[i] = (int16_t)v;
    }
}

int32_t outputPlain(const int16_t *us, const int16_t *them) {
    int32_t sum = 0;
    for (int i = 0; i < HIDDEN; i++) {
        int a = us[i] < 0 ? 0 : us[i] > NETWORK_QA ? NETWORK_QA : us[i];
        int b = them[i] < 0 ? 0 : them[i] > NETWORK_QA ? NETWORK_QA : them[i];
        sum += a * Net.outputWeight[i] + b * Net.outputWeight[HIDDEN + i];
    }
    return sum;
}

uint64_t differingPlain(const uint8_t *a, const uint8_t *b) {
    uint64_t mask = 0;
    for (int s = 0; s < 64; s++)
        if (a[s] != b[s]) mask |= 1ULL << s;
    return mask;
}

#ifdef ZARN_X86
// Read once at start-up: a check on every call costs more than the test.
const bool HaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
bool haveAvx2() { return HaveAvx2; }

constexpr int LANES = 16;        // int16 lanes of a register
constexpr int BLOCK = 8 * LANES; // the units one pass keeps in registers
static_assert(HIDDEN % BLOCK == 0);

__attribute__((target("avx2"))) void updateAvx2(int16_t *acc, const int16_t *from, const int *add, int adds,
                                                const int *sub, int subs) {
    for (int base = 0; base < HIDDEN; base += BLOCK) {
        __m256i r[8];
        for (int j = 0; j < 8; j++) r[j] = _mm256_load_si256((const __m256i *)(from + base + j * LANES));
        for (int k = 0; k < adds; k++) {
            const int16_t *row = Net.hiddenWeight[add[k]] + base;
            for (int j = 0; j < 8; j++)
                r[j] = _mm256_add_epi16(r[j], _mm256_load_si256((const __m256i *)(row + j * LANES)));
        }
        for (int k = 0; k < subs; k++) {
            const int16_t *row = Net.hiddenWeight[sub[k]] + base;
            for (int j = 0; j < 8; j++)
                r[j] = _mm256_sub_epi16(r[j], _mm256_load_si256((const __m256i *)(row + j * LANES)));
        }
        for (int j = 0; j < 8; j++) _mm256_store_si256((__m256i *)(acc + base + j * LANES), r[j]);
    }
}

__attribute__((target("avx2"))) int32_t outputAvx2(const int16_t *us, const int16_t *them) {
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(NETWORK_QA);
    __m256i sum = _mm256_setzero_si256();
    for (int half = 0; half < 2; half++) {
        const int16_t *acc = half ? them : us;
        const int16_t *w = Net.outputWeight + half * HIDDEN;
        for (int i = 0; i < HIDDEN; i += LANES) {
            __m256i v = _mm256_load_si256((const __m256i *)(acc + i));
            v = _mm256_min_epi16(_mm256_max_epi16(v, zero), top);
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(v, _mm256_load_si256((const __m256i *)(w + i))));
        }
    }
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
    return _mm_cvtsi128_si32(s);
}

__attribute__((target("avx2"))) uint64_t differingAvx2(const uint8_t *a, const uint8_t *b) {
    uint64_t equal = 0;
    for (int half = 0; half < 2; half++) {
        __m256i x = _mm256_loadu_si256((const __m256i *)(a + 32 * half));
        __m256i y = _mm256_loadu_si256((const __m256i *)(b + 32 * half));
        equal |= (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)) << (32 * half);
    }
    return ~equal;
}
#endif

bool vectorsOn() {
#ifdef ZARN_X86
    return useVectors && haveAvx2();
#else
    return false;
#endif
}

void update(int16_t *acc, const int16_t *from, const int *add, int adds, const int *sub, int subs) {
#ifdef ZARN_X86
    if (vectorsOn()) return updateAvx2(acc, from, add, adds, sub, subs);
#endif
    updatePlain(acc, from, add, adds, sub, subs);
}

int32_t outputSum(const int16_t *us, const int16_t *them) {
#ifdef ZARN_X86
    if (vectorsOn()) return outputAvx2(us, them);
#endif
    return outputPlain(us, them);
}

uint64_t differing(const uint8_t *a, const uint8_t *b) {
#ifdef ZARN_X86
    if (vectorsOn()) return differingAvx2(a, b);
#endif
    return differingPlain(a, b);
}

// --- the accumulators -------------------------------------------------------

// Both views of the board's pieces from the biases.
void refresh(Slot &slot) {
    int add[2][32], count = 0;
    for (uint64_t occupied = occupiedSquares(); occupied && count < 32; occupied &= occupied - 1) {
        int s = __builtin_ctzll(occupied);
        add[0][count] = feature(Board[s], s, 0);
        add[1][count++] = feature(Board[s], s, 1);
    }
    for (int view = 0; view < 2; view++) {
        update(slot.acc[view], Net.hiddenBias, add[view], count, nullptr, 0);
        slot.linear[view] = 0;
        for (int k = 0; k < count; k++) slot.linear[view] += Net.linear[add[view][k]];
    }
    memcpy(slot.squares, Board, 64);
    slot.generation = netGeneration;
}

// The slot's views from those of from, by the squares that differ.
void advance(Slot &slot, const Slot &from, uint64_t changed) {
    int add[2][64], sub[2][64], adds = 0, subs = 0;
    for (; changed; changed &= changed - 1) {
        int s = __builtin_ctzll(changed);
        if (int old = from.squares[s]) {
            sub[0][subs] = feature(old, s, 0);
            sub[1][subs++] = feature(old, s, 1);
        }
        if (int now = Board[s]) {
            add[0][adds] = feature(now, s, 0);
            add[1][adds++] = feature(now, s, 1);
        }
    }
    for (int view = 0; view < 2; view++) {
        update(slot.acc[view], from.acc[view], add[view], adds, sub[view], subs);
        slot.linear[view] = from.linear[view];
        for (int k = 0; k < adds; k++) slot.linear[view] += Net.linear[add[view][k]];
        for (int k = 0; k < subs; k++) slot.linear[view] -= Net.linear[sub[view][k]];
    }
    memcpy(slot.squares, Board, 64);
    slot.generation = netGeneration;
}

// The slot of the ply, describing the board.
Slot &currentSlot() {
    Slot &slot = Slots[ply & (SLOT_COUNT - 1)];
    const Slot *best = nullptr;
    uint64_t bestChanged = 0;
    int fewest = REFRESH_SQUARES + 1;
    for (int back = 0; back < 3; back++) {
        const Slot &candidate = Slots[(ply - back) & (SLOT_COUNT - 1)];
        if (candidate.generation != netGeneration) continue;
        uint64_t changed = differing(candidate.squares, Board);
        int n = __builtin_popcountll(changed);
        if (n < fewest) {
            fewest = n;
            best = &candidate;
            bestChanged = changed;
        }
        // One move's squares: no earlier slot can do much better.
        if (fewest <= 2) break;
    }
    if (!best)
        refresh(slot);
    else if (best != &slot || bestChanged)
        advance(slot, *best, bestChanged);
#ifndef NDEBUG
    static __thread Slot full;
    refresh(full);
    assert(memcmp(full.acc, slot.acc, sizeof full.acc) == 0);
    assert(full.linear[0] == slot.linear[0] && full.linear[1] == slot.linear[1]);
#endif
    return slot;
}

// The side to move's score from the slot's views.
int scoreOf(const Slot &slot) {
    int view = ply & 1;
    int32_t sum = outputSum(slot.acc[view], slot.acc[view ^ 1]) + Net.outputBias + slot.linear[view] -
                  slot.linear[view ^ 1];
    int score = (int)((int64_t)sum * NETWORK_SCALE / (NETWORK_QA * NETWORK_QB));
    return score > EVALUATION_LIMIT    ? EVALUATION_LIMIT
           : score < -EVALUATION_LIMIT ? -EVALUATION_LIMIT
                                       : score;
}

// --- the file -------------------------------------------------------------
//
// "ZNET", then int32 words: the version, the inputs, the hidden units, QA,
// QB and the scale; the hidden weights (input by input, each a row of the
// hidden units), the hidden biases and the output weights as int16; the
// output bias and the linear values (input by input) as int32; and the
// FNV-1a hash of all the bytes before it, as uint32. All little-endian.

constexpr uint32_t NETWORK_VERSION = 2;
constexpr int HEADER_WORDS = 7;
constexpr long WEIGHT_BYTES =
    (long)sizeof(int16_t) * (INPUTS * HIDDEN + HIDDEN + 2 * HIDDEN) + 4 + (long)sizeof(int32_t) * INPUTS;
constexpr long FILE_BYTES = 4 * HEADER_WORDS + WEIGHT_BYTES + 4;

uint32_t fnv1a(const uint8_t *bytes, long n) {
    uint32_t h = 2166136261u;
    for (long i = 0; i < n; i++) h = (h ^ bytes[i]) * 16777619u;
    return h;
}

int32_t readWord(const uint8_t *p) {
    uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
    return (int32_t)v;
}

bool fail(const char *name, const char *problem) {
    snprintf(netMessage, sizeof netMessage, "network file %.100s %s: the hand-made evaluation is used", name,
             problem);
    return false;
}

bool withinLimit(const int16_t *w, int n, int limit) {
    for (int i = 0; i < n; i++)
        if (w[i] > limit || w[i] < -limit) return false;
    return true;
}

// Reads the file into Net; false with the message otherwise.
bool readNetwork(const char *name) {
    FILE *file = openDataFile(name, "rb");
    if (!file) return fail(name, "is missing");
    static uint8_t bytes[FILE_BYTES + 1];
    long n = (long)fread(bytes, 1, sizeof bytes, file);
    fclose(file);
    char problem[160];
    if (n < 4 || memcmp(bytes, "ZNET", 4) != 0) return fail(name, "is not a ZARN network (no ZNET mark)");
    if (n < 4 * HEADER_WORDS) return fail(name, "is truncated");
    const uint8_t *word = bytes + 4;
    if (readWord(word) != (int32_t)NETWORK_VERSION) {
        snprintf(problem, sizeof problem, "has version %d, not %u", readWord(word), NETWORK_VERSION);
        return fail(name, problem);
    }
    const int expected[5] = {INPUTS, HIDDEN, NETWORK_QA, NETWORK_QB, NETWORK_SCALE};
    for (int i = 0; i < 5; i++) {
        if (readWord(word + 4 * (i + 1)) == expected[i]) continue;
        snprintf(problem, sizeof problem, "has sizes or scales %d %d %d %d %d, not %d %d %d %d %d",
                 readWord(word + 4), readWord(word + 8), readWord(word + 12), readWord(word + 16),
                 readWord(word + 20), INPUTS, HIDDEN, NETWORK_QA, NETWORK_QB, NETWORK_SCALE);
        return fail(name, problem);
    }
    if (n < FILE_BYTES) {
        snprintf(problem, sizeof problem, "is truncated (%ld bytes of %ld)", n, FILE_BYTES);
        return fail(name, problem);
    }
    if (n > FILE_BYTES) return fail(name, "is longer than a network");
    if ((uint32_t)readWord(bytes + FILE_BYTES - 4) != fnv1a(bytes, FILE_BYTES - 4))
        return fail(name, "fails its checksum");
    static Network loaded;
    const uint8_t *p = bytes + 4 * HEADER_WORDS;
    memcpy(loaded.hiddenWeight, p, sizeof loaded.hiddenWeight);
    p += sizeof loaded.hiddenWeight;
    memcpy(loaded.hiddenBias, p, sizeof loaded.hiddenBias);
    p += sizeof loaded.hiddenBias;
    memcpy(loaded.outputWeight, p, sizeof loaded.outputWeight);
    p += sizeof loaded.outputWeight;
    loaded.outputBias = readWord(p);
    p += 4;
    bool linearWithin = true;
    for (int i = 0; i < INPUTS; i++) {
        loaded.linear[i] = readWord(p + 4 * i);
        linearWithin = linearWithin && loaded.linear[i] <= LINEAR_LIMIT && loaded.linear[i] >= -LINEAR_LIMIT;
    }
    if (!linearWithin || !withinLimit(&loaded.hiddenWeight[0][0], INPUTS * HIDDEN, HIDDEN_WEIGHT_LIMIT) ||
        !withinLimit(loaded.hiddenBias, HIDDEN, HIDDEN_WEIGHT_LIMIT) ||
        !withinLimit(loaded.outputWeight, 2 * HIDDEN, OUTPUT_WEIGHT_LIMIT) || loaded.outputBias > (1 << 28) ||
        loaded.outputBias < -(1 << 28))
        return fail(name, "holds weights beyond their limits");
    Net = loaded;
    return true;
}

} // namespace

bool loadNetwork(const char *name) {
    netMessage[0] = '\0';
    netTried = true;
    netGeneration++;
    netLoaded = readNetwork(name);
    return netLoaded;
}

const char *networkMessage() { return netMessage; }
bool networkLoaded() { return netLoaded; }

void (*reportNetworkProblem)(const char *message) = [](const char *message) { printf("%s\n", message); };

void prepareNetwork() {
    if (strong_evaluation_kind != NETWORK_EVALUATION || netTried) return;
    if (!loadNetwork(NETWORK_FILE) && reportNetworkProblem) reportNetworkProblem(netMessage);
}

void setNetworkVectors(bool on) {
    useVectors = on;
    netGeneration++;
}

int networkEvaluate() { return scoreOf(currentSlot()); }

int networkEvaluateAfresh() {
    static __thread Slot fresh;
    refresh(fresh);
    return scoreOf(fresh);
}
