#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"
#include "driver/driver.h"
#include "eval/eval.h"
#include "eval_test_util.h"
#include "search/search.h"

namespace {

std::string sourcePath(const char *name) { return std::string(ZARN_SOURCE_DIR) + "/" + name; }

std::string readBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string writeTemporary(const std::string &bytes) {
    char name[] = "/tmp/zarn-network-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    FILE *f = fdopen(fd, "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return name;
}

class Network : public testing::Test {
  protected:
    void SetUp() override {
        resetSettings();
        ASSERT_TRUE(loadNetwork(NETWORK_FILE)) << networkMessage();
    }
    void TearDown() override {
        setNetworkVectors(true);
        loadNetwork(NETWORK_FILE);
        resetSettings();
    }
    static void setUp(const char *fen) {
        ASSERT_TRUE(setupFen(fen)) << fen;
        computeAttacks();
    }
};

struct Expected {
    std::string fen;
    int quantised;
    double real;
};

// The positions the trainer wrote back with its scores: the quantised
// network's, computed with the engine's integer steps, and the float one's.
std::vector<Expected> trainerScores() {
    std::ifstream in(sourcePath("tests/eval/network_positions.txt"));
    std::vector<Expected> cases;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        size_t a = line.find(';'), b = line.find(';', a + 1);
        cases.push_back(
            {line.substr(0, a), std::stoi(line.substr(a + 1, b - a - 1)), std::stod(line.substr(b + 1))});
    }
    return cases;
}

// The quantisation moves a score by a few centipawns; the trainer checks its
// positions stay within this many of the float network.
constexpr double QUANTISATION_BOUND = 16;

TEST_F(Network, GivesTheTrainersScoresWithAndWithoutVectors) {
    std::vector<Expected> cases = trainerScores();
    ASSERT_GE(cases.size(), 10u);
    for (bool vectors : {true, false}) {
        setNetworkVectors(vectors);
        for (const Expected &e : cases) {
            setUp(e.fen.c_str());
            int score = networkEvaluate();
            EXPECT_EQ(score, e.quantised) << e.fen << (vectors ? " (vectors)" : " (plain)");
            EXPECT_NEAR(score, e.real, QUANTISATION_BOUND) << e.fen;
        }
    }
}

TEST_F(Network, IsColourSymmetric) {
    for (const Expected &e : trainerScores()) {
        setUp(e.fen.c_str());
        int score = networkEvaluate();
        evaltest::mirrorPosition();
        EXPECT_EQ(networkEvaluate(), score) << e.fen;
    }
}

// Castling both ways, en passant, promotions with and without a capture,
// captures and quiet moves: along the line, every legal move of every
// position and a null move after it are evaluated from the accumulators
// before them (the parent's, a sibling's), and each score is the one of
// accumulators built afresh; then the line is taken back the same way.
TEST_F(Network, IncrementalAccumulatorsEqualAFreshOne) {
    const char *line[] = {"d7d5",  "e5d6", "e8g8", "b7a8q", "f8a8", "e1c1", "a7a5", "d6d7", "g8f7",
                          "d7d8n", "a8d8", "d1d8", "h7h5",  "g2g4", "h5g4", "h2h4", "g4h3"};
    auto everyMove = [](const char *where) {
        int base = moveTop;
        generateMoves(0);
        int top = moveTop;
        for (int i = base; i < top; i++) {
            if (!makeLegalMove(MoveStack[i].move)) continue;
            EXPECT_EQ(networkEvaluate(), networkEvaluateAfresh()) << where;
            makeNullMove();
            EXPECT_EQ(networkEvaluate(), networkEvaluateAfresh()) << where;
            unmakeMove();
            unmakeMove();
        }
        moveTop = base;
        computeAttacks();
        EXPECT_EQ(networkEvaluate(), networkEvaluateAfresh()) << where;
    };
    for (bool vectors : {true, false}) {
        setNetworkVectors(vectors);
        setUp("r3k2r/pP1p2pp/8/4P3/8/8/P5PP/R3K2R b KQkq -");
        for (const char *text : line) {
            everyMove(text);
            int move = parseWholeMove(text);
            ASSERT_NE(move, 0) << text;
            ASSERT_TRUE(makeLegalMove(move)) << text;
        }
        for (int i = std::size(line) - 1; i >= 0; i--) {
            everyMove(line[i]);
            unmakeMove();
            computeAttacks();
        }
    }
}

