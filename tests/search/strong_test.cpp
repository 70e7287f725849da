// The strong search: mates with their scores, draws by repetition, legal
// moves and lines of play in random games and its lasting table (the ways
// of stopping it are in stop_test.cpp, its clock in
// tests/driver/game_clock_test.cpp).
#include <algorithm>

#include "search_fixture.h"

using namespace searchtest;

namespace {

class StrongSearch : public StrongFixture {
  protected:
    static bool isLegal(int move) {
        std::vector<int> moves = legalMoves();
        return std::find(moves.begin(), moves.end(), move) != moves.end();
    }

    // Every printed line is a line of play from the root.
    static void expectLinesOfPlay(const std::vector<Thinking> &lines) {
        for (const Thinking &t : lines) {
            std::vector<int> played = replay(t.moves);
            ASSERT_EQ(t.moves.size(), played.size());
            for (size_t i = 0; i < played.size(); i++) EXPECT_NE(0, played[i]) << t.moves[i];
        }
    }
};

TEST_F(StrongSearch, MatesAreFoundWithTheScoresOfTheClassicScale) {
    struct Case {
        const char *fen;
        int moves;         // mate in that many moves; negative: mated
        const char *first; // the mating move when it is the only one
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", 1, "a1a8"},
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq -", 1, "h5f7"},
        {"r5k1/8/8/8/8/8/5PPP/6K1 b - -", 1, "a8a1"},
        {"7k/8/8/8/8/8/1R6/R5K1 w - -", 2, nullptr},
        {"5r1k/6pp/7N/3Q4/8/8/8/6K1 w - -", 2, "d5g8"},
        {"8/7k/8/8/8/8/8/RR4K1 w - -", 3, nullptr},
        {"7k/R7/8/8/8/p7/8/1R4K1 b - -", -1, nullptr},
        {"6k1/8/8/8/8/8/R7/1R4K1 b - -", -3, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fen);
        clearStrongTables();
        std::string out;
        int move = searchRestoring(c.fen, 12, out);
        std::vector<Thinking> lines = parseAllThinking(out);
        ASSERT_FALSE(lines.empty());
        int n = c.moves > 0 ? c.moves : -c.moves;
        int score = (c.moves > 0 ? 1 : -1) * (MATE_SCORE - (n - 1));
        EXPECT_EQ(score, lines.back().score) << out;
        EXPECT_EQ(score, lastScore);
        EXPECT_EQ(score, rootScore);
        if (c.first) {
            EXPECT_EQ(coordMove(c.first), move);
        }
        if (c.moves > 0) {
            EXPECT_TRUE(forcesMate(move, c.moves));
        }
        expectLinesOfPlay(lines);
        ASSERT_FALSE(lines.back().moves.empty());
        EXPECT_EQ(move, replay(lines.back().moves)[0]);
    }
}

TEST_F(StrongSearch, RepetitionSavesALostGame) {
    // White without its queen: g1f3 repeats the position after 1.Nf3.
    setPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq -");
    playMoves("g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8");
    std::string out;
    int move = searchRoot(6, out);
    EXPECT_EQ(coordMove("g1f3"), move);
    EXPECT_EQ(0, lastScore);
}

TEST_F(StrongSearch, NoMoveOrOneMove) {
    // Stalemate: no move and no output.
    setPosition("8/8/8/8/8/6k1/5q2/7K w - -");
    std::string out;
    EXPECT_EQ(0, searchRoot(6, out));
    EXPECT_EQ(END_NO_SEARCH, searchEnd);
    EXPECT_EQ("", out);
    // A single legal move is played after the first iteration, silently.
    setPosition("4k3/8/8/8/8/8/3r4/r3K3 w - -");
    EXPECT_EQ(coordMove("e1d2"), searchRoot(6, out));
    EXPECT_EQ(END_ONE_MOVE, searchEnd);
    EXPECT_EQ("", out);
    EXPECT_EQ(0, moveTop);
}

// Random games in which the strong search plays some of the moves: every
// move it returns is legal, every line it prints is a line of play, and the
// game is as it was after every search. Its table lasts from move to move.
TEST_F(StrongSearch, MovesAndLinesAreLegalInRandomGames) {
    int searches = 0;
    for (int game = 0; game < 10; game++) {
        SCOPED_TRACE(testing::Message() << "game " << game);
        srand(game + 1);
        clearStrongTables();
        setPosition(START_FEN);
        for (int p = 0; p < 90; p++) {
            std::vector<int> moves = legalMoves();
            if (moves.empty()) break;
            int move = moves[rand() % moves.size()];
            if (p % 3 == game % 3) {
                ageStrongTables();
                std::string out;
                move = searchRestoring(1 + p % 4, out);
                ASSERT_TRUE(isLegal(move)) << move << " at ply " << p;
                expectLinesOfPlay(parseAllThinking(out));
                searches++;
            }
            makeMove(move);
            KeyHistory[ply] = computeKey();
            computeAttacks();
        }
    }
    EXPECT_GT(searches, 200);
}

// Trees full of the moves that change more than two squares or the rights:
// castling on both sides, en passant, promotions with and without capture,
// a rook taken on its corner. The search keeps its table key from move to
// move; the debug and sanitizer builds check it against the full key at
// every node, and every build checks the move and the lines.
TEST_F(StrongSearch, SpecialMovesInTheTree) {
    for (const char *fen :
         {"r3k2r/pPp2ppp/8/3pP3/8/8/P1PP1PpP/R3K2R w KQkq d6",
          "r3k2r/pPp2ppp/8/8/3pP3/8/P1PP1PpP/R3K2R b KQkq e3", "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R w KQkq -"}) {
        SCOPED_TRACE(fen);
        clearStrongTables();
        std::string out;
        int move = searchRestoring(fen, 6, out);
        EXPECT_TRUE(isLegal(move));
        expectLinesOfPlay(parseAllThinking(out));
    }
}

// The table lasts from search to search: the same search again, from the
// aged table, takes fewer nodes; from an emptied one, as many. Both with
// one thread only: the timing of several shapes their trees (four threads
// on two cores took more nodes the second time in 5 of 30 runs).
TEST_F(StrongSearch, TableLastsFromSearchToSearch) {
    if (strongThreads() > 1) GTEST_SKIP() << "node counts of several threads depend on their timing";
    setPosition(BUSY_POSITION);
    std::string out;
    searchRoot(8, out);
    int first = nodeCount;
    ageStrongTables();
    setPosition(BUSY_POSITION);
    searchRoot(8, out);
    EXPECT_LT(nodeCount, first * 3 / 4);
    // An emptied table gives the same search again.
    clearStrongTables();
    setPosition(BUSY_POSITION);
    searchRoot(8, out);
    EXPECT_EQ(first, nodeCount);
}

} // namespace
