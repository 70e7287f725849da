// The root search: iterative deepening, thinking output, the time budget,
// draws by move number, the root move list and the "test" command.
#include <climits>

#include "driver/bench_positions.h"
#include "search_fixture.h"

using namespace searchtest;

namespace {

class SearchRoot : public SearchFixture {};

TEST_F(SearchRoot, AmpleBudgetPrintsOneLinePerIteration) {
    std::string out;
    int move = searchRestoring(START_FEN, 3, out);
    EXPECT_EQ(0, moveTop);
    std::vector<Thinking> lines = parseAllThinking(out);
    ASSERT_EQ(3u, lines.size()) << out;
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i + 1, lines[i].depth);
        EXPECT_LE(lines[i].moves.size(), (size_t)lines[i].depth);
        for (int m : replay(lines[i].moves)) EXPECT_NE(0, m);
        if (i > 0) {
            EXPECT_GT(lines[i].nodes, lines[i - 1].nodes);
        }
    }
    EXPECT_GE(lines[1].moves.size(), 2u);
    ASSERT_FALSE(lines[2].moves.empty());
    EXPECT_EQ(move, replay(lines[2].moves)[0]);
    EXPECT_EQ(nodeCount, lines[2].nodes);
    EXPECT_EQ(rootScore, lines[2].score);
    EXPECT_EQ(lastScore, rootScore);
    EXPECT_EQ(0, drawAdjudicated);
}

TEST_F(SearchRoot, SpentBudgetEndsAfterTheFirstIteration) {
    struct Case {
        int showRate;
        const char *shape;
    } cases[] = {
        {1, R"(^1 (-?\d+) \d+ (\d+) \nzarn \d+\.000 Nodes/sec\n$)"},
        {0, R"(^1 (-?\d+) \d+ (\d+) $)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.showRate);
        clearSearchTables();
        setPosition(START_FEN);
        show_nodes_per_sec = c.showRate;
        moveTime = 0;
        std::string out;
        int move = searchRestoring(6, out);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(out, m, std::regex(c.shape))) << "[" << out << "]";
        EXPECT_EQ(rootScore, std::stoi(m[1]));
        EXPECT_EQ(lastScore, rootScore);
        // A quiescence node per root move, none below (no captures yet), and
        // one more for each move re-searched after reaching the null window.
        EXPECT_GT(nodeCount, 20);
        EXPECT_LT(nodeCount, 40);
        EXPECT_EQ(nodeCount, std::stoi(m[2]));
        EXPECT_TRUE(isLegalMove(move));
    }
}

TEST_F(SearchRoot, FewerThanTwoLegalMovesEndWithoutOutput) {
    struct Case {
        const char *fen;
        const char *move; // nullptr: no move
    } cases[] = {
        {"1r5k/8/8/8/8/8/8/K6r w - -", "a1a2"},     // the only legal move
        {"R5k1/5ppp/8/8/8/8/8/6K1 b - -", nullptr}, // checkmated
        {"7k/5Q2/6K1/8/8/8/8/8 b - -", nullptr},    // stalemated
    };
    for (int budget : {DEPTH_ONLY, 0}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.fen << " budget " << budget);
            clearSearchTables();
            setPosition(c.fen);
            moveTime = budget;
            rootScore = 4242;
            std::string out;
            int move = searchRestoring(5, out);
            EXPECT_EQ("", out);
            EXPECT_EQ(c.move ? coordMove(c.move) : 0, move);
            EXPECT_EQ(4242, rootScore); // written only at a clock reading
        }
    }
}

TEST_F(SearchRoot, DepthLimitBelowOneReturnsNoMove) {
    for (int limit : {0, -3}) {
        setPosition(START_FEN);
        lastScore = rootScore = 4242;
        Snapshot before = snapshot();
        std::string out;
        EXPECT_EQ(0, searchRoot(limit, out));
        EXPECT_EQ("", out);
        EXPECT_EQ(0, nodeCount);
        EXPECT_EQ(4242, lastScore); // no iteration, no score
        EXPECT_EQ(4242, rootScore);
        expectRestored(before);
    }
}

