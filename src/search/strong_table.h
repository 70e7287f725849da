// The strong search's table (strong_table.cpp): entries in buckets of four,
// found by the position's full key (the board's), replaced by depth with
// aging, lasting from search to search. It is reached only through the
// small view below (where its buckets start and how many there are), so
// that it can be given other memory and another size.
#pragma once

#include <climits>

#include "eval/eval.h"
#include "search/strong.h"

// An entry keeps a position's 64-bit key in two halves: the low half picks
// the bucket, the high half is the lock. Scores of mates are stored as
// distances from the entry's own node.
struct StrongEntry {
    uint32_t lock;
    uint16_t move;
    int16_t score;
    int16_t eval;
    uint8_t depth;
    uint8_t ageBound; // the search's age in the upper six bits, the bound in the lower two
};
static_assert(sizeof(StrongEntry) == 12);
enum Bound { NO_BOUND = 0, UPPER = 1, LOWER = 2, EXACT = 3 };
constexpr int BUCKET_SIZE = 4;
static_assert(sizeof(StrongEntry) * BUCKET_SIZE == STRONG_BUCKET_BYTES);

// The table's memory: bucketCount buckets from entries on, of which the
// first holds no positions (its first entry marks the memory as holding
// this table); and the age of the search that runs now, counted modulo 64.
struct StrongTableView {
    StrongEntry *entries;
    uint32_t bucketCount;
    int age;
};
extern StrongTableView strongTable;

inline StrongEntry *bucketOf(uint64_t key) {
    uint64_t index = 1 + ((uint64_t)(uint32_t)key * (strongTable.bucketCount - 1) >> 32);
    return strongTable.entries + index * BUCKET_SIZE;
}

inline StrongEntry *probe(uint64_t key) {
    StrongEntry *bucket = bucketOf(key);
    uint32_t lock = (uint32_t)(key >> 32);
    for (int i = 0; i < BUCKET_SIZE; i++)
        if (bucket[i].lock == lock && (bucket[i].ageBound & 3)) return &bucket[i];
    return nullptr;
}

inline int toTable(int score, int height) {
    return score >= MATE_BOUND ? score + height : score <= -MATE_BOUND ? score - height : score;
}
inline int fromTable(int score, int height) {
    return score >= MATE_BOUND ? score - height : score <= -MATE_BOUND ? score + height : score;
}

// The entry's score, seen from a node at height, when its bound settles the
// window; otherwise NO_CUT.
constexpr int NO_CUT = INT_MIN;
inline int tableCut(const StrongEntry &e, int alpha, int beta, int height) {
    int score = fromTable(e.score, height), bound = e.ageBound & 3;
    bool settles = bound == EXACT || (bound == LOWER && score >= beta) || (bound == UPPER && score <= alpha);
    return settles ? score : NO_CUT;
}

// The static evaluation of the position: the entry's when this search
// stored it (an older one was made with another root's piece-square
// tables), else a new one.
inline int staticEvaluation(const StrongEntry *e, uint32_t key) {
    return e && (e->ageBound >> 2) == strongTable.age ? e->eval : strongEvaluate(key);
}

// Depth-preferred replacement with aging: the entry of the same position,
// else the one whose depth, less eight plies for every search it has not
// been touched in, is lowest.
inline void store(uint64_t key, int move, int score, int eval, int depth, int bound, int height) {
    StrongEntry *bucket = bucketOf(key);
    uint32_t lock = (uint32_t)(key >> 32);
    StrongEntry *target = bucket;
    int lowest = INT_MAX;
    for (int i = 0; i < BUCKET_SIZE; i++) {
        StrongEntry &e = bucket[i];
        if (e.lock == lock && (e.ageBound & 3)) {
            target = &e;
            break;
        }
        int worth = (e.ageBound & 3) ? e.depth - 8 * ((strongTable.age - (e.ageBound >> 2)) & 63) : INT_MIN;
        if (worth < lowest) {
            lowest = worth;
            target = &e;
        }
    }
    if (target->lock == lock && move == 0) move = target->move;
    target->lock = lock;
    target->move = (uint16_t)move;
    target->score = (int16_t)toTable(score, height);
    target->eval = (int16_t)eval;
    target->depth = (uint8_t)(depth < 0 ? 0 : depth > 255 ? 255 : depth);
    target->ageBound = (uint8_t)(strongTable.age << 2 | bound);
}

// Empties the table (and marks its memory as holding it); starts another
// search's age; whether the memory still holds this table (nothing else has
// been written over its mark since).
void clearStrongTable();
void ageStrongTable();
bool strongTableMarked();
