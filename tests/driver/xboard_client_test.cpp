// xboard mode with the strong search as xboard meets it: the real binary on
// pipes, the real clocks (no ZARN_TEST_TIME), and the delays a front end
// relies on: during a 30-second search "?" is answered with the move within
// 200 ms, "quit" ends the process, "force", "new", "result", "undo" and
// "setboard" stop it without a move, and "ping" is answered after the move;
// a ponder hit plays on the clock told, a miss searches the real reply;
// analysis answers "." and follows the moves; the end of the input ends an
// analysis. These are protocol delays, not speed: the search reads its
// input every few thousand nodes, a few milliseconds apart even in the
// sanitizer build.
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

namespace {

using Clock = std::chrono::steady_clock;

constexpr int ANSWER_MS = 200;
constexpr const char *Middlegame = "r2q1rk1/pp2bppp/2n1pn2/3p4/3P1B2/2PB1N2/PP1N1PPP/R2QK2R w KQ - 0 10";

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class XboardClient : public testing::Test {
  protected:
    std::filesystem::path dir;
    pid_t pid = -1;
    int toEngine = -1, fromEngine = -1;
    std::string received;

    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        std::string name = (std::filesystem::temp_directory_path() / "zarn-xboard-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
        std::ofstream(dir / "big.bk");
        std::ofstream(dir / "tournament.bk");
        std::ofstream(dir / "zarn.ini") << "*strong_search_on 1\n*tournament_book_on 0\n";
        start();
        send("xboard");
        send("protover 2");
        ASSERT_NE(waitFor("feature done=1", 5000), "");
        send("new");
        send("force");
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
            setenv("ZARN_DATA_DIR", dir.c_str(), 1);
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

    // The next line within timeoutMs, or "" (also at the end of the output).
    std::string nextLine(int timeoutMs) {
        Clock::time_point start = Clock::now();
        for (;;) {
            size_t end = received.find('\n');
            if (end != std::string::npos) {
                std::string line = received.substr(0, end);
                received.erase(0, end + 1);
                return line;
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

    // The first line from now on that starts with prefix, or "" when none
    // has come within timeoutMs; the lines before it are kept in skipped.
    std::string waitFor(const std::string &prefix, int timeoutMs, std::string *skipped = nullptr) {
        Clock::time_point start = Clock::now();
        for (;;) {
            int left = timeoutMs - (int)millisSince(start);
            if (left <= 0) return "";
            std::string line = nextLine(left);
            if (line.empty() && millisSince(start) >= timeoutMs) return "";
            if (line.rfind(prefix, 0) == 0) return line;
            if (skipped) *skipped += line + "\n";
        }
    }

    // Starts a 30-second search of the middlegame for White.
    void startLongSearch() {
        send("setboard " + std::string(Middlegame));
        send("st 30");
        send("post");
        send("go");
        ASSERT_NE(waitFor("4 ", 5000), "");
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
            pause(1);
        }
        return -1;
    }
};

// "?" plays at once, and the "ping" sent before it is answered after the
// move.
TEST_F(XboardClient, MoveNowPlaysAtOnceAndPingWaitsForTheMove) {
    startLongSearch();
    send("ping 5");
    pause(300);
    EXPECT_EQ(received.find("pong"), std::string::npos);
    Clock::time_point asked = Clock::now();
    send("?");
    std::string skipped;
    ASSERT_NE(waitFor("move ", 1000, &skipped), "");
    EXPECT_LT(millisSince(asked), ANSWER_MS);
    EXPECT_EQ(skipped.find("pong"), std::string::npos);
    EXPECT_EQ(waitFor("pong", 1000), "pong 5");
}

TEST_F(XboardClient, QuitEndsTheProcessDuringASearch) {
    startLongSearch();
    Clock::time_point asked = Clock::now();
    send("quit");
    EXPECT_EQ(exitStatus(1000), 0);
    EXPECT_LT(millisSince(asked), ANSWER_MS);
}

// Each stops the search without its move; the pong that follows comes at
// once, with no move before it. "undo" takes back the opponent's move, so
// that the engine is no longer to move.
TEST_F(XboardClient, CommandsThatChangeTheGameStopTheSearchWithoutAMove) {
    for (const char *command :
         {"force", "new", "result 1/2-1/2 {agreed}", "undo", "setboard 8/8/8/8/8/8/8/8 w - - 0 1"}) {
        send("setboard " + std::string(Middlegame));
        send("usermove e1g1");
        send("st 30");
        send("post");
        send("go");
        ASSERT_NE(waitFor("4 ", 5000), "") << command;
        Clock::time_point asked = Clock::now();
        send(command);
        send("ping 9");
        std::string skipped;
        EXPECT_EQ(waitFor("pong", 1000, &skipped), "pong 9") << command;
        EXPECT_LT(millisSince(asked), ANSWER_MS) << command;
        EXPECT_EQ(skipped.find("move "), std::string::npos) << command << ": " << skipped;
        send("force");
    }
}

// A hit plays on the clock just told (a few per cent of 60 s a move, never
// more than the clock allows); a miss takes the expected reply back and
// searches the real one.
TEST_F(XboardClient, PonderHitPlaysOnTheClockAndAMissSearchesTheReply) {
    send("hard");
    send("setboard " + std::string(Middlegame));
    send("level 0 1 0");
    send("time 6000");
    send("otim 6000");
    send("go");
    ASSERT_NE(waitFor("move ", 10000), "");
    send("hint");
    std::string hint = waitFor("Hint: ", 1000);
    ASSERT_NE(hint, "");
    pause(500);
    Clock::time_point asked = Clock::now();
    send("time 5500");
    send("otim 5900");
    send("usermove " + hint.substr(6));
    ASSERT_NE(waitFor("move ", 10000), "");
    EXPECT_LT(millisSince(asked), 5000);
    send("hint");
    hint = waitFor("Hint: ", 1000);
    ASSERT_NE(hint, "");
    // Any legal reply other than the expected one: try a few.
    std::string missed;
    for (const char *reply : {"a7a6", "h7h6", "a7a5", "h7h5", "g7g6", "b7b6"}) {
        if (hint.substr(6) == reply) continue;
        send(std::string("usermove ") + reply);
        send("ping 11");
        std::string line = waitFor("", 10000);
        if (line.rfind("Illegal move", 0) == 0) continue;
        missed = reply;
        EXPECT_EQ(line.rfind("move ", 0), 0u) << reply << ": " << line;
        EXPECT_EQ(waitFor("pong", 1000), "pong 11");
        break;
    }
    EXPECT_NE(missed, "");
}

TEST_F(XboardClient, AnalysisAnswersDotAndFollowsTheMoves) {
    send("analyze");
    ASSERT_NE(waitFor("5 ", 5000), "");
    send(".");
    EXPECT_NE(waitFor("stat01: ", ANSWER_MS), "");
    send("usermove e2e4");
    // Black's moves now: a thinking line whose first move starts on rank 7
    // or 8.
    std::string line = waitFor("3 ", 5000);
    std::istringstream words(line);
    std::string depth, score, time, nodes, first;
    words >> depth >> score >> time >> nodes >> first;
    ASSERT_EQ(first.size(), 4u) << line;
    EXPECT_TRUE(first[1] == '7' || first[1] == '8') << line;
    send("exit");
    send("ping 3");
    EXPECT_EQ(waitFor("pong", 1000), "pong 3");
}

TEST_F(XboardClient, TheEndOfInputEndsAnAnalysis) {
    send("analyze");
    ASSERT_NE(waitFor("5 ", 5000), "");
    close(toEngine);
    toEngine = -1;
    EXPECT_EQ(exitStatus(1000), 0);
}

// The process's mapped memory, in megabytes (VmSize of /proc).
long long mappedMegabytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word)
        if (word == "VmSize:") {
            long long kilobytes = 0;
            status >> kilobytes;
            return kilobytes / 1024;
        }
    return -1;
}

TEST_F(XboardClient, MemorySizesTheTableBeforeTheNextSearch) {
    long long before = mappedMegabytes(pid);
    ASSERT_GT(before, 0);
    send("memory 1024");
    send("sd 2");
    send("go");
    ASSERT_NE(waitFor("move ", 5000), "");
    long long grown = mappedMegabytes(pid);
    EXPECT_GE(grown - before, 1024) << before << " MB before, " << grown << " after";
    // A smaller size gives the memory back; a size beyond the range is
    // taken as its end and the number that is no size is refused.
    send("memory 1");
    send("force");
    send("go");
    ASSERT_NE(waitFor("move ", 5000), "");
    EXPECT_LE(mappedMegabytes(pid) - before, 64);
    send("memory lots");
    EXPECT_NE(waitFor("Error (memory needs a number of megabytes)", 1000), "");
}

} // namespace
