// The alpha-beta search below the root: table probes and stores, the table
// move, repetitions, the check extension, mate and stalemate scores, the
// in-tree draw offer and the guard against running out of stack space.
#include "search_fixture.h"

using namespace searchtest;

namespace {

class SearchAlphaBeta : public SearchFixture {
  protected:
    static HashEntry &rootSlot() { return HashTable[hashSlot(KeyHistory[ply])]; }
    static uint16_t rootLock() { return (uint16_t)(KeyHistory[ply] & 0xFFFF); }
};

int boundFor(int best, int alpha, int beta) { return (alpha < best ? 1 : 0) - (best < beta ? 1 : 0); }

TEST_F(SearchAlphaBeta, MatchingSlotNarrowsTheWindowAndCutsWhenItCloses) {
    struct Case {
        int bound, storedDepth, alpha, beta;
        bool cuts;
        int refAlpha, refBeta; // the window the node then searches with
    } cases[] = {
        {0, 2, -INF, INF, true, 0, 0}, // exact, whatever the window
        {0, 5, 100, 200, true, 0, 0},        {0, 2, -200, -100, true, 0, 0},
        {1, 2, -INF, 35, true, 0, 0},                                      // lower bound 35 at beta <= 35
        {1, 3, 0, 20, true, 0, 0},           {-1, 2, 35, INF, true, 0, 0}, // upper bound 35 at alpha >= 35
        {-1, 2, 50, 100, true, 0, 0},        {1, 2, -INF, INF, false, 35, INF},   // lower bound raises alpha
        {1, 2, 50, INF, false, 50, INF},     {-1, 2, -INF, INF, false, -INF, 35}, // upper bound lowers beta
        {0, 1, -INF, INF, false, -INF, INF}, // too shallow: no narrowing ...
        {0, 1, 100, 200, false, 100, 200},   // ... and no cut
    };
    const char *fen = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq -";
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "bound " << c.bound << " depth " << c.storedDepth << " window "
                                        << c.alpha << ".." << c.beta);
        int refScore = 0, refNodes = 0;
        if (!c.cuts) {
            clearSearchTables();
            setPosition(fen);
            ASSERT_NE(0, rootLock()); // an empty slot must not match
            classicMeter.nodes = 0;
            refScore = alphaBeta(2, c.refAlpha, c.refBeta);
            refNodes = classicMeter.nodes;
        }
        clearSearchTables();
        setPosition(fen);
        rootSlot() = {rootLock(), 0, 35, (int8_t)c.bound, (int8_t)c.storedDepth};
        HashEntry stored = rootSlot();
        Snapshot before = snapshot();
        genThreshold = 1;
        classicMeter.nodes = 0;
        int v = alphaBeta(2, c.alpha, c.beta);
        expectRestored(before);
        if (c.cuts) {
            EXPECT_EQ(35, v);
            EXPECT_EQ(0, classicMeter.nodes);
            EXPECT_EQ(1, genThreshold);                                // nothing generated
            EXPECT_EQ(0, memcmp(&stored, &rootSlot(), sizeof stored)); // nothing stored
        } else {
            EXPECT_EQ(refScore, v);
            EXPECT_EQ(refNodes, classicMeter.nodes);
            EXPECT_EQ(rootLock(), rootSlot().lock);
            EXPECT_EQ(v, rootSlot().score);
            EXPECT_EQ(2, rootSlot().depth);
            // The stored bound is judged against the window the node was called with.
            EXPECT_EQ(boundFor(v, c.alpha, c.beta), rootSlot().bound);
        }
    }
}

TEST_F(SearchAlphaBeta, SlotComesFromTheUpperHalfOfTheKeyOnly) {
    const uint32_t keys[] = {0, 0xFFFF, 0x10000, 0x12345678, 0x80000000u, 0xFFFF0000u, 0xFFFFFFFFu};
    for (uint32_t key : keys) {
        EXPECT_LT(hashSlot(key), (uint32_t)HASH_SLOTS) << key;
        EXPECT_EQ(hashSlot(key), hashSlot(key ^ 0xFFFF)) << key; // the lock half does not move it
    }
    EXPECT_EQ(0u, hashSlot(0xFFFF));
    EXPECT_EQ((uint32_t)HASH_SLOTS - 31, hashSlot(0xFFFFFFFFu)); // 65535 * 2000000 / 65536, rounded down
    EXPECT_NE(hashSlot(0x10000), hashSlot(0x20000));
}

