// The quiescence search, the move-ordering comparison and the history update.
#include "search_fixture.h"

using namespace searchtest;

namespace {

class SearchQuiesce : public SearchFixture {};

// White: Ke1 Qd4; Black: Ke8 Ng7 Ra4. The queen can take the undefended rook
// (tried first: the more valuable victim) or the undefended knight; neither
// child has a capture of its own.
constexpr const char *TWO_CAPTURES = "4k3/6n1/8/8/r2Q4/8/8/4K3 w - -";

// The value of the position after the move for the side that made it, when
// that position has no quiescence moves (its stand-pat is its score).
int leafValueAfter(int move) {
    makeMove(move);
    computeAttacks();
    int v = -evaluate(computeKey());
    unmakeMove();
    computeAttacks();
    return v;
}

TEST_F(SearchQuiesce, PositionWithoutQuiescenceMovesReturnsItsEvaluation) {
    const char *positions[] = {
        "4k3/8/8/3p4/3P4/8/8/4K3 w - -", // blocked pawns
        "4k3/8/8/3p4/3P4/8/8/4K3 b - -",
        "8/8/4k3/8/8/3K4/8/8 w - -", // bare kings
    };
    for (const char *fen : positions) {
        SCOPED_TRACE(fen);
        setPosition(fen);
        uint32_t key = computeKey();
        int expected = evaluate(key);
        KeyHistory[ply] = 0;
        Snapshot before = snapshot();
        int nodes = classicMeter.nodes;
        EXPECT_EQ(expected, quiesce(-INF, INF));
        EXPECT_EQ(nodes + 1, classicMeter.nodes);
        EXPECT_EQ(key, KeyHistory[ply]);
        expectRestored(before);
    }
}

TEST_F(SearchQuiesce, StandPatAtBetaReturnsBeforeGeneratingMoves) {
    setPosition(TWO_CAPTURES);
    int standPat = evaluate(computeKey());
    Snapshot before = snapshot();
    MoveStack[moveTop] = {0x5555, 0x5555}; // a sentinel the generator would overwrite
    genThreshold = 0;
    int nodes = classicMeter.nodes;
    EXPECT_EQ(standPat, quiesce(standPat - 100, standPat));
    EXPECT_EQ(nodes + 1, classicMeter.nodes);
    EXPECT_EQ(0, genThreshold);
    EXPECT_EQ(0x5555, MoveStack[moveTop].move);
    expectRestored(before);

    // One point more and the captures are generated and searched.
    nodes = classicMeter.nodes;
    EXPECT_GT(quiesce(standPat - 100, standPat + 1), standPat);
    EXPECT_EQ(QUIESCENCE_GEN_THRESHOLD, genThreshold);
    EXPECT_GT(classicMeter.nodes, nodes + 1);
    expectRestored(before);
}

TEST_F(SearchQuiesce, FailSoftReturnsBestCaptureScoreBelowAlpha) {
    // White: Ke1 Nc3; Black: Ke8 Pd5. Nxd5 wins an undefended pawn and leaves
    // a position without quiescence moves.
    setPosition("4k3/8/8/3p4/8/2N5/8/4K3 w - -");
    int standPat = evaluate(computeKey());
    int capture = leafValueAfter(coordMove("c3d5"));
    ASSERT_GT(capture, standPat);
    Snapshot before = snapshot();
    struct Window {
        int alpha, beta;
    } windows[] = {{capture + 10, capture + 100}, {capture, capture + 1}, {-INF, INF}, {standPat - 5, INF}};
    for (const Window &w : windows) {
        SCOPED_TRACE(w.alpha);
        int nodes = classicMeter.nodes;
        // Above the stand-pat, at or below alpha: the capture's own score, not
        // alpha and not the stand-pat.
        EXPECT_EQ(capture, quiesce(w.alpha, w.beta));
        EXPECT_EQ(nodes + 2, classicMeter.nodes);
        expectRestored(before);
    }
}

TEST_F(SearchQuiesce, CutOffSkipsRemainingCapturesAndRestoresMoveStack) {
    setPosition(TWO_CAPTURES);
    int standPat = evaluate(computeKey());
    int takeRook = leafValueAfter(coordMove("d4a4"));
    int takeKnight = leafValueAfter(coordMove("d4g7"));
    ASSERT_GT(takeRook, takeKnight);
    ASSERT_GT(takeKnight, standPat);
    moveTop = 37; // a caller's frame below
    Snapshot before = snapshot();

    int nodes = classicMeter.nodes;
    EXPECT_EQ(takeRook, quiesce(-INF, standPat + 1)); // fail-soft above beta
    EXPECT_EQ(nodes + 2, classicMeter.nodes);         // the knight capture was not made
    expectRestored(before);

    nodes = classicMeter.nodes;
    EXPECT_EQ(takeRook, quiesce(-INF, INF));
    EXPECT_EQ(nodes + 3, classicMeter.nodes);
    expectRestored(before);
}

TEST_F(SearchQuiesce, QueenTakesOnlyUndefendedPawn) {
    struct Case {
        const char *fen;
        int nodes;
    } cases[] = {
        {"8/7k/4p3/3p4/3Q4/8/8/7K w - -", 1}, // d5 defended by e6: Qxd5 not tried
        {"8/7k/8/3p4/3Q4/8/8/7K w - -", 2},   // undefended: tried
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fen);
        setPosition(c.fen);
        int standPat = evaluate(computeKey());
        int expected = c.nodes == 1 ? standPat : std::max(standPat, leafValueAfter(coordMove("d4d5")));
        int nodes = classicMeter.nodes;
        EXPECT_EQ(expected, quiesce(-INF, INF));
        EXPECT_EQ(nodes + c.nodes, classicMeter.nodes);
    }
}

