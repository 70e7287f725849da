// The clock guard of the game's moves: the deadline it sets from what the
// front end has told, and a search it stops inside the tree.
#include <gtest/gtest.h>

#include <cstdio>

#include "board/board.h"
#include "driver/driver.h"

namespace {

class ClockGuard : public testing::Test {
  protected:
    void SetUp() override {
        resetEngineState();
        setOutputMode(1);
    }
    void TearDown() override { resetEngineState(); }
};

TEST_F(ClockGuard, DeadlineFollowsTheClockAndTheTimeOfAMove) {
    struct Case {
        int clockCentis, stMillis;
        long long allowance; // 0: no guard
    } cases[] = {
        {-1, 0, 0},         // nothing told: no guard
        {3000, 0, 9970},    // a third of 30 s, less the reply margin
        {-1, 1000, 950},    // "st 1": the move's time less 50 ms
        {-1, 60000, 57000}, // "st 60": less a twentieth
        {3000, 1000, 950},  // both: the tighter
        {300, 60000, 970},  // both: the tighter
        {0, 0, 1},          // an empty clock still leaves the search a moment
        {5, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.clockCentis << " " << c.stMillis);
        clockCentis = c.clockCentis;
        stMillis = c.stMillis;
        long long before = guardClockMillis();
        long long deadline = clockGuardDeadline();
        long long after = guardClockMillis();
        if (!c.allowance) {
            EXPECT_EQ(0, deadline);
            continue;
        }
        EXPECT_GE(deadline, before + c.allowance);
        EXPECT_LE(deadline, after + c.allowance);
    }
}

TEST_F(ClockGuard, CommandsSetAndNewForgetsTheClock) {
    std::string out;
    testing::internal::CaptureStdout();
    processLine("time 1234");
    processLine("st 7");
    EXPECT_EQ(1234, clockCentis);
    EXPECT_EQ(7000, stMillis);
    processLine("level 40 2:30 1.5");
    EXPECT_EQ(0, stMillis);
    EXPECT_EQ(40, levelMoves);
    EXPECT_EQ(150000, levelBaseMillis);
    EXPECT_EQ(1500, levelIncrementMillis);
    processLine("time -20");
    EXPECT_EQ(0, clockCentis);
    processLine("new");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(-1, clockCentis);
}

// A deep search with little on the clock is stopped in the tree and still
// plays a legal move, with the game as it was before the search.
TEST_F(ClockGuard, StopsADeepSearchWithALegalMove) {
    setupFen("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 0 1");
    clockCentis = 30; // 0.3 s: the search may take 70 ms
    uint8_t board[BOARD_BYTES];
    memcpy(board, Board, sizeof Board);
    int plyBefore = ply, undoBefore = undoTop;
    clearSearchTables();
    testing::internal::CaptureStdout();
    int move = searchGameMove(32);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(END_STOPPED, searchEnd);
    EXPECT_TRUE(isLegalMove(move)) << move;
    EXPECT_EQ(0, memcmp(board, Board, sizeof Board));
    EXPECT_EQ(plyBefore, ply);
    EXPECT_EQ(undoBefore, undoTop);
    EXPECT_EQ(0, moveTop);
    EXPECT_NE(std::string::npos, out.find(" Nodes/sec\n")) << out;
}

} // namespace
