// UCI mode as a front end meets it: the real binary on pipes, the real
// clocks (no ZARN_TEST_TIME), and the delays a front end relies on: during
// "go infinite" both "isready" and "stop" are answered within 100 ms,
// "movetime 1000" is answered after 1.0 to 1.1 s (and a single legal move
// only once its movetime is up), a clock is never overrun, and "quit" ends
// the process at once with status 0, also during a search.
// These are protocol delays, not speed: the search reads its input every
// few thousand nodes, a few milliseconds apart even in the sanitizer build,
// so the margins leave room for a loaded two-core machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "board/board.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ANSWER_MS = 100;

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A position as the test sends it: a FEN and the moves played from it.
struct TestPosition {
    const char *fen, *moves;
};
// An opening, with no book to answer from, and a position with a single
// legal move (the king must take the queen).
constexpr TestPosition Opening = {START_FEN, "e2e4 e7e5 g1f3 b8c6 f1c4 g8f6"};
constexpr TestPosition Forced = {"7k/8/8/8/8/8/1q6/K7 w - - 0 1", ""};

std::string positionLine(const TestPosition &p) {
    return std::string("position fen ") + p.fen + " moves " + p.moves;
}

// The move of a "bestmove" line is legal in the position.
void expectLegal(const std::string &bestLine, const TestPosition &p) {
    std::istringstream words(bestLine);
    std::string word, move;
    words >> word >> move;
    ASSERT_EQ(word, "bestmove");
    fillKeyTable();
    setupFen(p.fen);
    std::istringstream played(p.moves);
    for (std::string m; played >> m;) {
        int consumed;
        int legal = parseMove(m.c_str(), &consumed);
        ASSERT_NE(legal, 0) << m;
        makeMove(legal);
    }
    int consumed;
    EXPECT_NE(parseMove(move.c_str(), &consumed), 0) << bestLine << " in " << positionLine(p);
}

