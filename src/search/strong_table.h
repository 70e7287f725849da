// The strong search's table (strong_table.cpp): entries in buckets of five,
// one cache line each, found by the position's full key (the board's),
// replaced by depth with
// aging, lasting from search to search. It is reached only through the
// small view below (where its buckets start and how many there are), so
// that it can be given other memory and another size.
#pragma once

#include <atomic>
#include <climits>

#include "eval/eval.h"
#include "search/strong.h"

// An entry keeps a position's 64-bit key in two halves: the low half picks
// the bucket, the high half is the lock. Scores of mates are stored as
// distances from the entry's own node. What an entry holds, as a search
// reads it:
struct StrongRecord {
    uint16_t move;
    int16_t score;
    int16_t eval;
    uint8_t depth;
    uint8_t ageBound; // the search's age in the upper six bits, the bound in the lower two
    bool found() const { return ageBound & 3; }
};
// The entry itself is three words, which searches running side by side
// read and write without locks, each word whole (relaxed atomic accesses,
// plain moves on the machine): the first holds the lock XORed with the two
// data words, so that an entry whose words come from two different writes
// shows a lock of no position, and is not found.
struct StrongEntry {
    uint32_t check;
    uint32_t moveScore;    // the move in the low half, the score in the high half
    uint32_t evalDepthAge; // the evaluation in the low half, then the depth, then ageBound
};
static_assert(sizeof(StrongEntry) == 12);

inline uint32_t loadWord(uint32_t &word) {
    return std::atomic_ref<uint32_t>(word).load(std::memory_order_relaxed);
}
inline void storeWord(uint32_t &word, uint32_t value) {
    std::atomic_ref<uint32_t>(word).store(value, std::memory_order_relaxed);
}

// An entry's words, read once each: its lock and what it holds (a record
// that is not found when its bound is none).
struct LoadedEntry {
    uint32_t lock;
    StrongRecord record;
};
inline LoadedEntry loadEntry(StrongEntry &e) {
    uint32_t check = loadWord(e.check), moveScore = loadWord(e.moveScore), rest = loadWord(e.evalDepthAge);
    StrongRecord r = {(uint16_t)moveScore, (int16_t)(moveScore >> 16), (int16_t)rest, (uint8_t)(rest >> 16),
                      (uint8_t)(rest >> 24)};
    return {check ^ moveScore ^ rest, r};
}
enum Bound { NO_BOUND = 0, UPPER = 1, LOWER = 2, EXACT = 3 };

// A bucket is one cache line: a probe loads one line (the one the parent's
// prefetch asked for), never the ends of two. Five entries fill 60 of its
// 64 bytes; the rest is padding. Every memory the table is given starts on
// a line (the arena and mapped memory start on a page).
constexpr int BUCKET_SIZE = 5;
struct alignas(64) StrongBucket {
    StrongEntry entry[BUCKET_SIZE];
    uint32_t padding;
};
static_assert(sizeof(StrongBucket) == 64 && alignof(StrongBucket) == 64);
static_assert(sizeof(StrongBucket) == STRONG_BUCKET_BYTES);

// The table's memory: bucketCount buckets from buckets on, of which the
// first holds no positions (its first entry marks the memory as holding
// this table); and the age of the search that runs now, counted modulo 64.
struct StrongTableView {
    StrongBucket *buckets;
    uint32_t bucketCount;
    int age;
};
extern StrongTableView strongTable;

inline StrongBucket *bucketOf(uint64_t key) {
    uint64_t index = 1 + ((uint64_t)(uint32_t)key * (strongTable.bucketCount - 1) >> 32);
    return strongTable.buckets + index;
}

// The position's record, or one that is not found.
inline StrongRecord probe(uint64_t key) {
    StrongEntry *bucket = bucketOf(key)->entry;
    uint32_t lock = (uint32_t)(key >> 32);
    for (int i = 0; i < BUCKET_SIZE; i++) {
        LoadedEntry e = loadEntry(bucket[i]);
        if (e.lock == lock && e.record.found()) return e.record;
    }
    return {};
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
inline int tableCut(const StrongRecord &e, int alpha, int beta, int height) {
    int score = fromTable(e.score, height), bound = e.ageBound & 3;
    bool settles = bound == EXACT || (bound == LOWER && score >= beta) || (bound == UPPER && score <= alpha);
    return settles ? score : NO_CUT;
}

// The static evaluation of the position: the entry's when this search
// stored it (an older one was made with another root's piece-square
// tables), else a new one.
inline int staticEvaluation(const StrongRecord &e, uint32_t key) {
    return e.found() && (e.ageBound >> 2) == strongTable.age ? e.eval : strongEvaluate(key);
}

// Depth-preferred replacement with aging: the entry of the same position,
// else the one whose depth, less eight plies for every search it has not
// been touched in, is lowest.
inline void store(uint64_t key, int move, int score, int eval, int depth, int bound, int height) {
    StrongEntry *bucket = bucketOf(key)->entry;
    uint32_t lock = (uint32_t)(key >> 32);
    StrongEntry *target = bucket;
    LoadedEntry old = {};
    int lowest = INT_MAX;
    for (int i = 0; i < BUCKET_SIZE; i++) {
        LoadedEntry e = loadEntry(bucket[i]);
        const StrongRecord &r = e.record;
        if (e.lock == lock && r.found()) {
            target = &bucket[i];
            old = e;
            break;
        }
        int worth = r.found() ? r.depth - 8 * ((strongTable.age - (r.ageBound >> 2)) & 63) : INT_MIN;
        if (worth < lowest) {
            lowest = worth;
            target = &bucket[i];
            old = e;
        }
    }
    if (old.lock == lock && move == 0) move = old.record.move;
    uint32_t moveScore = (uint16_t)move | (uint32_t)(uint16_t)toTable(score, height) << 16;
    uint32_t rest = (uint16_t)eval |
                    (uint32_t)(depth < 0     ? 0
                               : depth > 255 ? 255
                                             : depth)
                        << 16 |
                    (uint32_t)(strongTable.age << 2 | bound) << 24;
    storeWord(target->moveScore, moveScore);
    storeWord(target->evalDepthAge, rest);
    storeWord(target->check, lock ^ moveScore ^ rest);
}

// Empties the table (and marks its memory as holding it); starts another
// search's age; whether the memory still holds this table (nothing else has
// been written over its mark since).
void clearStrongTable();
void ageStrongTable();
bool strongTableMarked();
