// xboard mode with the strong search as xboard meets it: the real binary on
// pipes, the real clocks (no ZARN_TEST_TIME), and the delays a front end
// relies on: during a 30-second search "?" is answered with the move within
// 200 ms, "quit" ends the process, "force", "new", "result", "undo" and
// "setboard" stop it without a move, and "ping" is answered after the move;
// a ponder hit plays on the clock told, a miss searches the real reply;
// analysis answers "." and follows the moves; the end of the input ends an
// analysis. These are protocol delays, not speed: the search reads its
// input every few thousand nodes, a few milliseconds apart. The limits are
// the release build's; the sanitizer build multiplies them by its factor
// (time_limits.h).
#include <sstream>
#include <string>

#include "engine_process.h"

using namespace enginepipe;

namespace {

// The time within which an answer comes during a search.
constexpr int ANSWER_MS = scaled(200);
constexpr const char *Middlegame = "r2q1rk1/pp2bppp/2n1pn2/3p4/3P1B2/2PB1N2/PP1N1PPP/R2QK2R w KQ - 0 10";

class XboardClient : public EngineProcess {
  protected:
    void SetUp() override {
        startEngine("zarn-xboard", "*strong_search_on 1\n*tournament_book_on 0\n");
        send("xboard");
        send("protover 2");
        ASSERT_NE(waitFor("feature done=1", 5000), "");
        send("new");
        send("force");
    }

    // Starts a 30-second search of the middlegame for White.
    void startLongSearch() {
        send("setboard " + std::string(Middlegame));
        send("st 30");
        send("post");
        send("go");
        ASSERT_NE(waitFor("4 ", 5000), "");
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
    expectQuitWithin(ANSWER_MS);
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
    // Any legal reply other than the expected one: try a few. An illegal
    // one is refused at once; the ping goes only after a reply that was
    // not (a ping sent with a refused one would be answered only when the
    // pondering ends, before the move of the next reply).
    std::string missed;
    for (const char *reply : {"a7a6", "h7h6", "a7a5", "h7h5", "g7g6", "b7b6"}) {
        if (hint.substr(6) == reply) continue;
        send(std::string("usermove ") + reply);
        std::string line = waitFor("", ANSWER_MS);
        if (line.rfind("Illegal move", 0) == 0) continue;
        send("ping 11");
        if (line.empty()) line = waitFor("", 10000);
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