class UciClient : public testing::Test {
  protected:
    std::filesystem::path dir;
    pid_t pid = -1;
    int toEngine = -1, fromEngine = -1;
    std::string received;

    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        std::string name = (std::filesystem::temp_directory_path() / "zarn-uci-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
        std::ofstream(dir / "big.bk");
        std::ofstream(dir / "tournament.bk");
        start();
        send("uci");
        ASSERT_NE(waitFor("uciok", 5000), "");
    }

    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (toEngine >= 0) close(toEngine);
        if (fromEngine >= 0) close(fromEngine);
        std::filesystem::remove_all(dir);
    }

    void start() {
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            unsetenv("ZARN_TEST_TIME");
            if (chdir(dir.c_str()) == 0) execl(ZARN_BINARY_DIR "/zarn", "zarn", (char *)nullptr);
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toEngine = in[1];
        fromEngine = out[0];
    }

    void send(const std::string &line) {
        std::string text = line + "\n";
        ASSERT_EQ(write(toEngine, text.data(), text.size()), (ssize_t)text.size());
    }

    // The first line from now on that starts with prefix, or "" when none
    // has come within timeoutMs.
    std::string waitFor(const std::string &prefix, int timeoutMs) {
        Clock::time_point start = Clock::now();
        for (;;) {
            for (size_t end; (end = received.find('\n')) != std::string::npos;) {
                std::string line = received.substr(0, end);
                received.erase(0, end + 1);
                if (line.rfind(prefix, 0) == 0) return line;
            }
            int left = timeoutMs - (int)millisSince(start);
            pollfd p = {fromEngine, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) return "";
            char chunk[4096];
            ssize_t n = read(fromEngine, chunk, sizeof chunk);
            if (n <= 0) return "";
            received.append(chunk, (size_t)n);
        }
    }

    // Sends the position and then go once the engine is ready; the
    // milliseconds until its best move, which must be legal there.
    double timeGo(const TestPosition &p, const std::string &go) {
        send(positionLine(p));
        send("isready");
        EXPECT_NE(waitFor("readyok", 1000), "");
        Clock::time_point asked = Clock::now();
        send(go);
        std::string best = waitFor("bestmove", 3000);
        double took = millisSince(asked);
        expectLegal(best, p);
        return took;
    }

    // Waits up to timeoutMs for the process to end; its exit status, or -1.
    int exitStatus(int timeoutMs) {
        Clock::time_point start = Clock::now();
        while (millisSince(start) < timeoutMs) {
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
};

TEST_F(UciClient, IsreadyAndStopAreAnsweredDuringAnInfiniteSearch) {
    send(positionLine(Opening));
    for (int round = 0; round < 3; round++) {
        send("go infinite");
        ASSERT_NE(waitFor("info depth 3", 5000), "");
        Clock::time_point asked = Clock::now();
        send("isready");
        ASSERT_NE(waitFor("readyok", 1000), "");
        EXPECT_LT(millisSince(asked), ANSWER_MS);
        asked = Clock::now();
        send("stop");
        std::string best = waitFor("bestmove", 1000);
        EXPECT_LT(millisSince(asked), ANSWER_MS);
        expectLegal(best, Opening);
    }
}

// Also with a single legal move, which the search finds at once.
TEST_F(UciClient, MovetimeIsKept) {
    double took = timeGo(Opening, "go movetime 1000");
    EXPECT_GE(took, 1000);
    EXPECT_LE(took, 1100);
    took = timeGo(Forced, "go movetime 300");
    EXPECT_GE(took, 300);
    EXPECT_LE(took, 400);
}

// Short clocks, where a move must come well inside what the clock holds.
TEST_F(UciClient, AClockIsNeverOverrun) {
    for (int clock : {2000, 300, 60}) {
        std::string go = "go wtime " + std::to_string(clock) + " btime " + std::to_string(clock);
        EXPECT_LT(timeGo(Opening, go), clock) << clock;
    }
}

TEST_F(UciClient, QuitEndsTheProcessAtOnceDuringASearch) {
    send(positionLine(Opening));
    send("go infinite");
    ASSERT_NE(waitFor("info depth 3", 5000), "");
    Clock::time_point asked = Clock::now();
    send("quit");
    EXPECT_EQ(exitStatus(1000), 0);
    EXPECT_LT(millisSince(asked), ANSWER_MS);
}

// The book serves timed games only: "go infinite", "go ponder" and
// UCI_AnalyseMode search a book position like any other, and a timed "go"
// plays the book move with a line that starts with it.
TEST_F(UciClient, BookPositionsAreAnalysed) {
    std::ofstream(dir / "big.bk") << "e2e4 e7e5 g1f3 b8c6\n";
    send("ucinewgame");
    send("setoption name tournament_book_on value false");
    send("ucinewgame");
    send("position startpos moves e2e4 e7e5 g1f3");
    send("go infinite");
    EXPECT_NE(waitFor("info depth 4 ", 5000), "");
    send("stop");
    EXPECT_NE(waitFor("bestmove", 1000), "");
    send("go movetime 100");
    EXPECT_NE(waitFor("info pv b8c6", 1000), "");
    EXPECT_EQ(waitFor("bestmove", 1000), "bestmove b8c6");
    send("setoption name UCI_AnalyseMode value true");
    send("go depth 3");
    EXPECT_NE(waitFor("info depth 3 ", 5000), "");
    EXPECT_NE(waitFor("bestmove", 1000), "");
}

// A position that cannot be read leaves none: "go" answers 0000 (after
// "stop" when it is infinite), never a move of the position before; the
// next good position is searched again.
TEST_F(UciClient, ARefusedPositionIsAnsweredWithANullMove) {
    send("position startpos moves e2e4");
    for (const char *fen : {"position fen 8/8/8/8/8/8/8/8 w - - 0 1", "position fen nonsense",
                            "position fen 4k3/8/8/8/8/8/8/4K3 w - e3 0 1"}) {
        send(fen);
        send("go depth 3");
        EXPECT_NE(waitFor("info string", 1000), "") << fen;
        EXPECT_EQ(waitFor("bestmove", 1000), "bestmove 0000") << fen;
    }
    send("go infinite");
    send("isready");
    ASSERT_NE(waitFor("readyok", 1000), "");
    EXPECT_EQ(received.find("bestmove"), std::string::npos);
    send("stop");
    EXPECT_EQ(waitFor("bestmove", 1000), "bestmove 0000");
    send(positionLine(Forced));
    send("go depth 2");
    EXPECT_EQ(waitFor("bestmove", 1000), "bestmove a1b2");
}

// The options that need no search of their own: a button, two checks, and
// Threads refused while the search has one.
TEST_F(UciClient, StandardOptionsAreAnsweredOrRefused) {
    send("uci");
    std::string options;
    for (std::string line; (line = waitFor("", 1000)) != "uciok" && !line.empty();) options += line + "\n";
    for (const char *o :
         {"option name Clear Hash type button\n", "option name Ponder type check default false\n",
          "option name UCI_AnalyseMode type check default false\n",
          "option name strong_search_on type check default true\n"})
        EXPECT_NE(options.find(o), std::string::npos) << o;
    EXPECT_EQ(options.find("option name Threads"), std::string::npos);
    send("setoption name Threads value 4");
    EXPECT_NE(waitFor("info string option Threads refused", 1000), "");
    send("setoption name Ponder value maybe");
    EXPECT_NE(waitFor("info string option Ponder needs true or false", 1000), "");
    send(positionLine(Opening));
    send("go depth 6");
    ASSERT_NE(waitFor("bestmove", 5000), "");
    send("setoption name Clear Hash");
    send("isready");
    EXPECT_EQ(waitFor("", 1000), "readyok");
}

} // namespace
