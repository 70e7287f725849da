// The strong search's table in the arena, its mark and its age.
#include "search/strong_table.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

#include "core/arena.h"

constexpr size_t BUCKET_BYTES = sizeof(StrongBucket);
StrongBucket *const ArenaBuckets = reinterpret_cast<StrongBucket *>(Arena);
constexpr uint32_t ARENA_BUCKETS = (uint32_t)(ARENA_BYTES / BUCKET_BYTES);
static_assert(ARENA_ALIGNMENT % alignof(StrongBucket) == 0);

StrongTableView strongTable = {ArenaBuckets, ARENA_BUCKETS, 0};

// The table's own memory when it has been given a size (null while it is
// in the arena), and whether that memory is still all zero as mapped. It
// is mapped from the system, not taken from the heap: its pages are given
// zero only when touched, and leak checkers do not scan it. The mapping
// (ownMapping, ownMappingBytes) is one huge page longer than the table, so
// that the table can start on a 2 MB boundary and be backed by 2 MB pages
// where the system gives them on request, like the arena: with small pages
// nearly every probe also misses the processor's cache of address
// translations.
static StrongBucket *ownMemory;
static bool ownMemoryZero;
static void *ownMapping;
static size_t ownMappingBytes;
constexpr size_t HUGE_PAGE = 1 << 21;

static void releaseOwnMemory() {
    if (ownMapping) munmap(ownMapping, ownMappingBytes);
    ownMapping = nullptr;
    ownMemory = nullptr;
}

// Buckets of memory mapped from the system, starting on a huge page; null
// when the memory cannot be had.
static StrongBucket *mapBuckets(size_t buckets, void *&mapping, size_t &mappingBytes) {
    size_t bytes = buckets * BUCKET_BYTES;
    mappingBytes = bytes + HUGE_PAGE;
    mapping = mmap(nullptr, mappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    uintptr_t start = ((uintptr_t)mapping + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1);
#ifdef MADV_HUGEPAGE
    madvise((void *)start, bytes & ~(HUGE_PAGE - 1), MADV_HUGEPAGE);
#endif
    return reinterpret_cast<StrongBucket *>(start);
}

// The first bucket holds no positions: its first entry marks the arena as
// holding this table. The book's records and the classic search's clearing,
// whichever comes after the strong search, erase the mark.
constexpr uint32_t TABLE_MARK = 0x5A41524E;
constexpr uint16_t TABLE_MARK_MOVE = 0x5454;

bool strongTableMarked() {
    const StrongEntry &mark = strongTable.buckets[0].entry[0];
    return mark.check == TABLE_MARK && mark.moveScore == TABLE_MARK_MOVE;
}

void clearStrongTable() {
    if (strongTable.buckets == ArenaBuckets)
        clearArena();
    else if (!ownMemoryZero)
        memset(strongTable.buckets, 0, (size_t)strongTable.bucketCount * BUCKET_BYTES);
    ownMemoryZero = false;
    strongTable.buckets[0].entry[0].check = TABLE_MARK;
    strongTable.buckets[0].entry[0].moveScore = TABLE_MARK_MOVE;
    strongTable.age = 0;
}

void ageStrongTable() { strongTable.age = (strongTable.age + 1) & 63; }

size_t strongBucketOffset() { return (size_t)(bucketOf(fullKey()) - strongTable.buckets) * BUCKET_BYTES; }

bool sizeStrongTable(long long megabytes) {
    if (megabytes <= 0) {
        if (!ownMemory) return true;
        releaseOwnMemory();
        strongTable.buckets = ArenaBuckets;
        strongTable.bucketCount = ARENA_BUCKETS;
        clearStrongTable();
        return true;
    }
    unsigned long long buckets = (unsigned long long)megabytes * (1 << 20) / BUCKET_BYTES;
    if (buckets < 2) buckets = 2;
    if (buckets > UINT32_MAX) buckets = UINT32_MAX;
    if (!ownMemory || buckets != strongTable.bucketCount) {
        void *mapping;
        size_t mappingBytes;
        StrongBucket *memory = mapBuckets((size_t)buckets, mapping, mappingBytes);
        if (!memory) return false;
        releaseOwnMemory();
        ownMemory = memory;
        ownMapping = mapping;
        ownMappingBytes = mappingBytes;
        ownMemoryZero = true;
        strongTable.buckets = ownMemory;
        strongTable.bucketCount = (uint32_t)buckets;
    }
    clearStrongTable();
    return true;
}

bool strongTableInArena() { return strongTable.buckets == ArenaBuckets; }

// The first thousand entries after the mark's bucket, or all there are.
int strongTableFill() {
    size_t entries = ((size_t)strongTable.bucketCount - 1) * BUCKET_SIZE;
    size_t sample = entries < 1000 ? entries : 1000;
    int used = 0;
    for (size_t i = 0; i < sample; i++) {
        StrongRecord e = loadEntry(strongTable.buckets[1 + i / BUCKET_SIZE].entry[i % BUCKET_SIZE]).record;
        if (e.found() && (e.ageBound >> 2) == strongTable.age) used++;
    }
    return sample ? (int)(used * 1000 / sample) : 0;
}
