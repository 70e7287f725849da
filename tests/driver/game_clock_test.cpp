// The clock plan of both searches: the budget and the hard deadline of a
// move from what the front end has told (the console's and xboard's
// commands, UCI's "go"), the commands that tell it, and a deep search with
// little time stopped inside the tree.
#include <gtest/gtest.h>

#include "../board/board_test_util.h"
#include "board/board.h"
#include "config/settings.h"
#include "driver/driver.h"

namespace {

class GameClock : public testing::Test {
  protected:
    void SetUp() override {
        resetEngineState();
        setOutputMode(1);
    }
    void TearDown() override { resetEngineState(); }
};

constexpr int CLASSIC = 0, STRONG = 1;
constexpr int KEPT = -1; // the classic budget, as the commands set it

TEST_F(GameClock, LimitsOfAGameMoveFollowTheClockAndTheTimeOfAMove) {
    struct Case {
        const char *what;
        int search;
        int clockCentis, stMillis, levelMoves, incrementMillis, plies;
        int budget;          // KEPT: moveTime; UNLIMITED_BUDGET: the depth alone ends the search
        long long allowance; // of the hard deadline; 0: none
    } cases[] = {
        // The classic search keeps its budget; its guard allows a third of
        // the clock less 30 ms, the time of "st" less the larger of 50 ms
        // and a twentieth, the tighter of the two, and at least a moment.
        {"nothing told", CLASSIC, -1, 0, 0, 0, 0, KEPT, 0},
        {"30 s", CLASSIC, 3000, 0, 0, 0, 0, KEPT, 9970},
        {"st 1", CLASSIC, -1, 1000, 0, 0, 0, KEPT, 950},
        {"st 60", CLASSIC, -1, 60000, 0, 0, 0, KEPT, 57000},
        {"30 s and st 1", CLASSIC, 3000, 1000, 0, 0, 0, KEPT, 950},
        {"3 s and st 60", CLASSIC, 300, 60000, 0, 0, 0, KEPT, 970},
        {"an empty clock", CLASSIC, 0, 0, 0, 0, 0, KEPT, 1},
        {"50 ms", CLASSIC, 5, 0, 0, 0, 0, KEPT, 1},
        {"50 ms and st 1", CLASSIC, 5, 1000, 0, 0, 0, KEPT, 1},
        // The strong search aims at the clock over 25 moves or the moves
        // left in the session, plus 3/4 of the increment, and stops at four
        // times that, never later than the guard; with "st" at the tighter
        // of that and the guard's time of the move.
        {"nothing told", STRONG, -1, 0, 0, 0, 0, KEPT, 0},
        {"a minute", STRONG, 6000, 0, 0, 0, 0, 2400, 9600},
        {"a minute and a second", STRONG, 6000, 0, 0, 1000, 0, 3150, 12600},
        {"40 moves, at move 1", STRONG, 6000, 0, 40, 0, 0, 1500, 6000},
        {"40 moves, at move 40", STRONG, 6000, 0, 40, 0, 78, 19970, 19970}, // the last: the guard
        {"little left", STRONG, 100, 0, 0, 0, 0, 40, 160},
        {"the increment outweighs the clock", STRONG, 100, 0, 0, 2000, 0, 303, 303}, // a third, less 30 ms
        {"st 2", STRONG, -1, 2000, 0, 0, 0, 1900, 1900},
        {"a minute and st 2", STRONG, 6000, 2000, 0, 0, 0, 1900, 1900},
        {"50 ms and st 1", STRONG, 5, 1000, 0, 0, 0, 1, 1}, // the clock, not "st"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.search == STRONG ? "strong: " : "classic: ") << c.what);
        strong_search_on = c.search;
        SearchLimits limits = depthAndBudget(20, 777); // the budget "time", "level" or "st" set
        clockCentis = c.clockCentis;
        stMillis = c.stMillis;
        levelMoves = c.levelMoves;
        levelIncrementMillis = c.incrementMillis;
        ply = c.plies;
        long long before = guardClockMillis();
        applyGameClock(limits, gameClock());
        long long after = guardClockMillis();
        EXPECT_EQ(20, limits.depth);
        EXPECT_EQ(c.budget == KEPT ? 777 : c.budget, limits.budget);
        if (!c.allowance) {
            EXPECT_EQ(0, limits.hardDeadline);
            continue;
        }
        EXPECT_GE(limits.hardDeadline, before + c.allowance);
        EXPECT_LE(limits.hardDeadline, after + c.allowance);
    }
}

// UCI's "go" under the same plan: the strong search by the same rule as
// under xboard (a move time is spent whole), the classic search with a
// third of its share (the clock less 50 ms over 30 moves) as its budget
// and three shares as its hard limit.
TEST_F(GameClock, LimitsOfUciGoFollowTheClockAndTheMoveTime) {
    struct Case {
        const char *what;
        int search;
        long long remaining, increment, moveTime;
        int movesToGo;
        int budget;
        long long allowance; // 0: none
    } cases[] = {
        {"nothing told", CLASSIC, -1, 0, -1, 0, UNLIMITED_BUDGET, 0},
        {"a minute", CLASSIC, 60000, 0, -1, 0, 666, 5994},
        {"movetime 1000", CLASSIC, -1, 0, 1000, 0, 1000, 1001},
        {"a minute and movetime 1000", CLASSIC, 60000, 0, 1000, 0, 666, 1001},
        {"nothing told", STRONG, -1, 0, -1, 0, UNLIMITED_BUDGET, 0},
        {"a minute", STRONG, 60000, 0, -1, 0, 2400, 9600},
        {"a minute, 40 moves to go", STRONG, 60000, 0, -1, 40, 1500, 6000},
        {"movetime 1000", STRONG, -1, 0, 1000, 0, UNLIMITED_BUDGET, 1001},
        {"a minute and movetime 1000", STRONG, 60000, 0, 1000, 0, 1000, 1001},
        {"an empty clock", STRONG, 0, 0, -1, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.search == STRONG ? "strong: " : "classic: ") << c.what);
        strong_search_on = c.search;
        MoveClock clock = {c.remaining, c.increment, c.movesToGo, c.moveTime, true};
        SearchLimits limits = depthAndBudget(64, UNLIMITED_BUDGET);
        applyUciClock(limits, clock, 5000);
        EXPECT_EQ(c.budget, limits.budget);
        EXPECT_EQ(c.allowance ? 5000 + c.allowance : 0, limits.hardDeadline);
    }
}

