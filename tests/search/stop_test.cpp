// Stopping a search inside the tree (either search): by a node limit, a
// deadline on the guard's clock or a poll that sets searchStopped. The search unwinds to the
// root, leaves the position, the undo log, the key history and the move
// stack as it found them, and returns a legal move: the best one proved.
#include <vector>

#include "search_fixture.h"

using namespace searchtest;

namespace {

class SearchStop : public SearchFixture {
  protected:
    // A game in progress below the root, so that the undo log and the key
    // history hold entries the search must not disturb.
    void setGame() {
        setPosition(START_FEN);
        playMoves("e4 e5 Nf3 Nc6 Bc4 Bc5");
    }
    static std::vector<uint32_t> keysToRoot() {
        return std::vector<uint32_t>(KeyHistory, KeyHistory + ply + 1);
    }
    static std::vector<uint8_t> undoLog() { return std::vector<uint8_t>(UndoLog, UndoLog + undoTop); }
};

int pollsLeft;
void stopAfterPolls() {
    if (--pollsLeft <= 0) searchStopped = 1;
}

// Both searches, each from its own cleared tables.
TEST_F(SearchStop, EveryWayOfStoppingLeavesTheGameAsItWas) {
    struct Case {
        const char *what;
        SearchLimits limits;
        int polls;
    } cases[] = {
        {"node limit", {8, UNLIMITED_BUDGET, 0, 20000, nullptr}, 0},
        {"node limit inside the first iteration", {8, UNLIMITED_BUDGET, 0, 3, nullptr}, 0},
        {"deadline passed", {8, UNLIMITED_BUDGET, 1, 0, nullptr}, 0},
        {"poll", {8, UNLIMITED_BUDGET, 0, 0, stopAfterPolls}, 5},
    };
    for (int strong : {0, 1})
        for (Case c : cases) {
            SCOPED_TRACE(testing::Message() << (strong ? "strong: " : "classic: ") << c.what);
            // The strong search is far deeper at the same node count.
            if (strong) c.limits.depth = 40;
            strong_search_on = strong;
            setStrongThreads(strong ? testThreads() : 1);
            if (strong)
                clearStrongTables();
            else
                clearSearchTables();
            setGame();
            Snapshot before = snapshot();
            std::vector<uint32_t> keys = keysToRoot();
            std::vector<uint8_t> log = undoLog();
            std::vector<int> legal;
            computeAttacks();
            int base = moveTop;
            generateMoves(0);
            for (int i = base; i < moveTop; i++)
                if (triesLegal(MoveStack[i].move)) legal.push_back(MoveStack[i].move);
            moveTop = base;
            pollsLeft = c.polls;

            testing::internal::CaptureStdout();
            int move = searchPosition(c.limits);
            std::string out = testing::internal::GetCapturedStdout();

            EXPECT_EQ(END_STOPPED, searchEnd);
            EXPECT_NE(legal.end(), std::find(legal.begin(), legal.end(), move)) << move;
            // The node limit counts the main thread's nodes; with helpers
            // theirs are added to the count.
            if (c.limits.nodeLimit && strongThreads() == 1) {
                EXPECT_EQ(c.limits.nodeLimit, (unsigned)nodeCount);
            } else if (c.limits.nodeLimit) {
                EXPECT_LE(c.limits.nodeLimit, (unsigned)nodeCount);
            }
            if (c.polls) {
                EXPECT_EQ(0, pollsLeft);
            }
            expectRestored(before);
            EXPECT_EQ(keys, keysToRoot());
            EXPECT_EQ(log, undoLog());
            // The report of a search ended on time: the numbers, no line,
            // and the node rate.
            EXPECT_NE(std::string::npos, out.find(" Nodes/sec\n")) << out;
            EXPECT_TRUE(out.rfind("\nzarn ") != std::string::npos) << out;
        }
}

// Stopped at the first node after an iteration ended, the search returns
// that iteration's move and score: the tree up to there is the same as that
// of a search limited to its depth.
TEST_F(SearchStop, StoppedAfterAnIterationReturnsItsMove) {
    for (int depth = 2; depth <= 4; depth++) {
        SCOPED_TRACE(depth);
        clearSearchTables();
        setGame();
        testing::internal::CaptureStdout();
        int expected = rootSearch(depthAndBudget(depth, UNLIMITED_BUDGET));
        testing::internal::GetCapturedStdout();
        int expectedScore = lastScore;
        unsigned nodes = (unsigned)nodeCount;

        clearSearchTables();
        setGame();
        testing::internal::CaptureStdout();
        int move = rootSearch({depth + 1, UNLIMITED_BUDGET, 0, nodes + 1, nullptr});
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(END_STOPPED, searchEnd);
        EXPECT_EQ(expected, move);
        EXPECT_EQ(expectedScore, lastScore);
        EXPECT_EQ(nodes + 1, (unsigned)nodeCount);
    }
}

// Without limits inside the tree nothing is checked there: the classic
// search ends by its depth.
TEST_F(SearchStop, NoLimitsMeansTheDepthEndsTheSearch) {
    setGame();
    testing::internal::CaptureStdout();
    EXPECT_NE(0, rootSearch(depthAndBudget(3, UNLIMITED_BUDGET)));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(END_DEPTH, searchEnd);
    EXPECT_EQ(0, searchStopped);
}

} // namespace
