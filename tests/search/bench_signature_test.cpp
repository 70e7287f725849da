// Pins the benchmark's node counts, the classic search's and the strong
// search's: each must enter exactly the same tree however it is built or
// sped up. The quick depths are checked in-process (fast enough for the
// sanitizer build too); the full depths through the tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/bench_positions.h"

namespace {

class SearchBench : public ::testing::Test {
  protected:
    void TearDown() override {
        resetEngineState();
        clearSearchTables();
        clearStrongTables();
    }
};

// The total nodes of every position at the depth, with the count of each
// position listed in perPosition.
long long benchTotal(int depth, bool strong, std::string &perPosition, int kind = -1) {
    benchInit();
    long long total = 0;
    for (int i = 0; i < BENCH_POSITION_COUNT; i++) {
        int nodes = benchSearch(i, depth, false, strong, kind);
        EXPECT_GT(nodes, 0) << "position " << i + 1;
        EXPECT_EQ(0, moveTop);
        total += (unsigned)nodes;
        perPosition += std::to_string(i + 1) + " " + std::to_string(nodes) + "\n";
    }
    return total;
}

TEST_F(SearchBench, QuickSignatureIsPinned) {
    ASSERT_GE(BENCH_POSITION_COUNT, 30);
    std::string perPosition;
    EXPECT_EQ(BENCH_QUICK_SIGNATURE, benchTotal(BENCH_QUICK_DEPTH, false, perPosition)) << perPosition;
}

TEST_F(SearchBench, StrongQuickSignatureIsPinned) {
    std::string perPosition;
    EXPECT_EQ(BENCH_STRONG_QUICK_SIGNATURE, benchTotal(BENCH_STRONG_QUICK_DEPTH, true, perPosition))
        << perPosition;
}

// With the network evaluation (a new network file changes it).
TEST_F(SearchBench, NetworkQuickSignatureIsPinned) {
    std::string perPosition;
    EXPECT_EQ(BENCH_NETWORK_QUICK_SIGNATURE,
              benchTotal(BENCH_STRONG_QUICK_DEPTH, true, perPosition, NETWORK_EVALUATION))
        << perPosition;
}

// With the hand-set weights.
TEST_F(SearchBench, HandSetQuickSignatureIsPinned) {
    std::string perPosition;
    EXPECT_EQ(BENCH_HAND_SET_QUICK_SIGNATURE, benchTotal(BENCH_STRONG_QUICK_DEPTH, true, perPosition, 0))
        << perPosition;
}

// With the tuned weights (a new table changes it).
TEST_F(SearchBench, TunedQuickSignatureIsPinned) {
    std::string perPosition;
    EXPECT_EQ(BENCH_TUNED_QUICK_SIGNATURE,
              benchTotal(BENCH_STRONG_QUICK_DEPTH, true, perPosition, TUNED_EVALUATION))
        << perPosition;
}

TEST_F(SearchBench, RepeatedSearchGivesTheSameCount) {
    // Nothing left over from one position may leak into the next.
    benchInit();
    int first = benchSearch(10, 3);
    benchSearch(15, 3);
    EXPECT_EQ(first, benchSearch(10, 3));
}

TEST_F(SearchBench, ToolCountsAgreeWithTheInProcessSearch) {
    // A few positions through the tool's node listing, for each search; the
    // full-depth signatures are checked with "zarn-bench [--strong | --network | --tuned | --hand-set]
    // --check".
    const int first = 20, last = 24;
    for (bool strong : {false, true}) {
        SCOPED_TRACE(strong ? "strong" : "classic");
        const int depth = strong ? 6 : 3;
        std::string command = std::string(ZARN_BINARY_DIR "/zarn-bench --nodes --depth ") +
                              std::to_string(depth) + " --positions " + std::to_string(first) + "-" +
                              std::to_string(last) + (strong ? " --strong" : "");
        FILE *pipe = popen(command.c_str(), "r");
        ASSERT_NE(nullptr, pipe);
        std::string output;
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        EXPECT_EQ(0, pclose(pipe)) << output;

        benchInit();
        std::string expected;
        long long total = 0;
        for (int index = first; index <= last; index++) {
            int nodes = benchSearch(index - 1, depth, false, strong);
            total += nodes;
            expected += std::to_string(index) + " " + std::to_string(nodes) + "\n";
        }
        expected += std::to_string(total) + " nodes ";
        ASSERT_GE(output.size(), expected.size());
        EXPECT_EQ(expected, output.substr(0, expected.size()));
        std::string rate = output.substr(expected.size());
        EXPECT_TRUE(rate.size() > 5 && rate.find_first_not_of("0123456789") == rate.size() - 5 &&
                    rate.substr(rate.size() - 5) == " nps\n")
            << output;
    }
}

} // namespace