TEST_F(SearchQuiesce, IllegalCapturesDoNotCount) {
    // White: Ke1 Re2; Black: Kh8 Qe8 Ra2. The rook shields its king from the
    // queen, so Rxa2 would expose it; Rxe8 is legal.
    setPosition("4q2k/8/8/8/8/8/r3R3/4K3 w - -");
    int standPat = evaluate(computeKey());
    int nodes = classicMeter.nodes;
    int v = quiesce(-INF, INF);
    // Re2xa2 leaves the king in check and is taken back uncounted; Rxe8 is
    // the queen capture that does count.
    EXPECT_EQ(std::max(standPat, leafValueAfter(coordMove("e2e8"))), v);
    EXPECT_EQ(nodes + 2, classicMeter.nodes);
}

class SearchOrdering : public SearchFixture {};

TEST_F(SearchOrdering, CompareMovesByUnsignedPriorityThenSignedMove) {
    struct Case {
        MoveEntry a, b;
        int sign; // of compareMoves(a, b)
    } cases[] = {
        {{100, 5120}, {50, 5121}, -1},
        {{50, 5120}, {100, 5120}, -1},
        {{100, 5120}, {50, 5120}, 1},
        {{1, 0xC000}, {2, 0x7FFF}, 1},            // boosted priority compares as unsigned
        {{(int16_t)0x8001, 5120}, {1, 5120}, -1}, // moves compare as signed
        {{7, 5120}, {7, 5120}, 0},
    };
    for (const Case &c : cases) {
        int r = compareMoves(&c.a, &c.b);
        EXPECT_EQ(c.sign, (r > 0) - (r < 0))
            << c.a.move << "/" << c.a.priority << " vs " << c.b.move << "/" << c.b.priority;
    }
}

TEST_F(SearchOrdering, QuiescenceFrameIsConsumedCaptureThenKnightToQueenPromotions) {
    // White: Ka1 Nd1 Pa7; Black: Kh8 Pc3. Nxc3 (undefended pawn) and the four
    // a8 promotions reach the quiescence threshold.
    setPosition("7k/P7/8/8/8/2p5/8/K2N4 w - -");
    int base = moveTop;
    generateMoves(QUIESCENCE_GEN_THRESHOLD);
    sortFrame(base);
    ASSERT_EQ(base + 5, moveTop);
    const int a7a8 = coordMove("a7a8") | SPECIAL_FLAG;
    const int expected[] = {coordMove("d1c3"), a7a8 | 3 << 13, a7a8 | 2 << 13, a7a8 | 1 << 13, a7a8};
    for (int i = 0; i < 5; i++) EXPECT_EQ(expected[i], MoveStack[moveTop - 1 - i].move) << i;
    moveTop = base;
}

TEST_F(SearchOrdering, UpdateHistoryAddsSquareOfDepthAndAges) {
    struct Case {
        int move, depth;
        uint16_t before, other; // the entry's old value, every other entry's
        uint16_t after, otherAfter;
    } cases[] = {
        {coordMove("e2e4"), 4, 500, 200, 32, 12},          // 516 > 511: all shifted right by 4
        {coordMove("e2e4"), 3, 500, 200, 509, 200},        // stays at 511 or below
        {coordMove("e2e4"), 1, 511, 200, 32, 12},          // 512 ages
        {coordMove("g1f3") | 0x7000, 2, 10, 300, 14, 300}, // promotion and flag bits are dropped
        {0, 3, 100, 100, 109, 100},                        // a node without moves raises entry 0 only
        {0, 2, 510, 100, 32, 6},                           // ... unless that sets off the aging
        {0, 1, 65535, 7, 0, 7},                            // the sum is kept to 16 bits
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.move << " depth " << c.depth << " from " << c.before);
        int index = c.move & 0xFFF;
        for (uint16_t &entry : HistoryTable) entry = c.other;
        HistoryTable[index] = c.before;
        updateHistory(c.move, c.depth);
        EXPECT_EQ(c.after, HistoryTable[index]);
        int changed = 0;
        for (int i = 0; i < 4096; i++)
            if (i != index && HistoryTable[i] != c.otherAfter) changed++;
        EXPECT_EQ(0, changed);
    }
}

} // namespace
