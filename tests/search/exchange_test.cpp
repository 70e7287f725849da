// The judgements of a move before it is made: the static exchange
// evaluation (whether a capture wins at least a threshold when both sides
// go on capturing on its square with their cheapest piece, each free to
// stop), and whether it gives check.
#include "search_fixture.h"

using namespace searchtest;

namespace {

// The exchange's value by a plain walk: the attackers found along the rays
// from the square on every step, the cheapest of the side to capture taken
// (the lowest square among equals), and the list of gains folded back from
// the last capture, each side keeping the better of capturing and stopping.
namespace reference {

constexpr int Value[13] = {0, 20000, 900, 500, 330, 320, 100, 20000, 900, 500, 330, 320, 100};
inline bool isWhitePiece(int piece) { return piece != EMPTY && piece <= WPAWN; }

uint64_t attackersOf(int to, uint64_t occupied) {
    uint64_t set = 0;
    int file = to >> 3, rank = to & 7;
    auto add = [&](int s, int a, int b) {
        if (Board[s] == a || Board[s] == b) set |= 1ULL << s;
    };
    if (rank > 0 && file > 0) add(to - 9, WPAWN, WPAWN);
    if (rank > 0 && file < 7) add(to + 7, WPAWN, WPAWN);
    if (rank < 7 && file > 0) add(to - 7, BPAWN, BPAWN);
    if (rank < 7 && file < 7) add(to + 9, BPAWN, BPAWN);
    for (int k = 0; k < KnightTargets.count[to]; k++) add(KnightTargets.square[to][k], WKNIGHT, BKNIGHT);
    for (int k = 0; k < KingTargets.count[to]; k++) add(KingTargets.square[to][k], WKING, BKING);
    for (int d = 0; d < 8; d++) {
        for (int s = to; NeighbourMask[s] & (1 << d);) {
            s += StepOffset[d];
            if (!(occupied & (1ULL << s))) continue;
            int piece = Board[s];
            bool queen = piece == WQUEEN || piece == BQUEEN;
            bool line = (d & 1) ? piece == WBISHOP || piece == BBISHOP : piece == WROOK || piece == BROOK;
            if (queen || line) set |= 1ULL << s;
            break;
        }
    }
    return set & occupied;
}

int exchange(int move) {
    int from = moveFrom(move), to = moveTo(move), mover = Board[from];
    bool pawn = isPawn(mover);
    if ((move & SPECIAL_FLAG) && !pawn) return 0;
    bool enPassant = (move & SPECIAL_FLAG) && pawn && ((from & 7) == 3 || (from & 7) == 4);
    uint64_t occupied = occupiedSquares() & ~(1ULL << from);
    if (enPassant) occupied &= ~(1ULL << ((to & ~7) | (from & 7)));
    int gain[34], depth = 0;
    gain[0] = enPassant ? Value[WPAWN] : Value[Board[to]];
    int onSquare = Value[mover];
    bool white = !isWhitePiece(mover);
    while (depth < 32) {
        int best = -1;
        for (uint64_t set = attackersOf(to, occupied); set; set &= set - 1) {
            int s = __builtin_ctzll(set);
            if (isWhitePiece(Board[s]) == white && (best < 0 || Value[Board[s]] < Value[Board[best]]))
                best = s;
        }
        if (best < 0) break;
        depth++;
        gain[depth] = onSquare - gain[depth - 1];
        occupied &= ~(1ULL << best);
        onSquare = Value[Board[best]];
        white = !white;
    }
    for (; depth > 0; depth--) gain[depth - 1] = -std::max(-gain[depth - 1], gain[depth]);
    return gain[0];
}

} // namespace reference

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
        EXPECT_EQ(c.value, reference::exchange(move));
        EXPECT_TRUE(seeAtLeast(move, c.value));
        EXPECT_FALSE(seeAtLeast(move, c.value + 1));
        expectRestored(before);
    }
}

// Over the positions of random games (and positions crowded with pieces on
// one square's lines), the threshold test agrees with the value of the
// plain walk for every move and every threshold around that value.
TEST_F(StaticExchange, ThresholdAgreesWithThePlainExchange) {
    const char *crowded[] = {
        "1k1r3q/1ppn3p/p4b2/4p3/8/P2N2P1/1PP1R1BP/2K1Q3 w - -",
        "2r1r1k1/pp1bqpp1/2np1n1p/8/2PNP3/1PN2Q2/P4PPP/2RR2K1 w - -",
        "3q3k/3r4/3r4/3n4/8/2N2B2/3R4/3RQ1K1 w - -",
        "4k3/2n1n3/1b3b2/3p4/2P1P3/1N3N2/1B3B2/3QK3 w - -",
        "4r1k1/5ppp/8/3pP3/8/8/5PPP/4R1K1 w - d6",
        "7k/3q4/8/3p4/2K5/8/8/3R4 w - -",
    };
    int judged = 0, losing = 0;
    auto judgeAll = [&]() {
        for (int move : legalMoves()) {
            int value = reference::exchange(move);
            for (int t : {value - 1, value, value + 1, value - 100, value + 100, 0, -330, 330}) {
                ASSERT_EQ(value >= t, seeAtLeast(move, t))
                    << moveFrom(move) << "-" << moveTo(move) << " at ply " << ply << " value " << value
                    << " threshold " << t;
            }
            judged++;
            losing += value < 0;
        }
    };
    for (const char *fen : crowded) {
        SCOPED_TRACE(fen);
        setPosition(fen);
        judgeAll();
    }
    for (int game = 0; game < 30; game++) {
        srand(game + 300);
        setPosition(START_FEN);
        for (int p = 0; p < 100; p++) {
            std::vector<int> moves = legalMoves();
            if (moves.empty()) break;
            judgeAll();
            makeMove(moves[rand() % moves.size()]);
            KeyHistory[ply] = computeKey();
            computeAttacks();
        }
    }
    EXPECT_GT(judged, 50000);
    EXPECT_GT(losing, 10000);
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
