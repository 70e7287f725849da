// The strong search's staged moves: every legal move of a node comes
// exactly once whatever the table move, killers and counter move say
// (moves of other positions among them), in the order of the stages; the
// quiescence search's node gets the captures that do not lose material.
#include <algorithm>
#include <memory>

#include "search/strong_order.h"
#include "search_fixture.h"

using namespace searchtest;

namespace {

class MovePicking : public SearchFixture {
  protected:
    void SetUp() override {
        SearchFixture::SetUp();
        context = std::make_unique<StrongContext>();
        clearOrdering(*context);
    }

    static int move(const char *text) {
        int consumed;
        return parseMove(text, &consumed);
    }

    // The picker's moves in their order; the frame is given back after.
    std::vector<int> picked(int tableMove, int height, int previous, bool quiescence) {
        int base = moveTop;
        NodeSets sets;
        computeNodeSets(sets);
        MovePicker p;
        startMoves(p, *context, sets, tableMove, height, previous, quiescence);
        std::vector<int> moves;
        for (int m; (m = nextMove(p, *context)) && moves.size() < 400;) moves.push_back(m);
        moveTop = base;
        return moves;
    }

    static std::vector<int> pseudoLegalMoves() {
        int base = moveTop;
        generateMoves(0);
        std::vector<int> moves;
        for (int i = base; i < moveTop; i++) moves.push_back(MoveStack[i].move & 0xFFFF);
        moveTop = base;
        return moves;
    }

    static bool contains(const std::vector<int> &moves, int m) {
        return std::find(moves.begin(), moves.end(), m) != moves.end();
    }

    // Each move once, each a move of the position, and every legal move
    // among them.
    static void expectEveryLegalMoveOnce(const std::vector<int> &moves) {
        std::vector<int> sorted = moves;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted.end(), std::adjacent_find(sorted.begin(), sorted.end())) << "a move came twice";
        std::vector<int> pseudo = pseudoLegalMoves();
        for (int m : moves) EXPECT_TRUE(contains(pseudo, m)) << "not a move here: " << m;
        for (int m : legalMoves()) EXPECT_TRUE(contains(moves, m)) << "missing: " << m;
    }

    std::unique_ptr<StrongContext> context;
};

// Captures, en passant, promotions with and without a capture, castling
// both ways, pins, a single and a double check, a king in check with few
// moves.
const char *const Positions[] = {
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "4k3/8/8/2pP4/8/8/8/4K3 w - c6",
    "4k3/8/8/8/1b6/8/3P4/4K2R w K -",   // a pinned pawn, castling
    "4k3/8/8/8/8/5n2/8/R3K2R w KQ -",   // check by a knight
    "4k3/8/8/8/1b6/8/8/r3K3 w - -",     // a double check
    "3qk3/8/8/8/8/8/3r4/4K3 w - -",     // the king must take or step away
    "1n2k3/P7/8/8/8/8/6p1/4K2R b K -",  // promotions with and without a capture
    "3qk3/8/8/3p4/8/2N1N3/8/4K3 w - -", // a guarded pawn the knights win
};

TEST_F(MovePicking, EveryLegalMoveComesOnceWhateverTheHintsSay) {
    for (const char *fen : Positions) {
        SCOPED_TRACE(fen);
        setPosition(fen);
        std::vector<int> legal = legalMoves();
        ASSERT_FALSE(legal.empty());
        std::vector<int> pseudo = pseudoLegalMoves();
        int capture = 0, quiet = 0;
        for (int m : legal) {
            if (isCapture(m) && !capture) capture = m;
            if (!isCapture(m) && !isPromotion(m)) quiet = m;
        }
        // A move of no piece of the side to move, and one that no piece of
        // this position can make (a rook's move for a bishop's square).
        int foreign = 0;
        for (int from = 0; from < 64 && !foreign; from++)
            if (Board[from] == EMPTY) foreign = from * 64 + (from + 1) % 64;
        int tables[] = {0, quiet, capture, foreign, legal.back()};
        for (int tableMove : tables) {
            SCOPED_TRACE(testing::Message() << "table move " << tableMove);
            // Killers: one quiet move of this position, one of no piece
            // here; the counter move a capture (or the table move itself).
            const int height = 5;
            context->killers[height][0] = (uint16_t)foreign;
            context->killers[height][1] = (uint16_t)quiet;
            int previous = 0x123;
            context->counterMove[previous] = (uint16_t)(capture ? capture : tableMove);
            Snapshot before = snapshot();
            std::vector<int> moves = picked(tableMove, height, previous, false);
            expectRestored(before);
            expectEveryLegalMoveOnce(moves);
            EXPECT_FALSE(contains(moves, foreign));
            if (tableMove && contains(pseudo, tableMove)) {
                ASSERT_FALSE(moves.empty());
                EXPECT_EQ(tableMove, moves[0]);
            }
        }
    }
}

