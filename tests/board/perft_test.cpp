// Leaf counts of the legal move tree against the published perft numbers,
// in-process and through the zarn-perft tool's divide mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "board/board.h"
#include "board_test_util.h"

namespace {

using namespace boardtest;

class BoardPerft : public testing::Test {};

unsigned long long perftFrom(const char *fen, int depth) {
    setupFen(fen);
    computeAttacks();
    return perft(depth);
}

struct PerftCase {
    const char *name, *fen;
    int depth;
    unsigned long long nodes;
};

const PerftCase Published[] = {
    {"start", START_FEN, 1, 20},
    {"start", START_FEN, 2, 400},
    {"start", START_FEN, 3, 8902},
    {"start", START_FEN, 4, 197281},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 1, 48},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 2, 2039},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3, 97862},
    {"position 3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 1, 14},
    {"position 3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 2, 191},
    {"position 3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 3, 2812},
    {"position 3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 4, 43238},
    {"position 4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 1, 6},
    {"position 4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 2, 264},
    {"position 4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 3, 9467},
    {"position 4 mirrored", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 3, 9467},
    {"position 4 mirrored", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1", 4, 422333},
    {"position 5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 1, 44},
    {"position 5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 2, 1486},
    {"position 5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", 3, 62379},
    {"position 6", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 1, 46},
    {"position 6", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 2, 2079},
    {"position 6", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 3, 89890},
    {"en passant pinned on the rank", "3k4/3p4/8/K1P4r/8/8/8/8 b - - 0 1", 6, 1134888},
    {"en passant pinned on the diagonal", "8/8/4k3/8/2p5/8/B2P2K1/8 w - - 0 1", 6, 1015133},
    {"en passant gives check", "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1", 6, 1440467},
    {"discovered check", "8/8/1P2K3/8/2n5/1q6/8/5k2 b - - 0 1", 5, 1004658},
    {"king-side castling", "4k3/8/8/8/8/8/8/4K2R w K - 0 1", 5, 133987},
    {"queen-side castling", "4k3/8/8/8/8/8/8/R3K3 w Q - 0 1", 5, 145232},
    {"black king-side castling", "4k2r/8/8/8/8/8/8/4K3 w k - 0 1", 5, 47635},
    {"black queen-side castling", "r3k3/8/8/8/8/8/8/4K3 w q - 0 1", 5, 52710},
    {"castling through and out of check", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", 4, 314346},
    {"promotions with capture", "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1", 4, 182838},
    {"promotions", "8/PPPk4/8/8/8/8/4Kppp/8 w - - 0 1", 4, 79355},
    {"promotion gives check", "4k3/1P6/8/8/8/8/K7/8 w - - 0 1", 6, 217342},
    {"under-promotion gives check", "8/P1k5/K7/8/8/8/8/8 w - - 0 1", 6, 92683},
    {"self stalemate", "K1k5/8/P7/8/8/8/8/8 w - - 0 1", 6, 2217},
    {"stalemate and checkmate", "8/8/2k5/5q2/5n2/8/5K2/8 b - - 0 1", 4, 23527},
    {"knights", "K7/8/2n5/1n6/8/8/8/k6N w - - 0 1", 5, 38348},
};

TEST_F(BoardPerft, PublishedCounts) {
    for (const PerftCase &c : Published) {
        EXPECT_EQ(perftFrom(c.fen, c.depth), c.nodes) << c.name << " depth " << c.depth;
        EXPECT_EQ(moveTop, 0) << c.name;
        EXPECT_EQ(undoTop, 0) << c.name;
    }
}

// The same tree walked with the set-based generator, each move tested with
// isLegal before it is made (evasions come legal already, and are tested
// too: a king left in check would be an evasion isLegal refuses).
unsigned long long perftBySets(int depth) {
    NodeSets n;
    computeNodeSets(n);
    int base = moveTop;
    if (n.checkers) {
        generateEvasions(n);
    } else {
        generateNoisy(n);
        generateQuiets(n);
    }
    unsigned long long nodes = 0;
    for (int i = base; i < moveTop; i++) {
        int move = MoveStack[i].move & 0xFFFF;
        if (!isLegal(move, n)) continue;
        if (depth <= 1) {
            nodes++;
            continue;
        }
        makeMove(move);
        nodes += perftBySets(depth - 1);
        unmakeMove();
    }
    moveTop = base;
    return nodes;
}

TEST_F(BoardPerft, PublishedCountsBySets) {
    for (const PerftCase &c : Published) {
        setupFen(c.fen);
        EXPECT_EQ(perftBySets(c.depth), c.nodes) << c.name << " depth " << c.depth;
        EXPECT_EQ(moveTop, 0) << c.name;
        EXPECT_EQ(undoTop, 0) << c.name;
    }
}

// The divide listing of the tool: one "<move> <count>" line per legal move,
// then the total. Each count must match the in-process count below that move.
TEST_F(BoardPerft, ToolDivideListing) {
    const char *fen = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
    std::string command = std::string(ZARN_BINARY_DIR "/zarn-perft \"") + fen + "\" 3 divide 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ASSERT_EQ(pclose(pipe), 0) << command;

    std::map<std::string, unsigned long long> listed;
    unsigned long long sum = 0, total = 0;
    size_t start = 0;
    std::string last;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "unterminated line";
        std::string line = output.substr(start, end - start);
        start = end + 1;
        if (start == output.size()) {
            last = line;
            break;
        }
        size_t space = line.find(' ');
        ASSERT_NE(space, std::string::npos) << line;
        unsigned long long count = std::stoull(line.substr(space + 1));
        EXPECT_TRUE(listed.emplace(line.substr(0, space), count).second) << "listed twice: " << line;
        sum += count;
    }
    ASSERT_FALSE(last.empty());
    total = std::stoull(last);
    EXPECT_EQ(total, 97862u);
    EXPECT_EQ(sum, total);
    EXPECT_EQ(listed.size(), 48u);

    std::map<std::string, unsigned long long> expected;
    setupFen(fen);
    computeAttacks();
    int base = moveTop;
    generateMoves(0);
    for (int i = base; i < moveTop; i++) {
        int move = MoveStack[i].move;
        makeMove(move);
        computeAttacks();
        bool legal = !moverLeftInCheck();
        unsigned long long n = legal ? perft(2) : 0;
        unmakeMove();
        if (legal) expected[captureOutput([&] { writeCoordinates(move); })] = n;
    }
    moveTop = base;
    EXPECT_EQ(listed, expected);
}

} // namespace
