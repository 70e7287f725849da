// Shared set-up for the search tests: a quiet, deterministic engine state
// (fixed key table and noise seed, default settings, empty tables), position
// and history helpers, output capture, a check that a search put the
// position back, the reader of thinking lines, and a plain legal-move
// generator with a forced-mate test to check searches against.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../board/board_test_util.h"
#include "board/board.h"
#include "book/book.h"
#include "config/settings.h"
#include "driver/driver.h"
#include "eval/eval.h"
#include "search/search.h"

namespace searchtest {

constexpr int INF = INFINITE_SCORE;
constexpr int DEPTH_ONLY = UNLIMITED_BUDGET;
constexpr int NOISE_SEED = 12345;
constexpr unsigned QUIESCENCE_GEN_THRESHOLD = 5632;

using boardtest::snapshot;
using boardtest::Snapshot;
using boardtest::sq;
inline int coordMove(const char *text) { return sq(text) * 64 + sq(text + 2); }

// Everything a search leaves behind must be as it was.
inline void expectRestored(const Snapshot &s) {
    EXPECT_EQ(0, memcmp(s.board, Board, sizeof Board));
    EXPECT_EQ(s.ply, ply);
    EXPECT_EQ(s.undoTop, undoTop);
    EXPECT_EQ(s.moveTop, moveTop);
}

inline std::vector<std::string> splitWords(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

inline std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(text.substr(start, nl - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// One thinking line: its four numbers and its moves.
struct Thinking {
    int depth = 0, score = 0, time = 0, nodes = 0;
    std::vector<std::string> moves;
};

// Reads one thinking line: four numbers, each move followed by a blank, all
// ending in a blank.
inline Thinking parseThinking(const std::string &line) {
    static const std::regex shape(R"(^(\d+) (-?\d+) (\d+) (\d+) ((?:\S+ )*)$)");
    std::smatch m;
    Thinking t;
    EXPECT_TRUE(std::regex_match(line, m, shape)) << "[" << line << "]";
    if (m.empty()) return t;
    t.depth = std::stoi(m[1]);
    t.score = std::stoi(m[2]);
    t.time = std::stoi(m[3]);
    t.nodes = std::stoi(m[4]);
    t.moves = splitWords(m[5]);
    return t;
}

inline std::vector<Thinking> parseAllThinking(const std::string &output) {
    EXPECT_TRUE(output.empty() || output.back() == '\n') << output;
    std::vector<Thinking> lines;
    for (const std::string &line : splitLines(output)) lines.push_back(parseThinking(line));
    return lines;
}

// The threads the strong search's tests search with: ZARN_TEST_THREADS
// when it is set (ctest runs them again with four), else one.
inline int testThreads() {
    const char *text = getenv("ZARN_TEST_THREADS");
    return text && atoi(text) > 0 ? atoi(text) : 1;
}

class SearchFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        resetEngineState();
        setOutputMode(1);
        moveTime = DEPTH_ONLY;
        randomSeed = NOISE_SEED;
        clearSearchTables();
    }

    void TearDown() override {
        setStrongThreads(1);
        moveTop = 0;
        undoTop = 0;
        resetEngineState();
    }

    // Sets up a FEN position, optionally at another root ply of the same
    // side to move, and prepares attacks and the piece-square tables as a
    // search's root does.
    static void setPosition(const char *fen, int rootPly = -1) {
        setupFen(fen);
        if (rootPly >= 0) {
            ply = rootPly;
            Board[IRREVERSIBLE_PLY] = (uint8_t)rootPly;
            KeyHistory[ply] = computeKey();
        }
        computeAttacks();
        preparePieceSquares();
    }

    // Plays moves given in any accepted notation and records their keys, as
    // move entry does.
    static void playMoves(const char *moves) {
        for (const std::string &word : splitWords(moves)) {
            int consumed;
            int move = parseMove(word.c_str(), &consumed);
            ASSERT_NE(0, move) << word;
            makeMove(move);
            KeyHistory[ply] = computeKey();
        }
        computeAttacks();
    }

    // Runs a root search as the engine-move cycle does, with its output
    // captured.
    static int searchRoot(int depth, std::string &output) {
        testing::internal::CaptureStdout();
        int move = searchMove(depth);
        fflush(stdout);
        output = testing::internal::GetCapturedStdout();
        return move;
    }

    // searchRoot (of fen, when given), and a check that the search put the
    // position back.
    static int searchRestoring(int depth, std::string &output) {
        Snapshot before = snapshot();
        int move = searchRoot(depth, output);
        expectRestored(before);
        return move;
    }
    static int searchRestoring(const char *fen, int depth, std::string &output) {
        setPosition(fen);
        return searchRestoring(depth, output);
    }

    static std::string captured(void (*run)(const char *), const char *line) {
        testing::internal::CaptureStdout();
        run(line);
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // Plays a printed line from the current position and takes it back;
    // returns its moves (0 for a word that is no legal move).
    static std::vector<int> replay(const std::vector<std::string> &words) {
        std::vector<int> moves;
        int start = ply;
        for (const std::string &word : words) {
            int consumed;
            int move = parseMove(word.c_str(), &consumed);
            moves.push_back(move);
            if (!move) break;
            makeMove(move);
        }
        while (ply > start) unmakeMove();
        computeAttacks();
        return moves;
    }

    // The legal moves of the position, by plain generation and the
    // left-in-check test.
    static std::vector<int> legalMoves() { return boardtest::legalMovesInOrder(); }

    // Whether the move mates by force within n moves of its side, whatever
    // the defence: a plain minimax over legal moves.
    static bool forcesMate(int move, int n) {
        makeMove(move);
        std::vector<int> replies = legalMoves();
        bool mates = replies.empty() && sideToMoveInCheck();
        if (!replies.empty() && n > 1) {
            mates = true;
            for (int reply : replies) {
                makeMove(reply);
                bool refuted = true;
                for (int next : legalMoves())
                    if (forcesMate(next, n - 1)) {
                        refuted = false;
                        break;
                    }
                unmakeMove();
                if (refuted) {
                    mates = false;
                    break;
                }
            }
        }
        unmakeMove();
        computeAttacks();
        return mates;
    }

    static int legalMoveCount() {
        computeAttacks();
        int base = moveTop;
        generateMoves(0);
        int count = 0;
        for (int i = base; i < moveTop; i++) {
            makeMove(MoveStack[i].move);
            computeAttacks();
            if (!moverLeftInCheck()) count++;
            unmakeMove();
        }
        moveTop = base;
        computeAttacks();
        return count;
    }
};

// The two knights' defence, pieces out on both sides: a position where the
// strong search has work at every depth.
constexpr const char *BUSY_POSITION = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";

// The strong search, from empty tables, with the threads of the run.
class StrongFixture : public SearchFixture {
  protected:
    void SetUp() override {
        SearchFixture::SetUp();
        strong_search_on = 1;
        setStrongThreads(testThreads());
        clearStrongTables();
    }
};

} // namespace searchtest