// Over the positions of random games, with the hints of the position
// before (its moves as table move, killers and counter move).
TEST_F(MovePicking, EveryLegalMoveComesOnceInRandomGames) {
    int checks = 0;
    for (int game = 0; game < 20; game++) {
        srand(game + 500);
        setPosition(START_FEN);
        std::vector<int> before;
        for (int p = 0; p < 80; p++) {
            std::vector<int> legal = legalMoves();
            if (legal.empty()) break;
            checks += sideToMoveInCheck();
            auto hint = [&](int k) { return before.empty() ? 0 : before[(p + k) % before.size()]; };
            context->killers[4][0] = (uint16_t)hint(1);
            context->killers[4][1] = (uint16_t)hint(2);
            context->counterMove[7] = (uint16_t)hint(3);
            for (int tableMove : {0, hint(0), legal[p % legal.size()]}) {
                SCOPED_TRACE(testing::Message() << "game " << game << " ply " << p << " table " << tableMove);
                expectEveryLegalMoveOnce(picked(tableMove, 4, 7, false));
                if (HasFailure()) return;
            }
            before = legal;
            makeMove(legal[rand() % legal.size()]);
            KeyHistory[ply] = computeKey();
            computeAttacks();
        }
    }
    EXPECT_GT(checks, 20);
}

// Out of check: the table move, the captures that win material and the
// queen promotion (the larger gain first), the killer, the counter move,
// the other quiet moves by history, the losing captures (the larger gain
// first), the underpromotions.
TEST_F(MovePicking, StagesComeInTheirOrder) {
    setPosition("3r2k1/1P3ppp/8/3p4/2q5/5B2/1N3PPP/3R2K1 w - -");
    int previous = 0x456;
    const int height = 3;
    context->killers[height][0] = (uint16_t)move("g2g3");
    context->counterMove[previous] = (uint16_t)move("h2h4");
    context->history[sideToMove()][move("g1h1") & 0xFFF] = 500;
    std::vector<int> moves = picked(move("d1d2"), height, previous, false);
    expectEveryLegalMoveOnce(moves);
    ASSERT_GE(moves.size(), 12u);
    std::vector<int> first(moves.begin(), moves.begin() + 6);
    std::vector<int> expected = {move("d1d2"), move("b2c4"), move("b7b8q"),
                                 move("g2g3"), move("h2h4"), move("g1h1")};
    EXPECT_EQ(expected, first);
    size_t n = moves.size();
    EXPECT_EQ(move("f3d5"), moves[n - 5]); // a bishop for a pawn
    EXPECT_EQ(move("d1d5"), moves[n - 4]); // a rook for a pawn
    std::vector<int> last(moves.end() - 3, moves.end()),
        under = {move("b7b8r"), move("b7b8b"), move("b7b8n")};
    std::sort(last.begin(), last.end());
    std::sort(under.begin(), under.end());
    EXPECT_EQ(under, last);
}

TEST_F(MovePicking, QuiescenceNodesTakeCapturesThatHoldMaterial) {
    for (const char *fen : Positions) {
        SCOPED_TRACE(fen);
        setPosition(fen);
        std::vector<int> moves = picked(0, 2, 0, true);
        if (sideToMoveInCheck()) {
            expectEveryLegalMoveOnce(moves);
            continue;
        }
        // Of the legal moves (a king's capture of a defended piece is not
        // judged by the exchange, since it is illegal): the queen
        // promotions and the captures that hold material, but for those of
        // a cheaper piece on a square the enemy attacks, which the
        // quiescence search leaves out whatever the exchange.
        NodeSets sets;
        computeNodeSets(sets);
        std::vector<int> expected, legalPicked, pseudo = pseudoLegalMoves(), legal = legalMoves();
        for (int m : legal) {
            bool queening = isPromotion(m) && promotionIndex(m) == 0;
            if (queening || (isCapture(m) && !isPromotion(m) && seeAtLeast(m, 0) &&
                             !cheapVictimGuarded(m, sets.enemyAttacks)))
                expected.push_back(m);
        }
        for (int m : moves) {
            EXPECT_TRUE(contains(pseudo, m)) << "not a move here: " << m;
            if (contains(legal, m)) legalPicked.push_back(m);
        }
        std::sort(legalPicked.begin(), legalPicked.end());
        EXPECT_EQ(legalPicked.end(), std::adjacent_find(legalPicked.begin(), legalPicked.end()));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, legalPicked);
        // A table move is taken when it is one of these, first; a quiet one
        // is not taken.
        for (int m : legal) {
            std::vector<int> withTable = picked(m, 2, 0, true);
            if (contains(expected, m)) {
                ASSERT_FALSE(withTable.empty());
                EXPECT_EQ(m, withTable[0]);
                EXPECT_EQ(moves.size(), withTable.size());
            } else if (!isCapture(m) && !isPromotion(m)) {
                EXPECT_FALSE(contains(withTable, m));
            }
        }
    }
}

} // namespace
