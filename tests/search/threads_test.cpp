// The strong search with helper threads: the nodes of every thread in the
// count, the game left as it was, the thread count held to its range, and
// the table's entries, which a torn write must never make found.
#include "search/strong_table.h"
#include "search_fixture.h"

using namespace searchtest;

namespace {

// The tests that search set their own thread count.
class StrongThreads : public StrongFixture {};

TEST_F(StrongThreads, HelpersAddTheirNodesAndLeaveTheGameAsItWas) {
    int threads = testThreads() > 1 ? testThreads() : 4;
    setStrongThreads(threads);
    setPosition(START_FEN);
    playMoves("e4 e5 Nf3 Nc6 Bc4 Nf6");
    Snapshot before = snapshot();
    std::vector<uint32_t> keys(KeyHistory, KeyHistory + ply + 1);
    std::string out;
    int move = searchRoot(9, out);
    EXPECT_NE(0, move);
    EXPECT_EQ(END_DEPTH, searchEnd);
    expectRestored(before);
    EXPECT_EQ(keys, std::vector<uint32_t>(KeyHistory, KeyHistory + ply + 1));
    // The main thread counted only a part of the nodes.
    EXPECT_GT((unsigned)nodeCount, (unsigned)mainContext.meter.nodes + 1000u);
    std::vector<Thinking> lines = parseAllThinking(out);
    ASSERT_FALSE(lines.empty()) << out;
    EXPECT_EQ(9, lines.back().depth);
    for (const Thinking &t : lines) EXPECT_EQ(t.moves.size(), replay(t.moves).size()) << out;
}

TEST_F(StrongThreads, SearchesOneAfterAnotherOnTheSharedTable) {
    setStrongThreads(testThreads() > 1 ? testThreads() : 4);
    struct Case {
        const char *fen;
        const char *only; // the one good move, or null
    } cases[] = {{BUSY_POSITION, nullptr},
                 {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "a1a8"},
                 {START_FEN, nullptr},
                 {"5r1k/6pp/7N/3Q4/8/8/8/6K1 w - -", "d5g8"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fen);
        ageStrongTables();
        std::string out;
        int move = searchRestoring(c.fen, 7, out);
        EXPECT_NE(0, move);
        if (c.only) {
            EXPECT_EQ(parseWholeMove(c.only), move);
        }
    }
}

TEST_F(StrongThreads, CountIsHeldToItsRange) {
    for (int asked : {-3, 0, 1, 8, MAX_STRONG_THREADS, MAX_STRONG_THREADS + 1, 100000}) {
        setStrongThreads(asked);
        EXPECT_EQ(asked < 1 ? 1 : asked > MAX_STRONG_THREADS ? MAX_STRONG_THREADS : asked, strongThreads());
    }
}

// An entry whose words come from two writes (one word changed after the
// whole entry was written) holds no position; written whole again, it
// does.
TEST_F(StrongThreads, TornEntryIsNotFound) {
    setPosition(BUSY_POSITION);
    uint64_t key = fullKey();
    store(key, 0x0123, 57, 31, 9, EXACT, 0);
    StrongRecord found = probe(key);
    ASSERT_TRUE(found.found());
    EXPECT_EQ(0x0123, found.move);
    EXPECT_EQ(57, found.score);
    EXPECT_EQ(31, found.eval);
    EXPECT_EQ(9, found.depth);
    StrongEntry *bucket = bucketOf(key)->entry;
    StrongEntry *entry = nullptr;
    for (int i = 0; i < BUCKET_SIZE; i++)
        if ((bucket[i].check ^ bucket[i].moveScore ^ bucket[i].evalDepthAge) == (uint32_t)(key >> 32))
            entry = &bucket[i];
    ASSERT_NE(nullptr, entry);
    for (uint32_t StrongEntry::*word : {&StrongEntry::moveScore, &StrongEntry::evalDepthAge}) {
        StrongEntry whole = *entry;
        entry->*word ^= 0x00010000; // another score or depth, from another write
        EXPECT_FALSE(probe(key).found());
        *entry = whole;
        EXPECT_TRUE(probe(key).found());
    }
    store(key, 0, 60, 31, 10, LOWER, 0);
    found = probe(key);
    EXPECT_EQ(0x0123, found.move); // a store without a move keeps the entry's
    EXPECT_EQ(10, found.depth);
    EXPECT_EQ(LOWER, found.ageBound & 3);
}

} // namespace
