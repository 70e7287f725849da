// The strong search's limits for a move of the game: its budget from the
// clock the front end has told, its hard deadline, and a search with little
// time stopped inside the tree.
#include <gtest/gtest.h>

#include <cstring>

#include "board/board.h"
#include "config/settings.h"
#include "driver/driver.h"

namespace {

class StrongLimits : public testing::Test {
  protected:
    void SetUp() override {
        resetEngineState();
        setOutputMode(1);
        strong_search_on = 1;
    }
    void TearDown() override { resetEngineState(); }
};

TEST_F(StrongLimits, BudgetAndDeadlineFollowTheClock) {
    struct Case {
        const char *what;
        int clockCentis, stMillis, levelMoves, incrementMillis, plies;
        int budget;          // UNLIMITED_BUDGET: the depth alone ends the search
        long long allowance; // of the hard deadline; 0: none
    } cases[] = {
        {"nothing told", -1, 0, 0, 0, 0, UNLIMITED_BUDGET, 0},
        {"a minute", 6000, 0, 0, 0, 0, 2400, 9600},                  // 60 s / 25, four times that
        {"a minute and a second", 6000, 0, 0, 1000, 0, 3150, 12600}, // plus 3/4 of the increment
        {"40 moves, at move 1", 6000, 0, 40, 0, 0, 1500, 6000},
        {"40 moves, at move 40", 6000, 0, 40, 0, 78, 19970, 19970}, // the last of the session: the guard
        {"little left", 100, 0, 0, 0, 0, 40, 160},
        {"the increment outweighs the clock", 100, 0, 0, 2000, 0, 303, 303}, // a third, less 30 ms
        {"st 2", 6000, 2000, 0, 0, 0, 1900, 1900},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clockCentis = c.clockCentis;
        stMillis = c.stMillis;
        levelMoves = c.levelMoves;
        levelIncrementMillis = c.incrementMillis;
        ply = c.plies;
        moveTime = UNLIMITED_BUDGET;
        long long before = guardClockMillis();
        SearchLimits limits = strongGameLimits(20);
        long long after = guardClockMillis();
        EXPECT_EQ(20, limits.depth);
        EXPECT_EQ(c.budget, limits.budget);
        if (!c.allowance) {
            EXPECT_EQ(0, limits.hardDeadline);
            continue;
        }
        EXPECT_GE(limits.hardDeadline, before + c.allowance);
        EXPECT_LE(limits.hardDeadline, after + c.allowance);
    }
}

// A deep search with little on the clock is stopped in the tree and still
// plays a legal move, with the game as it was before the search.
TEST_F(StrongLimits, StopsADeepSearchWithALegalMove) {
    setupFen("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 0 1");
    clockCentis = 30;
    uint8_t board[BOARD_BYTES];
    memcpy(board, Board, sizeof Board);
    int plyBefore = ply, undoBefore = undoTop;
    clearStrongTables();
    testing::internal::CaptureStdout();
    int move = searchGameMove(60);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(searchEnd == END_STOPPED || searchEnd == END_BUDGET) << searchEnd;
    EXPECT_TRUE(isLegalMove(move)) << move;
    EXPECT_EQ(0, memcmp(board, Board, sizeof Board));
    EXPECT_EQ(plyBefore, ply);
    EXPECT_EQ(undoBefore, undoTop);
    EXPECT_EQ(0, moveTop);
    EXPECT_NE(std::string::npos, out.find(" Nodes/sec\n")) << out;
}

} // namespace
