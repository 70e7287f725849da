// The strong search's table in the arena, its mark and its age.
#include "search/strong_table.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "core/arena.h"

constexpr size_t BUCKET_BYTES = sizeof(StrongEntry) * BUCKET_SIZE;
StrongEntry *const ArenaEntries = reinterpret_cast<StrongEntry *>(Arena);
constexpr uint32_t ARENA_BUCKETS = (uint32_t)(ARENA_BYTES / BUCKET_BYTES);

StrongTableView strongTable = {ArenaEntries, ARENA_BUCKETS, 0};

// The table's own memory when it has been given a size (null while it is
// in the arena), and whether that memory is still all zero as mapped. It
// is mapped from the system, not taken from the heap: its pages are given
// zero only when touched, and leak checkers do not scan it.
static StrongEntry *ownMemory;
static bool ownMemoryZero;

static void releaseOwnMemory() {
    if (ownMemory) munmap(ownMemory, (size_t)strongTable.bucketCount * BUCKET_BYTES);
    ownMemory = nullptr;
}

// The first bucket holds no positions: its first entry marks the arena as
// holding this table. The book's records and the classic search's clearing,
// whichever comes after the strong search, erase the mark.
constexpr uint32_t TABLE_MARK = 0x5A41524E;
constexpr uint16_t TABLE_MARK_MOVE = 0x5454;

bool strongTableMarked() {
    return strongTable.entries[0].check == TABLE_MARK && strongTable.entries[0].moveScore == TABLE_MARK_MOVE;
}

void clearStrongTable() {
    if (strongTable.entries == ArenaEntries)
        clearArena();
    else if (!ownMemoryZero)
        memset(strongTable.entries, 0, (size_t)strongTable.bucketCount * BUCKET_BYTES);
    ownMemoryZero = false;
    strongTable.entries[0].check = TABLE_MARK;
    strongTable.entries[0].moveScore = TABLE_MARK_MOVE;
    strongTable.age = 0;
}

void ageStrongTable() { strongTable.age = (strongTable.age + 1) & 63; }

size_t strongBucketOffset() {
    return (size_t)(bucketOf(fullKey()) - strongTable.entries) * sizeof(StrongEntry);
}

bool sizeStrongTable(long long megabytes) {
    if (megabytes <= 0) {
        if (!ownMemory) return true;
        releaseOwnMemory();
        strongTable.entries = ArenaEntries;
        strongTable.bucketCount = ARENA_BUCKETS;
        clearStrongTable();
        return true;
    }
    unsigned long long buckets = (unsigned long long)megabytes * (1 << 20) / BUCKET_BYTES;
    if (buckets < 2) buckets = 2;
    if (buckets > UINT32_MAX) buckets = UINT32_MAX;
    if (!ownMemory || buckets != strongTable.bucketCount) {
        void *memory = mmap(nullptr, (size_t)buckets * BUCKET_BYTES, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return false;
        releaseOwnMemory();
        ownMemory = static_cast<StrongEntry *>(memory);
        ownMemoryZero = true;
        strongTable.entries = ownMemory;
        strongTable.bucketCount = (uint32_t)buckets;
    }
    clearStrongTable();
    return true;
}

bool strongTableInArena() { return strongTable.entries == ArenaEntries; }

// The first thousand entries after the mark's bucket, or all there are.
int strongTableFill() {
    size_t entries = ((size_t)strongTable.bucketCount - 1) * BUCKET_SIZE;
    size_t sample = entries < 1000 ? entries : 1000;
    int used = 0;
    for (size_t i = 0; i < sample; i++) {
        StrongRecord e = loadEntry(strongTable.entries[BUCKET_SIZE + i]).record;
        if (e.found() && (e.ageBound >> 2) == strongTable.age) used++;
    }
    return sample ? (int)(used * 1000 / sample) : 0;
}
