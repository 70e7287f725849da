// Search: the root search with iterative deepening, aspiration and null
// windows, time control and thinking output; the fail-soft alpha-beta search
// with the hash table, check extension, repetition draws and mate scores; the
// quiescence search and the history update. Owns the 16,000,000-byte arena
// that is the hash table during searches (and the opening book before the
// first one).
#pragma once

#include <cstdint>

constexpr int ARENA_BYTES = 16000000;
extern unsigned char Arena[ARENA_BYTES];

struct HashEntry {
    uint16_t lock;
    uint16_t move;
    int16_t score;
    int8_t bound;
    int8_t depth;
};
constexpr int HASH_SLOTS = ARENA_BYTES / 8;
extern HashEntry *const HashTable;
// Slot of a key: the upper 16 bits mapped uniformly onto the slots.
inline uint32_t hashSlot(uint32_t key) { return (uint32_t)(((uint64_t)(key >> 16) * HASH_SLOTS) >> 16); }

constexpr int INFINITE_SCORE = 512000;
constexpr int MATE_SCORE = 30000;

extern int nodeCount;
extern int rootScore;
extern int lastScore;
extern int startPly;
extern long long deadline;
// Set when the last rootSearch declared the game drawn by move number.
extern int drawAdjudicated;

constexpr int PV_SIZE = 1024;
extern int pvLine[PV_SIZE];
extern int pvTop;

int quiesce(int alpha, int beta);
int alphaBeta(int depth, int alpha, int beta);
int searchChild(int depth, int alpha, int beta, int *repetition);
int rootSearch(int depthLimit);
void updateHistory(int move, int depth);
uint16_t nodePriority(uint32_t n);
void clearSearchTables();

void testCommand(const char *line);
