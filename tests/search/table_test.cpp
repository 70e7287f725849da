// The strong search's table: its buckets start on a cache line in every
// memory it is given, the last bucket is reached and no further, and a
// bucket keeps as many positions as it has entries before the shallowest
// one gives way.
#include <cstdint>

#include "search/strong_table.h"
#include "search_fixture.h"

using namespace searchtest;

namespace {

class StrongTable : public StrongFixture {
  protected:
    void TearDown() override {
        sizeStrongTable(0);
        StrongFixture::TearDown();
    }
};

// A key whose low half picks the bucket and whose high half is the lock.
uint64_t keyOf(uint32_t lock, uint32_t low) { return (uint64_t)lock << 32 | low; }

TEST_F(StrongTable, BucketsStartOnALineAndTheLastOneIsReached) {
    for (long long megabytes : {0LL, 1LL, 3LL, 17LL}) {
        SCOPED_TRACE(testing::Message() << megabytes << " MB");
        ASSERT_TRUE(sizeStrongTable(megabytes));
        EXPECT_EQ(megabytes == 0, strongTableInArena());
        EXPECT_TRUE(strongTableMarked());
        EXPECT_EQ(0u, (uintptr_t)strongTable.buckets % 64);
        uint64_t expected = megabytes ? (uint64_t)megabytes * (1 << 20) / 64 : ARENA_BYTES / 64;
        EXPECT_EQ(expected, strongTable.bucketCount);
        // The lowest and the highest low halves reach the first bucket after
        // the mark's and the last one.
        EXPECT_EQ(strongTable.buckets + 1, bucketOf(keyOf(7, 0)));
        EXPECT_EQ(strongTable.buckets + strongTable.bucketCount - 1, bucketOf(keyOf(7, UINT32_MAX)));
        store(keyOf(7, UINT32_MAX), 0x0222, 40, 12, 5, EXACT, 0);
        EXPECT_EQ(0x0222, probe(keyOf(7, UINT32_MAX)).move);
        EXPECT_TRUE(strongTableMarked());
    }
}

TEST_F(StrongTable, ABucketKeepsFivePositionsThenReplacesTheShallowest) {
    const uint32_t low = 0x12345678;
    for (int i = 0; i < BUCKET_SIZE; i++) store(keyOf(100 + i, low), 0x0100 + i, i, 0, 10 + i, EXACT, 0);
    for (int i = 0; i < BUCKET_SIZE; i++) {
        StrongRecord r = probe(keyOf(100 + i, low));
        ASSERT_TRUE(r.found()) << i;
        EXPECT_EQ(0x0100 + i, r.move);
        EXPECT_EQ(10 + i, r.depth);
    }
    // A sixth position of the bucket takes the entry of depth 10.
    store(keyOf(200, low), 0x0200, 0, 0, 3, LOWER, 0);
    EXPECT_TRUE(probe(keyOf(200, low)).found());
    EXPECT_FALSE(probe(keyOf(100, low)).found());
    for (int i = 1; i < BUCKET_SIZE; i++) EXPECT_TRUE(probe(keyOf(100 + i, low)).found()) << i;
    // After two searches untouched, entries lose sixteen plies of worth:
    // the shallowest old one (depth 11, worth -5) gives way, not the new
    // shallow one (depth 3, worth 3) that would go without the aging.
    ageStrongTable();
    ageStrongTable();
    store(keyOf(200, low), 0x0200, 0, 0, 3, LOWER, 0);
    store(keyOf(300, low), 0x0300, 0, 0, 1, LOWER, 0);
    EXPECT_TRUE(probe(keyOf(200, low)).found());
    EXPECT_TRUE(probe(keyOf(300, low)).found());
    EXPECT_FALSE(probe(keyOf(101, low)).found());
}

} // namespace