TEST_F(SearchAlphaBeta, TableMoveIsTriedFirstEvenFromAShallowSlot) {
    // A window that any score reaches: the first legal move tried cuts off
    // and is the one stored.
    const int beta = -INF + 1;
    setPosition(START_FEN);
    classicMeter.nodes = 0;
    alphaBeta(1, -INF, beta);
    // Without a table move: equal priorities, the largest Move value first.
    EXPECT_EQ(coordMove("h2h4"), rootSlot().move);
    EXPECT_EQ(1, classicMeter.nodes);

    clearSearchTables();
    setPosition(START_FEN);
    const int a2a3 = coordMove("a2a3");
    rootSlot() = {rootLock(), (uint16_t)a2a3, 35, 0, 0};
    classicMeter.nodes = 0;
    alphaBeta(1, -INF, beta);
    EXPECT_EQ(a2a3, rootSlot().move);
    EXPECT_EQ(1, classicMeter.nodes);
    // The boost is taken off again; only the history update remains.
    EXPECT_EQ(1, HistoryTable[a2a3]);
    EXPECT_EQ(0, HistoryTable[0]);
}

TEST_F(SearchAlphaBeta, ThirdOccurrenceScoresZeroWithoutSearch) {
    struct Case {
        const char *history;
        int repeats;
    } cases[] = {
        {"g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", 1},           // g1f3 reaches a position seen twice
        {"g1f3 g8f6 f3g1 f6g8", 0},                               // seen once: searched
        {"g1f3 g8f6 f3g1 f6g8 e2e4 e7e5 g1f3 g8f6 f3g1 f6g8", 0}, // the pawn moves reset the scan
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.history);
        setPosition(START_FEN);
        playMoves(c.history);
        makeMove(coordMove("g1f3"));
        computeAttacks();
        int nodes = classicMeter.nodes;
        int repetition = -1;
        startPly = ply - 1;
        pvLength[1] = 5;
        int v = searchChild(1, -INF, INF, &repetition);
        // Every child starts with an empty line; a searched one (open window)
        // keeps its best move there, a repetition is not searched.
        EXPECT_EQ(c.repeats ? 0 : 1, pvLength[1]);
        EXPECT_EQ(c.repeats, repetition);
        EXPECT_EQ(computeKey(), KeyHistory[ply]);
        if (c.repeats) {
            EXPECT_EQ(0, v);
            EXPECT_EQ(nodes + 1, classicMeter.nodes);
        } else {
            EXPECT_GT(classicMeter.nodes, nodes + 1);
        }
        unmakeMove();
        clearSearchTables();
    }
}

TEST_F(SearchAlphaBeta, SideInCheckSearchesItsRepliesFullWidthAtDepthOne) {
    struct Case {
        const char *fen;
        bool inCheck;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/r3K3 w - -", true}, // the rook on a1 checks
        {"4k3/8/8/8/8/8/r7/4K3 w - -", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fen);
        clearSearchTables();
        setPosition(c.fen);
        alphaBeta(1, -INF, INF);
        // With the extension each reply is an alpha-beta node of depth 1 and
        // stores its slot; without it the replies go to quiescence, which
        // stores nothing.
        int base = moveTop, stored = 0, legal = 0;
        generateMoves(0);
        for (int i = base; i < moveTop; i++) {
            makeMove(MoveStack[i].move);
            computeAttacks();
            if (!moverLeftInCheck()) {
                legal++;
                uint32_t key = computeKey();
                const HashEntry &slot = HashTable[hashSlot(key)];
                if (slot.lock == (key & 0xFFFF) && slot.depth == 1) stored++;
            }
            unmakeMove();
            computeAttacks();
        }
        moveTop = base;
        ASSERT_GT(legal, 1);
        EXPECT_EQ(c.inCheck ? legal : 0, stored);
    }
}

