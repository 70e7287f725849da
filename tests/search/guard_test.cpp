// The guard that stops the search from descending when the move stack, the
// undo log or the key history is nearly used up, and its absence of effect
// when they are not.
#include "search_fixture.h"

using namespace searchtest;

namespace {

class SearchGuard : public SearchFixture {};

// Captures for both sides and plenty of quiet moves.
constexpr const char *BUSY = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";
constexpr const char *CAPTURES = "4k3/6n1/8/8/r2Q4/8/8/4K3 w - -";

struct Limits {
    const char *what;
    int moveTop, rootPly, undoTop;
};

void applyLimits(const char *fen, const Limits &l) {
    setupFen(fen);
    if (l.rootPly >= 0) {
        ply = l.rootPly;
        Board[IRREVERSIBLE_PLY] = (uint8_t)l.rootPly;
        KeyHistory[ply] = computeKey();
    }
    computeAttacks();
    preparePieceSquares();
    moveTop = l.moveTop; // a caller's frame below, of any content
    undoTop = l.undoTop;
}

TEST_F(SearchGuard, NoRoomLeftReturnsTheStaticScoreWithoutMoves) {
    const Limits cases[] = {
        {"move stack", MOVE_STACK_SIZE - SEARCH_RESERVE + 1, -1, 0},
        {"full move stack", MOVE_STACK_SIZE, -1, 0},
        {"key history", 0, KEY_HISTORY_SIZE - 4, 0},
        {"undo log", 0, -1, UNDO_LOG_SIZE - 4 * UNDO_FRAME_MAX},
    };
    for (const Limits &l : cases) {
        for (const char *fen : {CAPTURES, BUSY}) {
            SCOPED_TRACE(testing::Message() << l.what << " " << fen);
            clearSearchTables();
            applyLimits(fen, l);
            int expected = evaluate(computeKey());
            Snapshot before = snapshot();

            genThreshold = 1;
            classicMeter.nodes = 0;
            EXPECT_EQ(expected, quiesce(-INF, INF));
            EXPECT_EQ(1, classicMeter.nodes);
            EXPECT_EQ(1, genThreshold);
            expectRestored(before);

            classicMeter.nodes = 0;
            EXPECT_EQ(expected, alphaBeta(3, -INF, INF));
            EXPECT_EQ(0, classicMeter.nodes);
            EXPECT_EQ(1, genThreshold);
            EXPECT_EQ(0, HashTable[hashSlot(KeyHistory[ply])].lock);
            expectRestored(before);

            std::string out;
            EXPECT_EQ(0, searchRoot(3, out));
            EXPECT_EQ("", out);
            expectRestored(before);
        }
    }
    moveTop = 0;
    undoTop = 0;
}

TEST_F(SearchGuard, SearchesNearTheLimitsStayInBounds) {
    // Deep enough that the children run into the guard on the way down.
    const Limits cases[] = {
        {"move stack", MOVE_STACK_SIZE - SEARCH_RESERVE - 40, -1, 0},
        {"key history", 0, KEY_HISTORY_SIZE - 8, 0},
        {"undo log", 0, -1, UNDO_LOG_SIZE - 4 * UNDO_FRAME_MAX - 3 * UNDO_FRAME_MAX},
    };
    for (const Limits &l : cases) {
        SCOPED_TRACE(l.what);
        clearSearchTables();
        applyLimits(BUSY, l);
        Snapshot before = snapshot();
        classicMeter.nodes = 0;
        int v = alphaBeta(4, -INF, INF);
        EXPECT_GT(classicMeter.nodes, 1);
        EXPECT_GT(v, -INF);
        EXPECT_LT(v, INF);
        expectRestored(before);
    }
    moveTop = 0;
    undoTop = 0;
}

TEST_F(SearchGuard, FramesBelowTheLimitChangeNothing) {
    struct Result {
        int quiesceScore, quiesceNodes, score, nodes;
        uint16_t move;
    };
    auto run = [](int frameBase) {
        clearSearchTables();
        setPosition(BUSY);
        moveTop = frameBase;
        Result r;
        classicMeter.nodes = 0;
        r.quiesceScore = quiesce(-INF, INF);
        r.quiesceNodes = classicMeter.nodes;
        classicMeter.nodes = 0;
        r.score = alphaBeta(4, -INF, INF);
        r.nodes = classicMeter.nodes;
        r.move = HashTable[hashSlot(KeyHistory[ply])].move;
        EXPECT_EQ(frameBase, moveTop);
        moveTop = 0;
        return r;
    };
    Result bottom = run(0);
    EXPECT_GT(bottom.quiesceNodes, 1);
    EXPECT_GT(bottom.nodes, 100);
    for (int frameBase : {3000, MOVE_STACK_SIZE - SEARCH_RESERVE - 500}) {
        SCOPED_TRACE(frameBase);
        Result raised = run(frameBase);
        EXPECT_EQ(bottom.quiesceScore, raised.quiesceScore);
        EXPECT_EQ(bottom.quiesceNodes, raised.quiesceNodes);
        EXPECT_EQ(bottom.score, raised.score);
        EXPECT_EQ(bottom.nodes, raised.nodes);
        EXPECT_EQ(bottom.move, raised.move);
    }

    // Exactly at the limit the node still generates and searches its moves.
    clearSearchTables();
    setPosition(CAPTURES);
    moveTop = MOVE_STACK_SIZE - SEARCH_RESERVE;
    genThreshold = 1;
    classicMeter.nodes = 0;
    quiesce(-INF, INF);
    EXPECT_EQ(QUIESCENCE_GEN_THRESHOLD, genThreshold);
    EXPECT_GT(classicMeter.nodes, 1);
    moveTop = 0;
}

} // namespace
