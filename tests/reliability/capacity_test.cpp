// The fixed tables at their limits, in process: a game typed to the longest
// the program accepts and taken back to its start, searches from its last
// ply, and a move stack with no room left.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/board.h"
#include "book/book.h"
#include "config/settings.h"
#include "driver/driver.h"
#include "search/search.h"

namespace {

struct Position {
    uint8_t board[BOARD_BYTES];
    int ply, undoTop;
};

Position here() {
    Position p;
    memcpy(p.board, Board, sizeof Board);
    p.ply = ply;
    p.undoTop = undoTop;
    return p;
}

bool operator==(const Position &a, const Position &b) {
    return memcmp(a.board, b.board, sizeof a.board) == 0 && a.ply == b.ply && a.undoTop == b.undoTop;
}

// The frames of the undo log, counted from the top: each a marker with
// (value, index) pairs above it.
int undoFrames() {
    int top = undoTop, frames = 0;
    while (top > 0) {
        while (top > 2 && UndoLog[top - 1] != UNDO_MARKER) top -= 2;
        if (UndoLog[top - 1] != UNDO_MARKER) return -1;
        top--;
        frames++;
    }
    return frames;
}

std::string output(const char *line) {
    testing::internal::CaptureStdout();
    processLine(line);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// What the lines print, the rounds of four lines given times over.
std::string outputOf(const char *const round[4], int lines) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < lines; i++) processLine(round[i % 4]);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class ReliabilityCapacity : public testing::Test {
  protected:
    void SetUp() override {
        resetEngineState();
        setOutputMode(1);
        draw_on = 0;
        drawmovelimit_on = 0;
        resign_on = 0;
        bookState = LEFT_BOOK;
        maxDepth = 2;
    }
    void TearDown() override { resetEngineState(); }
};

TEST_F(ReliabilityCapacity, GameAtTheLongestStaysSoundAndTakesBackToItsStart) {
    output("fen 4k3/8/8/8/8/8/8/4K1N1 w - -");
    Position start = here();
    const char *round[4] = {"g1f3", "e8d8", "f3g1", "d8e8"};
    ASSERT_EQ(outputOf(round, MAX_GAME_PLY), "");
    ASSERT_EQ(ply, MAX_GAME_PLY);
    EXPECT_EQ(undoFrames(), MAX_GAME_PLY);
    EXPECT_EQ(KeyHistory[ply], computeKey());

    Position full = here();
    EXPECT_EQ(output("g1f3").rfind("Error", 0), 0u);
    EXPECT_TRUE(here() == full);
    output("test 3");
    EXPECT_TRUE(here() == full);
    EXPECT_EQ(moveTop, 0);
    EXPECT_NE(output("go").find("game over: 1/2-1/2\n"), std::string::npos);
    EXPECT_TRUE(here() == full);
    EXPECT_EQ(computerSide[0] + computerSide[1], 0);

    const char *undo[4] = {"undo", "undo", "undo", "undo"};
    ASSERT_EQ(outputOf(undo, MAX_GAME_PLY), "");
    EXPECT_TRUE(here() == start);
    EXPECT_EQ(output("undo"), "cannot undo move\n");
}

TEST_F(ReliabilityCapacity, XboardGameGoesOnPastPlyOneThousand) {
    output("fen 4k3/8/8/8/8/8/8/4K1N1 w - -");
    const char *round[4] = {"g1f3", "e8d8", "f3g1", "d8e8"};
    ASSERT_EQ(outputOf(round, 1000), "");
    output("sd 1");
    std::string reply = output("go");
    EXPECT_NE(reply.find("\nmove "), std::string::npos) << reply;
    EXPECT_EQ(reply.find("game over"), std::string::npos) << reply;
    EXPECT_EQ(ply, 1001);
    // remove takes back a move of each side; the program keeps its colour.
    EXPECT_EQ(output("remove"), "");
    EXPECT_EQ(ply, 999);
    EXPECT_EQ(computerSide[0], 1);
    EXPECT_EQ(KeyHistory[ply], computeKey());
}

TEST_F(ReliabilityCapacity, RemoveNeedsTwoMovesToTakeBack) {
    output("fen 4k3/8/8/8/8/8/8/4K1N1 w - -");
    Position start = here();
    EXPECT_EQ(output("remove"), "Error (cannot remove): remove\n");
    output("g1f3");
    EXPECT_EQ(output("remove"), "Error (cannot remove): remove\n");
    output("e8d8");
    EXPECT_EQ(output("remove"), "");
    EXPECT_TRUE(here() == start);
}

TEST_F(ReliabilityCapacity, EngineGameStopsAtItsLimitAndTypedMovesGoOn) {
    // Bare kings: no mate and no stalemate, even for a search of one ply.
    // The console ends the program's own play at ply 1000.
    setOutputMode(CONSOLE_MODE);
    output("fen 4k3/8/8/8/8/8/8/4K3 w - -");
    output("sd 1");
    std::string game = output("both");
    EXPECT_EQ(ply, 1000);
    EXPECT_EQ(undoFrames(), 1000);
    EXPECT_NE(game.find("game over: 1/2-1/2\n"), std::string::npos);
    // The limit binds the program only: the user may play on.
    setOutputMode(XBOARD_MODE);
    computeAttacks();
    generateMoves(0);
    int move = 0;
    for (int i = 0; i < moveTop && !move; i++)
        if (isLegalMove(MoveStack[i].move)) move = MoveStack[i].move;
    moveTop = 0;
    ASSERT_NE(move, 0);
    char text[5] = {(char)('a' + (moveFrom(move) >> 3)), (char)('1' + (moveFrom(move) & 7)),
                    (char)('a' + (moveTo(move) >> 3)), (char)('1' + (moveTo(move) & 7)), 0};
    EXPECT_EQ(output(text), "");
    EXPECT_EQ(ply, 1001);
    EXPECT_EQ(undoFrames(), 1001);
}

TEST_F(ReliabilityCapacity, FullMoveStackDropsMovesWithoutWritingPastIt) {
    setupFen(START_FEN);
    computeAttacks();
    moveTop = MOVE_STACK_SIZE - 5;
    generateMoves(0);
    EXPECT_EQ(moveTop, MOVE_STACK_SIZE);
    // With no room the parser finds no move, and touches nothing.
    Position before = here();
    int consumed = 0;
    EXPECT_EQ(parseMove("e4", &consumed), 0);
    EXPECT_EQ(moveTop, MOVE_STACK_SIZE);
    EXPECT_TRUE(here() == before);
    moveTop = 0;
}

} // namespace
