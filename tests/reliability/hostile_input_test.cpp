// Inputs an attacker or a long-running service sends, run end to end: the
// real binary in a scratch directory (an empty book, the settings file of the
// test), fed the whole session on standard input and given a fixed time to
// end. Each must end in time with status 0, answer as its mode answers and
// print nothing on standard error (the sanitizer build's reports included).
#include <string>
#include <vector>

#include "session_runner.h"

using namespace reliability;

namespace {

class HostileInput : public ScratchSession {
  protected:
    // Runs the program on input with the real clock, killed after seconds;
    // prefix goes before the command (a ulimit, say).
    Outcome run(const std::string &input, const std::string &ini = "", int seconds = 30,
                const std::string &prefix = "") {
        return runSession(input, ini, prefix, seconds);
    }
};

// --- settings at their extremes ---

TEST_F(HostileInput, HostileDrawThresholdEndsInAMoveInEveryMode) {
    const std::string ini = "*strong_search_on 1\n*drawlimitthreshold -2147483648\n";
    Outcome console = run("fen 4k3/8/8/8/8/8/4P3/4K3 w - -\ngo\n", ini);
    EXPECT_EQ(console.status, 0);
    EXPECT_EQ(console.err, "");
    EXPECT_NE(console.out.find("drawlimitthreshold -2147483648 is out of range: 0 taken\n"),
              std::string::npos);
    EXPECT_EQ(count(console.out, "\nmove "), 1u);
    EXPECT_LE(count(console.out, "offer draw"), 1u);

    Outcome xboard = run("xboard\nprotover 2\nsetboard 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\ngo\nping 1\n", ini);
    EXPECT_EQ(xboard.status, 0);
    EXPECT_EQ(xboard.err, "");
    EXPECT_EQ(count(xboard.out, "\nmove "), 1u);

    Outcome uci =
        run("uci\nsetoption name drawlimitthreshold value -2147483648\nposition startpos\ngo movetime 100\n",
            "*strong_search_on 1\n");
    EXPECT_EQ(uci.status, 0);
    EXPECT_EQ(uci.err, "");
    EXPECT_NE(uci.out.find("info string option drawlimitthreshold: -2147483648 is out of range, 0 taken\n"),
              std::string::npos);
    EXPECT_EQ(count(uci.out, "bestmove "), 1u);
}

TEST_F(HostileInput, XboardOptionOutOfRangeTakesTheNearestEndAndSaysSo) {
    Outcome r =
        run("xboard\nprotover 2\noption strong_king_attacks=-2147483648\noption strong_passed_pawns=401\n"
            "option strong_bishop_pair=400\nping 1\n",
            "*strong_search_on 1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("telluser option strong_king_attacks: -2147483648 is out of range, 0 taken\n"
                         "telluser option strong_passed_pawns: 401 is out of range, 400 taken\npong 1\n"),
              std::string::npos)
        << r.out;
}

// A position no game reaches is refused in every mode (UCI then has no
// position to search): 48 pawns, and the side not to move in check.
TEST_F(HostileInput, ImpossiblePositionsAreRefusedInEveryMode) {
    const char *pawns = "k7/pppppppp/pppppppp/pppppppp/PPPPPPPP/PPPPPPPP/PPPPPPPP/K7 w - - 0 1";
    const char *check = "4k3/8/8/8/8/8/4q3/4K3 b - - 0 1";
    for (const char *fen : {pawns, check}) {
        Outcome uci = run(std::string("uci\nposition fen ") + fen + "\ngo depth 1\n");
        EXPECT_EQ(uci.status, 0) << fen;
        EXPECT_NE(uci.out.find("info string bad FEN"), std::string::npos) << fen;
        EXPECT_NE(uci.out.find("bestmove 0000\n"), std::string::npos) << fen;
        Outcome console = run(std::string("fen ") + fen + "\ngo\n");
        EXPECT_NE(console.out.find("fen error\n"), std::string::npos) << fen;
        EXPECT_EQ(console.out.find("computer mates"), std::string::npos) << fen;
        Outcome xboard = run(std::string("xboard\nprotover 2\nforce\nsetboard ") + fen + "\nping 1\n");
        EXPECT_NE(xboard.out.find("fen error\n"), std::string::npos) << fen;
    }
}