// The strong search with the network: in the debug and sanitizer builds
// every node it evaluates checks its accumulators against a fresh one.
TEST_F(Network, UnderTheStrongSearch) {
    resetEngineState();
    ASSERT_TRUE(loadNetwork(NETWORK_FILE));
    strong_search_on = 1;
    strong_evaluation_kind = NETWORK_EVALUATION;
    for (int threads : {1, 3}) {
        setStrongThreads(threads);
        for (const char *fen : {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
                                "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", "8/1P6/8/8/8/8/6k1/K7 w - -"}) {
            setUp(fen);
            clearStrongTables();
            testing::internal::CaptureStdout();
            int move = strongRootSearch(depthAndBudget(6, UNLIMITED_BUDGET));
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(isLegalMove(move)) << fen;
        }
    }
    setStrongThreads(1);
    resetEngineState();
}

// A file that is not a network of this program is refused with a message
// naming what is wrong, and the strong search's evaluation is the
// hand-made one.
TEST_F(Network, RefusesBadFilesAndFallsBack) {
    std::string good = readBytes(sourcePath("data/zarn.net"));
    ASSERT_GT(good.size(), 1000u);
    std::string flipped = good;
    flipped[good.size() / 2] ^= 1;
    std::string otherSize = good;
    otherSize[12] ^= 1; // the hidden units' count
    std::string otherVersion = good;
    otherVersion[4] = 1;
    struct Case {
        std::string bytes;
        const char *said;
    } cases[] = {
        {good.substr(0, good.size() - 100), "truncated"},
        {good.substr(0, 20), "truncated"},
        {"", "not a ZARN network"},
        {readBytes(sourcePath("data/zarn.ini")), "not a ZARN network"},
        {flipped, "checksum"},
        {otherSize, "sizes"},
        {otherVersion, "has version 1, not 2"},
        {good + "x", "longer"},
    };
    setUp("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
    uint32_t key = computeKey();
    strong_evaluation_kind = 0;
    int handMade = strongEvaluate(key);
    strong_evaluation_kind = NETWORK_EVALUATION;
    ASSERT_NE(strongEvaluate(key), handMade);
    for (const Case &c : cases) {
        std::string path = writeTemporary(c.bytes);
        EXPECT_FALSE(loadNetwork(path.c_str()));
        EXPECT_NE(std::string(networkMessage()).find(c.said), std::string::npos) << networkMessage();
        EXPECT_NE(std::string(networkMessage()).find("the hand-made evaluation is used"), std::string::npos);
        EXPECT_EQ(strongEvaluate(key), handMade) << c.said;
        remove(path.c_str());
    }
    EXPECT_FALSE(loadNetwork("no-such-network.net"));
    EXPECT_NE(std::string(networkMessage()).find("no-such-network.net is missing"), std::string::npos);
    EXPECT_EQ(strongEvaluate(key), handMade);
}

// Each mode says a refusal in its own form.
TEST_F(Network, ProblemsAreSaidInTheModesForm) {
    struct Case {
        int mode;
        const char *said;
    } cases[] = {{CONSOLE_MODE, "it\n"}, {XBOARD_MODE, "# it\n"}, {UCI_MODE, "info string it\n"}};
    for (const Case &c : cases) {
        setOutputMode(c.mode);
        testing::internal::CaptureStdout();
        reportNetworkProblem("it");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.said);
    }
    setOutputMode(CONSOLE_MODE);
}

} // namespace