TEST_F(SearchRoot, DrawOfferAndAdjudicationByMoveNumber) {
    const std::string offer =
        "I (zarn) think this game is going nowhere\nI (zarn) offer my opponent a draw\noffer draw\n";
    const std::string adjudication =
        "zarn adjudicates\ngame is a draw \nmove limit for draw reached\n1/2-1/2 {Draw forced by zarn.ini}\n";
    struct Case {
        int rootPly, budget, force, drawOn, limitOn;
        std::string tail; // after the numbers and the node rate
        bool returnsMove;
    } cases[] = {
        {318, 0, 600, 1, 1, offer, true},                 // move 160: offer, still a move
        {316, 0, 600, 1, 1, "", true},                    // move 159: nothing yet
        {398, 0, 200, 1, 1, offer + adjudication, false}, // move 200: declared drawn
        {398, 0, 200, 0, 1, adjudication, false},         // the declaration needs no draw_on
        {398, 0, 200, 1, 0, "", true},                    // both need drawmovelimit_on
        {398, 0, 200, 2, 1, adjudication, false},         // draw_on must be exactly 1
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "ply " << c.rootPly << " force " << c.force << " draw_on "
                                        << c.drawOn << " limit " << c.limitOn);
        clearSearchTables();
        setPosition(START_FEN, c.rootPly);
        moveTime = c.budget;
        drawforcethreshold = c.force;
        draw_on = c.drawOn;
        drawmovelimit_on = c.limitOn;
        drawAdjudicated = 7;
        std::string out;
        int move = searchRestoring(4, out);
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(^1 -?\d+ \d+ \d+ \nzarn \d+\.000 Nodes/sec\n)")))
            << out;
        EXPECT_EQ(c.tail, m.suffix().str());
        EXPECT_EQ(c.returnsMove, move != 0);
        EXPECT_EQ(c.returnsMove ? 0 : 1, drawAdjudicated);
    }
}

TEST_F(SearchRoot, DepthLimitedSearchNeverOffersOrDeclaresDraws) {
    setPosition(START_FEN, 398);
    drawforcethreshold = 200;
    std::string out;
    int move = searchRoot(2, out);
    EXPECT_NE(0, move);
    EXPECT_EQ(0, drawAdjudicated);
    std::vector<Thinking> lines = parseAllThinking(out);
    ASSERT_EQ(2u, lines.size()) << out;
}

TEST_F(SearchRoot, NodePriorityCompressesAndInvertsTheCount) {
    struct Case {
        uint32_t n;
        uint16_t priority;
    } cases[] = {
        {0, 65535},
        {1000, 65535 - 1000},
        {2047, 65535 - 2047},
        {2048, 65535 - (2048 + 1024)},
        {5000, 65535 - (4096 + 1250)},
        {4095, 65535 - (2048 + 2047)},
        {4096, 65535 - (4096 + 1024)},
        {0xFFFFFFFFu, (uint16_t) ~(21 * 2048 + 2047)},
    };
    for (const Case &c : cases) EXPECT_EQ(c.priority, nodePriority(c.n)) << c.n;
}

TEST_F(SearchRoot, SanOnWritesTheLineInAlgebraicNotation) {
    std::vector<std::string> lines[2];
    for (int san : {0, 1}) {
        clearSearchTables();
        setPosition(START_FEN);
        san_on = san;
        std::string out;
        searchRoot(3, out);
        std::vector<Thinking> thinking = parseAllThinking(out);
        ASSERT_EQ(3u, thinking.size());
        lines[san] = thinking[2].moves;
    }
    ASSERT_GE(lines[0].size(), 2u);
    static const std::regex coordinate("[a-h][1-8][a-h][1-8](=[QRBN])?");
    for (const std::string &word : lines[0]) EXPECT_TRUE(std::regex_match(word, coordinate)) << word;
    for (const std::string &word : lines[1]) EXPECT_FALSE(std::regex_match(word, coordinate)) << word;
    // Same search, same line, another notation.
    EXPECT_EQ(replay(lines[0]), replay(lines[1]));
}

// Every printed line is a line of play from the root: each move legal in
// the position the moves before it reach, in either notation, and the line
// of the last iteration starts with the move the search returns. The
// positions are the benchmark's and those of a few random games.
TEST_F(SearchRoot, PrintedLinesAreLinesOfPlay) {
    // A position: a benchmark FEN, or a random game of some length from the
    // start (its moves recorded as the game's).
    const int randomGames = 12;
    auto setUp = [](int k) {
        if (k < BENCH_POSITION_COUNT) return setPosition(BenchPositions[k]);
        setPosition(START_FEN);
        srand(k);
        for (int p = 0; p < 8 + 3 * (k - BENCH_POSITION_COUNT); p++) {
            std::vector<int> moves = legalMoves();
            if (moves.empty()) break;
            makeMove(moves[rand() % moves.size()]);
            KeyHistory[ply] = computeKey();
        }
        computeAttacks();
        preparePieceSquares();
    };
    int lines = 0, longest = 0;
    for (int k = 0; k < BENCH_POSITION_COUNT + randomGames; k++) {
        for (int san : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "position " << k << " san_on " << san);
            clearSearchTables();
            setUp(k);
            san_on = san;
            std::string out;
            int move = searchRoot(4, out);
            std::vector<Thinking> thinking = parseAllThinking(out);
            for (const Thinking &t : thinking) {
                std::vector<int> played = replay(t.moves);
                ASSERT_EQ(t.moves.size(), played.size());
                for (size_t i = 0; i < played.size(); i++) EXPECT_NE(0, played[i]) << t.moves[i];
                lines++;
                longest = std::max(longest, (int)t.moves.size());
            }
            if (!thinking.empty() && move) {
                std::vector<int> last = replay(thinking.back().moves);
                ASSERT_FALSE(last.empty());
                EXPECT_EQ(move, last[0]);
            }
        }
    }
    EXPECT_GT(lines, 200);
    EXPECT_GE(longest, 4); // the lines reach the depth of the search
}

