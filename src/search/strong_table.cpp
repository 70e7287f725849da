// The strong search's table in the arena, its mark and its age.
#include "search/strong_table.h"

#include "core/arena.h"

StrongTableView strongTable = {reinterpret_cast<StrongEntry *>(Arena),
                               (uint32_t)(ARENA_BYTES / (sizeof(StrongEntry) * BUCKET_SIZE)), 0};

// The first bucket holds no positions: its first entry marks the arena as
// holding this table. The book's records and the classic search's clearing,
// whichever comes after the strong search, erase the mark.
constexpr uint32_t TABLE_MARK = 0x5A41524E;
constexpr uint16_t TABLE_MARK_MOVE = 0x5454;

bool strongTableMarked() {
    return strongTable.entries[0].lock == TABLE_MARK && strongTable.entries[0].move == TABLE_MARK_MOVE;
}

void clearStrongTable() {
    clearArena();
    strongTable.entries[0].lock = TABLE_MARK;
    strongTable.entries[0].move = TABLE_MARK_MOVE;
    strongTable.age = 0;
}

void ageStrongTable() { strongTable.age = (strongTable.age + 1) & 63; }

size_t strongBucketOffset() {
    return (size_t)(bucketOf(fullKey()) - strongTable.entries) * sizeof(StrongEntry);
}