// --- numbers at the ends of their types ---

TEST_F(HostileInput, HugeAndNegativeNumbersAreHeldInTheirTypes) {
    // sd beyond any depth is no limit: "test" then searches until st's time
    // (and a depth below 1 searches nothing).
    Outcome r =
        run("xboard\nfen k7/8/8/8/8/8/8/K6R w - -\nsd 1073741824\nst 1\ntest\nping 1\ntest -2147483649\n"
            "ping 2\nlevel 99999999999 99999999999:99999999999 5\ntime -99999999999\notim 1\nping 3\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("maximum search depth is 1073741824 plies\n1 "), std::string::npos);
    size_t pong1 = r.out.find("pong 1\n"), pong2 = r.out.find("pong 2\n");
    ASSERT_NE(pong1, std::string::npos);
    ASSERT_NE(pong2, std::string::npos);
    EXPECT_EQ(pong2, pong1 + 7); // no thinking line between: no search
    EXPECT_NE(r.out.find("time -99999999999\npong 3\n"), std::string::npos);
}

TEST_F(HostileInput, PingAnswersItsArgumentAsWritten) {
    Outcome r = run("xboard\nping 2147483648\nping abc\nping -0012\nping\ntime 100\nping 1\ntime 200\notim "
                    "200\nping 2\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("pong 2147483648\npong abc\npong -0012\ntime 100\npong 1\ntime 200\npong 2\n"),
              std::string::npos)
        << r.out;
}

// --- searches that must end ---

// The nodes of the last "info depth D" line of the output, or -1.
long long nodesAtDepth(const std::string &out, int depth) {
    std::string mark = "info depth " + std::to_string(depth) + " ";
    size_t at = out.rfind(mark);
    if (at == std::string::npos) return -1;
    size_t nodes = out.find(" nodes ", at);
    return nodes == std::string::npos ? -1 : std::stoll(out.substr(nodes + 7));
}

const char *const PromotionRaces[] = {
    "8/PPPPP3/7k/8/8/7K/ppppp3/8 w - - 0 1",
    "8/PPPPPPP1/7k/8/8/7K/ppppppp1/8 w - - 0 1",
    "k7/2PPPPPP/8/8/8/8/2pppppp/K7 b - - 0 1",
};

// A promotion race with many pawns a side made one quiescence search grow
// without end (go depth 1 ran for seconds, then minutes); the bound keeps
// every depth to a few hundred thousand nodes per iteration. (A line after
// the last go keeps the end of input from stopping it.)
TEST_F(HostileInput, PromotionRacesEndAtEveryDepthInBothSearches) {
    for (const char *fen : PromotionRaces) {
        for (const char *strong : {"false", "true"}) {
            std::string input =
                std::string("uci\nsetoption name OwnBook value false\nsetoption name strong_search_on "
                            "value ") +
                strong + "\nposition fen " + fen + "\ngo depth 1\ngo depth 4\nucinewgame\n";
            Outcome r = run(input, "", 20);
            SCOPED_TRACE(std::string(fen) + " strong " + strong);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(count(r.out, "bestmove "), 2u);
            long long first = nodesAtDepth(r.out.substr(0, r.out.find("bestmove")), 1);
            EXPECT_GT(first, 0);
            EXPECT_LT(first, 1000000);
            long long fourth = nodesAtDepth(r.out, 4);
            EXPECT_GT(fourth, 0);
            EXPECT_LT(fourth, 10000000);
        }
    }
}

TEST_F(HostileInput, PromotionRaceEndsAtTheConsoleAndUnderXboardWithoutAClock) {
    for (const char *ini : {"", "*strong_search_on 1\n"}) {
        Outcome console = run("fen 8/PPPPPPP1/7k/8/8/7K/ppppppp1/8 w - -\ngo\n", ini, 20);
        EXPECT_EQ(console.status, 0) << ini;
        EXPECT_EQ(console.err, "") << ini;
        EXPECT_EQ(count(console.out, "\nmove "), 1u) << ini;
        Outcome xboard = run(
            "xboard\nprotover 2\nsetboard 8/PPPPPPP1/7k/8/8/7K/ppppppp1/8 w - - 0 1\ngo\nping 1\n", ini, 20);
        EXPECT_EQ(xboard.status, 0) << ini;
        EXPECT_EQ(xboard.err, "") << ini;
        EXPECT_EQ(count(xboard.out, "\nmove "), 1u) << ini;
    }
}

// King and queen against king after many plies without a capture or a
// pawn move: the strong search judged the fifty-move rule from the ply
// count modulo 256 (+1,033 after 256, 300 and 600 plies); the FEN's
// half-move clock counts too.
TEST_F(HostileInput, StrongSearchJudgesTheFiftyMoveRuleAtEveryPlyCount) {
    const char *round[4] = {"a1a2", "h8g8", "a2a1", "g8h8"};
    std::string input = "uci\nsetoption name OwnBook value false\n";
    const int counts[] = {100, 256, 300, 600, 1000};
    for (int plies : counts) {
        input += "position fen 7k/8/8/8/8/8/8/KQ6 w - - 0 1 moves";
        for (int i = 0; i < plies; i++) input += std::string(" ") + round[i % 4];
        input += "\ngo depth 3\n";
    }
    input += "position fen 7k/8/8/8/8/8/8/KQ6 w - - 99 80\ngo depth 3\n";
    input += "position fen 7k/8/8/8/8/8/8/KQ6 w - - 60 80\ngo depth 3\n";
    Outcome r = run(input, "*strong_search_on 1\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> scores;
    for (size_t at = r.out.find("info depth 3 "); at != std::string::npos;
         at = r.out.find("info depth 3 ", at + 1)) {
        size_t score = r.out.find(" score ", at) + 7;
        scores.push_back(r.out.substr(score, r.out.find(" nodes", score) - score));
    }
    ASSERT_EQ(scores.size(), 7u) << r.out;
    for (int i = 0; i < 6; i++) EXPECT_EQ(scores[i], "cp 0") << i;
    EXPECT_NE(scores[6], "cp 0"); // 60 plies: the win stands
}

// --- the end of input, long lines, files that are no files ---

// A front end that dies leaves no process searching: the end of input ends
// a running search (after a grace of two seconds for a script's last one)
// and the program, in UCI mode and under xboard. The kill after 15 s would
// give status -1.
TEST_F(HostileInput, EndOfInputEndsASearchAndTheProcess) {
    Outcome uci = run("uci\nsetoption name OwnBook value false\nposition startpos\ngo depth 64\n", "", 15);
    EXPECT_EQ(uci.status, 0);
    EXPECT_EQ(uci.err, "");
    EXPECT_EQ(count(uci.out, "bestmove "), 1u);
    for (const char *ini : {"", "*strong_search_on 1\n"}) {
        Outcome xboard = run("xboard\nprotover 2\nnew\nsd 64\ngo\n", ini, 15);
        EXPECT_EQ(xboard.status, 0) << ini;
        EXPECT_EQ(xboard.err, "") << ini;
    }
    // The lines before the end are taken first: the search after them ends
    // as it would (here by its depth).
    Outcome lines = run("xboard\nnew\nsd 2\nforce\ne2e4\ngo\nping 7\n", "", 15);
    EXPECT_EQ(lines.status, 0);
    EXPECT_NE(lines.out.find("\nmove "), std::string::npos);
    EXPECT_NE(lines.out.find("pong 7\n"), std::string::npos);
}

TEST_F(HostileInput, LongLinesAreReadInBlocksInEveryMode) {
    const std::string longLine(20000000, 'x');
    Outcome console = run(longLine + "\nls\n", "", 20);
    EXPECT_EQ(console.status, 0);
    EXPECT_NE(console.out.find("no such move or command: " + std::string(255, 'x') + "\n"),
              std::string::npos);
    EXPECT_NE(console.out.find("20 moves\n"), std::string::npos);
    Outcome xboard = run("xboard\n" + longLine + "\nping 3\n", "", 20);
    EXPECT_EQ(xboard.status, 0);
    EXPECT_NE(xboard.out.find("pong 3\n"), std::string::npos);
    Outcome uci = run("uci\n" + longLine + "\nisready\n", "", 20);
    EXPECT_EQ(uci.status, 0);
    EXPECT_NE(uci.out.find("readyok\n"), std::string::npos);
}

// A book path that is a directory opens but cannot be read: one report a
// load, in the mode's form (UCI's in an info string), and no book.
TEST_F(HostileInput, UnreadableBookIsReportedOnce) {
    std::filesystem::remove(dir / "big.bk");
    std::filesystem::remove(dir / "tournament.bk");
    std::filesystem::create_directory(dir / "big.bk");
    std::filesystem::create_directory(dir / "tournament.bk");
    Outcome console = run("new\ngo\n");
    EXPECT_EQ(console.status, 0);
    EXPECT_EQ(count(console.out, "error: Is a directory\n"), 1u);
    EXPECT_EQ(count(console.out, "\nmove "), 1u);
    Outcome uci = run("uci\nsetoption name OwnBook value true\nucinewgame\nposition startpos\ngo depth 1\n");
    EXPECT_EQ(uci.status, 0);
    EXPECT_EQ(count(uci.out, "info string book file cannot be read: Is a directory\n"), 1u);
    EXPECT_EQ(count(uci.out, "bestmove "), 1u);
    EXPECT_EQ(fromFirst(uci.out, "uciok").find("error:"), std::string::npos);
}

// Under a limit of 17,000 kB of address space the program's image loads but
// its 16,000,000-byte table cannot be had: it says so and exits with status
// 1 (it used to be killed by SIGSEGV at load, without a word). The
// sanitizer build reserves far more address space for its own records than
// any such limit allows, so only the release build runs this.
TEST_F(HostileInput, StartUpWithoutItsMemorySaysSoAndFails) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit";
#else
    Outcome r = run("quit\n", "", 15, "ulimit -v 17000 &&");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "zarn: cannot get the 16000000 bytes of memory its tables need: Cannot allocate memory\n");
    EXPECT_EQ(r.out, "");
#endif
}