TEST_F(SearchAlphaBeta, NoLegalMoveScoresMateOrStalemateAndStoresMoveZero) {
    struct Case {
        const char *fen;
        int score, alpha, beta;
    } cases[] = {
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - -", -MATE_SCORE, -INF, INF}, // back-rank mate
        {"7k/5Q2/6K1/8/8/8/8/8 b - -", 0, -10, 10},                // stalemate, exact
        {"7k/5Q2/6K1/8/8/8/8/8 b - -", 0, 5, 10},                  // at or below alpha
        {"7k/5Q2/6K1/8/8/8/8/8 b - -", 0, -10, -5},                // at or above beta
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fen << " " << c.alpha << ".." << c.beta);
        clearSearchTables();
        setPosition(c.fen);
        for (int depth = 1; depth <= 3; depth++) {
            HistoryTable[0] = 0;
            startPly = ply;
            pvLength[0] = 3;
            computeAttacks();
            classicMeter.nodes = 0;
            EXPECT_EQ(c.score, alphaBeta(depth, c.alpha, c.beta));
            EXPECT_EQ(0, classicMeter.nodes);
            EXPECT_EQ(0, pvLength[0]); // no move, no line
            EXPECT_EQ(depth * depth, HistoryTable[0]);
            const HashEntry &slot = rootSlot();
            EXPECT_EQ(rootLock(), slot.lock);
            EXPECT_EQ(0, slot.move);
            EXPECT_EQ(c.score, slot.score);
            EXPECT_EQ(depth, slot.depth);
            EXPECT_EQ(boundFor(c.score, c.alpha, c.beta), slot.bound);
            // A stored exact or matching bound now answers the next probe;
            // clear it so that each depth searches.
            rootSlot() = HashEntry{};
        }
    }
}

TEST_F(SearchAlphaBeta, MateScoresMoveOnePointTowardsZeroPerMove) {
    // The two-rook mate 1.Rb7 Kg8 2.Ra8#, node by node back from the mate.
    struct Case {
        const char *fen;
        int depth, score;
    } cases[] = {
        {"R5k1/1R6/8/8/8/8/8/6K1 b - -", 1, -MATE_SCORE},    // mated
        {"6k1/1R6/8/8/8/8/8/R5K1 w - -", 2, MATE_SCORE},     // mates with its next move
        {"7k/1R6/8/8/8/8/8/R5K1 b - -", 3, -MATE_SCORE + 1}, // its only move walks into it
        {"7k/8/8/8/8/8/1R6/R5K1 w - -", 4, MATE_SCORE - 1},  // mate in two
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fen);
        clearSearchTables();
        setPosition(c.fen);
        EXPECT_EQ(c.score, alphaBeta(c.depth, -INF, INF));
    }
}

TEST_F(SearchAlphaBeta, DrawOfferPrintsOnceAndReturnsZero) {
    setPosition(START_FEN);
    drawMoveCount = 170;
    HashEntry before = rootSlot();
    classicMeter.nodes = 0;
    testing::internal::CaptureStdout();
    int v = alphaBeta(3, -INF, INF);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, v);
    EXPECT_EQ("I (zarn) think this game is going nowhere\nI (zarn) offer my opponent a draw\noffer draw\n",
              out);
    EXPECT_EQ(130, drawMoveCount);
    EXPECT_EQ(0, classicMeter.nodes);
    EXPECT_EQ(0, memcmp(&before, &rootSlot(), sizeof before)); // nothing probed or stored

    // Below the threshold now: the next node searches and prints nothing.
    testing::internal::CaptureStdout();
    alphaBeta(2, -INF, INF);
    fflush(stdout);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_GT(classicMeter.nodes, 0);
    EXPECT_EQ(130, drawMoveCount);
}

TEST_F(SearchAlphaBeta, DrawOfferNeedsDrawOnAndTheThreshold) {
    struct Case {
        int drawOn, count;
    } cases[] = {{0, 170}, {1, 159}, {2, 170}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "draw_on " << c.drawOn << " count " << c.count);
        clearSearchTables();
        setPosition(START_FEN);
        draw_on = c.drawOn;
        drawMoveCount = c.count;
        testing::internal::CaptureStdout();
        alphaBeta(1, -INF, INF);
        fflush(stdout);
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        EXPECT_EQ(c.count, drawMoveCount);
    }
}

} // namespace