TEST_F(GameClock, CommandsSetAndNewForgetsTheClock) {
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

// A deep search with little on the clock is stopped in the tree (the strong
// search may instead stop between iterations, its budget spent) and still
// plays a legal move, with the game as it was before the search.
TEST_F(GameClock, StopsADeepSearchWithALegalMove) {
    for (int search : {CLASSIC, STRONG}) {
        SCOPED_TRACE(search == STRONG ? "strong" : "classic");
        resetEngineState();
        strong_search_on = search;
        setupFen("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 0 1");
        clockCentis = 30; // 0.3 s: the classic search may take 70 ms
        boardtest::Snapshot before = boardtest::snapshot();
        prepareSearchTables();
        testing::internal::CaptureStdout();
        int move = searchGameMove(search == STRONG ? 60 : 32);
        std::string out = testing::internal::GetCapturedStdout();
        if (search == STRONG) {
            EXPECT_TRUE(searchEnd == END_STOPPED || searchEnd == END_BUDGET) << searchEnd;
        } else {
            EXPECT_EQ(END_STOPPED, searchEnd);
        }
        EXPECT_TRUE(isLegalMove(move)) << move;
        EXPECT_TRUE(before == boardtest::snapshot());
        EXPECT_EQ(0, moveTop);
        EXPECT_NE(std::string::npos, out.find(" Nodes/sec\n")) << out;
    }
}

} // namespace