// --- games longer than the old capacities ---

std::string knightShuffle(int plies) {
    const char *round[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    std::string moves;
    for (int i = 0; i < plies; i++) moves += std::string(" ") + round[i % 4];
    return moves;
}

TEST_F(HostileInput, UciTakesMoveListsBeyondTwoThousandPlies) {
    // 2,049 plies leave Black to move with the knight on f3; 4,001 plies
    // and 20,001 plies the same.
    for (int plies : {2049, 4001, 20001}) {
        Outcome r =
            run("uci\nsetoption name OwnBook value false\nposition startpos moves" + knightShuffle(plies) +
                "\ngo depth 1\nposition startpos moves" + knightShuffle(plies) + " g8f6\ngo depth 1\n");
        EXPECT_EQ(r.status, 0) << plies;
        EXPECT_EQ(r.err, "") << plies;
        EXPECT_EQ(r.out.find("info string"), std::string::npos) << plies << r.out.substr(r.out.size() - 300);
        EXPECT_EQ(count(r.out, "bestmove "), 2u) << plies;
        // The second position is White's, after g8f6: a move of the knight
        // on f3 or of a White piece, not a Black reply.
        size_t last = r.out.rfind("bestmove ");
        std::string move = r.out.substr(last + 9, 4);
        EXPECT_TRUE(move[1] == '1' || move[1] == '2' || move[0] == 'f') << plies << " " << move;
    }
}

TEST_F(HostileInput, XboardPlaysOnFromPlyOneThousandAndRemoves) {
    std::string input = "xboard\nprotover 2\nforce\n";
    const char *round[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int i = 0; i < 1000; i++) input += std::string(round[i % 4]) + "\n";
    input += "sd 2\ngo\nremove\nping 1\nforce\nremove\nremove\nping 2\n";
    Outcome r = run(input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("game over"), std::string::npos);
    EXPECT_EQ(count(r.out, "\nmove "), 1u);
    EXPECT_EQ(r.out.find("no such move"), std::string::npos);
    EXPECT_NE(r.out.find("pong 1\npong 2\n"), std::string::npos) << r.out.substr(r.out.size() - 300);
}

} // namespace
