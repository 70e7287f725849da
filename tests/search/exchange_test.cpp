// The judgements of a move before it is made: the static exchange
// evaluation (what a capture wins when both sides go on capturing on its
// square with their cheapest piece, each free to stop), and whether it
// gives check.
#include "search_fixture.h"

using namespace searchtest;

namespace {

class StaticExchange : public SearchFixture {};

TEST_F(StaticExchange, WinsAndLossesOfTheExchangeOnTheSquare) {
    struct Case {
        const char *fen, *move;
        int value;
    } cases[] = {
        {"4k3/8/8/3p4/4P3/8/8/4K3 w - -", "e4d5", 100},           // an undefended pawn
        {"4k3/8/4p3/3p4/4P3/8/8/4K3 w - -", "e4d5", 0},           // pawn for pawn
        {"4k3/8/4p3/3p4/8/2N5/8/4K3 w - -", "c3d5", -220},        // a knight for a pawn
        {"4k3/8/4p3/3p4/8/8/8/3QK3 w - -", "d1d5", -800},         // the queen for a pawn
        {"4k3/8/4p3/3p4/8/2N5/8/3QK3 w - -", "d1d5", -700},       // two pawns for the queen
        {"3rk3/8/8/3n4/8/8/3R4/3RK3 w - -", "d2d5", 320},         // the rook behind wins the exchange
        {"3rk3/3r4/8/3n4/8/8/3R4/3RK3 w - -", "d2d5", 320 - 500}, // two rooks defend: White stops
        {"4k3/8/2b5/3p4/8/5B2/6Q1/4K3 w - -", "f3d5", 100},       // the queen behind the bishop
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5d6", 100},           // en passant
        {"4k3/8/8/8/8/8/2p5/3K4 w - -", "d1c2", 100},             // the king takes a free pawn
        {"8/8/4k3/3p4/8/8/8/3RK3 w - -", "d1d5", -400},           // the king recaptures
        {"8/8/4k3/3p4/8/5B2/8/3RK3 w - -", "d1d5", 100},          // not onto a square the bishop sees
        {"4k3/8/8/3q4/8/8/8/3RK3 w - -", "d1d5", 900},            // a free queen
        {"4k3/8/8/3p4/8/8/8/3RK3 w - -", "d1d2", 0},              // a quiet move to a safe square
        {"4k3/8/4p3/8/8/8/8/3RK3 w - -", "d1d5", -500},           // a quiet move into a pawn's capture
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fen << " " << c.move);
        setPosition(c.fen);
        int consumed;
        int move = parseMove(c.move, &consumed);
        ASSERT_NE(0, move);
        Snapshot before = snapshot();
        EXPECT_EQ(c.value, staticExchange(move));
        expectRestored(before);
    }
}

TEST_F(StaticExchange, ChecksByThePieceAndUncovered) {
    struct Case {
        const char *fen, *move;
        bool check;
    } cases[] = {
        {"4k3/8/8/8/4N3/8/8/4R1K1 w - -", "e4c5", true}, // the knight uncovers the rook
        {"7k/8/8/8/8/2P5/1B6/6K1 w - -", "c3c4", true},  // the pawn uncovers the bishop
        {"4k3/8/8/8/8/8/8/R5K1 w - -", "a1a8", true},    // the rook itself
        {"4k3/8/8/8/8/8/8/R5K1 w - -", "a1a7", false},
        {"4k3/8/8/8/4N3/8/8/4K2R w - -", "e4c5", false}, // the king stands behind the knight
        {"4k3/8/8/3P4/8/8/8/4K3 w - -", "d5d6", false},
        {"4k3/8/3P4/8/8/8/8/4K3 w - -", "d6d7", true},  // a pawn's check
        {"4k3/8/8/8/8/8/3P4/4K3 w - -", "d2d4", false}, // a double step
        {"8/8/8/8/4k3/8/3P4/4K3 w - -", "d2d3", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.fen << " " << c.move);
        setPosition(c.fen);
        int king = enemyInfo->kingSquare, consumed;
        int move = parseMove(c.move, &consumed);
        ASSERT_NE(0, move);
        EXPECT_EQ(c.check, givesCheck(move, king));
    }
}

// Over the positions of random games, every move that checks is seen to
// check, and an ordinary move (no castling, en passant or promotion) is
// judged exactly.
TEST_F(StaticExchange, CheckTestAgreesWithTheMoveMade) {
    int checks = 0;
    for (int game = 0; game < 40; game++) {
        srand(game + 100);
        setPosition(START_FEN);
        for (int p = 0; p < 120; p++) {
            std::vector<int> moves = legalMoves();
            if (moves.empty()) break;
            int king = enemyInfo->kingSquare;
            for (int move : moves) {
                bool predicted = givesCheck(move, king);
                Snapshot before = snapshot();
                makeMove(move);
                computeAttacks();
                bool checked = sideToMoveInCheck();
                unmakeMove();
                computeAttacks();
                expectRestored(before);
                checks += checked;
                if (checked) {
                    EXPECT_TRUE(predicted) << moveFrom(move) << "-" << moveTo(move) << " at ply " << ply;
                }
                if (!(move & SPECIAL_FLAG)) {
                    EXPECT_EQ(checked, predicted)
                        << moveFrom(move) << "-" << moveTo(move) << " at ply " << ply;
                }
            }
            makeMove(moves[rand() % moves.size()]);
            KeyHistory[ply] = computeKey();
            computeAttacks();
        }
    }
    EXPECT_GT(checks, 500);
}

} // namespace