TEST_F(SearchRoot, RootMoveRepeatingForTheThirdTimeScoresZeroFromIterationTwo) {
    // White without its queen: every move loses, except g1f3, which repeats
    // the position after 1.Nf3 for the third time.
    setPosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNB1KBNR w KQkq -");
    playMoves("g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8");
    std::string out;
    int move = searchRestoring(3, out);
    std::vector<Thinking> lines = parseAllThinking(out);
    ASSERT_EQ(3u, lines.size());
    EXPECT_LT(lines[0].score, -500); // iteration 1 scores the move by quiescence
    EXPECT_EQ(0, lines[1].score);
    EXPECT_EQ(0, lines[2].score);
    EXPECT_EQ(coordMove("g1f3"), move);
    EXPECT_EQ(0, lastScore);
}

TEST_F(SearchRoot, MatesAreFoundAtTheDepthTheyNeed) {
    struct Case {
        const char *fen;
        int depth, moves;  // the depth that finds the mate in that many moves
        const char *first; // the mating move when it is the only one
    } cases[] = {
        {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", 2, 1, "a1a8"},                                   // back rank
        {"r1bqkb1r/pppp1ppp/2n2n2/4p2Q/2B1P3/8/PPPP1PPP/RNB1K1NR w KQkq -", 2, 1, "h5f7"}, // scholar's
        {"r5k1/8/8/8/8/8/5PPP/6K1 b - -", 2, 1, "a8a1"}, // back rank, Black mates
        {"7k/8/8/8/8/8/1R6/R5K1 w - -", 4, 2, nullptr},  // 1.Rb7 (or Ra7) and 2.R8#
        // 1.Qg8+ Rxg8 2.Nf7#: the check extends the line, so depth 3 suffices.
        {"5r1k/6pp/7N/3Q4/8/8/8/6K1 w - -", 3, 2, "d5g8"},
        {"8/7k/8/8/8/8/8/RR4K1 w - -", 6, 3, nullptr}, // 1.Ra6 or 1.Rb6, then the ladder
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fen);
        clearSearchTables();
        setPosition(c.fen);
        std::string out;
        int move = searchRoot(c.depth, out);
        std::vector<Thinking> lines = parseAllThinking(out);
        ASSERT_EQ((size_t)c.depth, lines.size());
        const Thinking &last = lines.back();
        const int score = MATE_SCORE - (c.moves - 1);
        EXPECT_EQ(score, last.score) << out;
        EXPECT_EQ(score, lastScore);
        if (c.first) {
            EXPECT_EQ(coordMove(c.first), move);
        }
        EXPECT_TRUE(forcesMate(move, c.moves));
        ASSERT_FALSE(last.moves.empty());
        EXPECT_EQ(move, replay(last.moves)[0]);
        // A mate in one found at depth 2 prints the mating move alone.
        if (c.moves == 1) {
            EXPECT_EQ(1u, last.moves.size()) << out;
        }

        // One iteration less does not see the mate.
        clearSearchTables();
        setPosition(c.fen);
        searchRoot(c.depth - 1, out);
        EXPECT_LT(rootScore, MATE_SCORE - 999) << out;
    }
}

TEST_F(SearchRoot, TestCommandSearchesWithoutPlaying) {
    struct Case {
        const char *line;
        int maxDepth, lines;
    } cases[] = {
        {"test 3", 4, 3},
        {"test", 1, 2},   // 2 x maxDepth
        {"test x", 1, 2}, // no number after the word
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        clearSearchTables();
        setPosition(START_FEN);
        maxDepth = c.maxDepth;
        computerSide[0] = 0;
        computerSide[1] = 1;
        Snapshot before = snapshot();
        std::string out = captured(testCommand, c.line);
        expectRestored(before);
        EXPECT_EQ(0, computerSide[0]);
        EXPECT_EQ(1, computerSide[1]);
        std::vector<Thinking> lines = parseAllThinking(out);
        ASSERT_EQ((size_t)c.lines, lines.size()) << out;
        for (int i = 0; i < c.lines; i++) EXPECT_EQ(i + 1, lines[i].depth);
    }
    computerSide[1] = 0;
}

TEST_F(SearchRoot, TestCommandGivesTheBookUp) {
    // Book records still in the arena are cleared away before the search;
    // an arena that already is the table is kept.
    for (int records : {5, 0}) {
        SCOPED_TRACE(records);
        clearSearchTables();
        setPosition(START_FEN);
        bookSize = records;
        HashTable[12345] = {0xABCD, 0x0123, 77, 1, 9};
        captured(testCommand, "test 1"); // depth 1 stores nothing
        EXPECT_EQ(0, bookSize);
        EXPECT_EQ(records ? 0 : 0xABCD, HashTable[12345].lock);
        if (records) {
            size_t nonZero = 0;
            for (int i = 0; i < ARENA_BYTES; i++) nonZero += Arena[i] != 0;
            EXPECT_EQ(0u, nonZero);
        }
    }
}

} // namespace
