// Long games, extreme positions and hostile input, run end to end: the real
// binary in a scratch directory with an empty big.bk, a settings file of the
// test's choosing and the fixed test clock, fed a whole session on standard
// input. Whatever arrives, the program must keep answering and end with
// status 0 when its input ends.
#include <algorithm>
#include <cstdint>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "session_runner.h"

using namespace reliability;

namespace {

// Settings that let a game run to the driver's ply limit: no draw offers,
// no draw by move number, no resignation.
const char *const NoDrawsIni = "*draw_on 0\n*drawmovelimit_on 0\n*resign_on 0\n";

// The longest a session may take before it counts as hung (the longest
// test of them all takes under two seconds).
constexpr int SESSION_SECONDS = 60;

class ReliabilitySession : public ScratchSession {
  protected:
    // Runs the program on input (or with stdinPath as standard input) with
    // the fixed test clock.
    Outcome run(const std::string &input, const std::string &ini = "", const std::string &stdinPath = "") {
        return runSession(input, ini, "ZARN_TEST_TIME=1000", SESSION_SECONDS, stdinPath);
    }
};

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The moves of the first "ls" listing after position from in the output,
// and the count its last line states.
struct Listing {
    std::vector<std::string> moves;
    int stated = -1;
};
Listing listingAfter(const std::string &out, size_t from = 0) {
    Listing l;
    size_t start = out.find("moves are:\n", from);
    if (start == std::string::npos) return l;
    std::istringstream in(out.substr(start + 11));
    std::regex total("(\\d+) moves?");
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_match(line, m, total)) {
            l.stated = std::stoi(m[1]);
            break;
        }
        l.moves.push_back(line);
    }
    return l;
}

// The depths of the thinking lines of the output, in order.
std::vector<int> thinkingDepths(const std::string &out) {
    std::vector<int> depths;
    std::regex thinking("(?:zarn> )*(\\d+) (-?\\d+) (\\d+) (\\d+) .*");
    std::smatch m;
    for (const std::string &line : linesOf(out))
        if (std::regex_match(line, m, thinking)) depths.push_back(std::stoi(m[1]));
    return depths;
}

std::string repeat(const std::string &part, int times) {
    std::string s;
    for (int i = 0; i < times; i++) s += part;
    return s;
}

// --- long games ---

TEST_F(ReliabilitySession, SelfPlayRunsToThePlyLimit) {
    // King and knight against king: neither side can be mated or stalemated
    // by a search that looks at the replies, so only the ply limit ends it.
    Outcome r = run("force\nfen 4k3/8/8/8/8/8/8/4K1N1 w - -\nsd 2\nboth\nls\n", NoDrawsIni);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count(r.out, "\nmove "), 1000u);
    EXPECT_EQ(count(r.out, "game over: "), 1u);
    std::string over = fromFirst(r.out, "game over: 1/2-1/2\n");
    EXPECT_EQ(over.find("\nmove "), std::string::npos);
    EXPECT_EQ(r.out.find("resign"), std::string::npos);
    // No draw but the end of input's: a thousand plies without a capture or
    // a pawn move.
    EXPECT_EQ(r.out.find("draw"), r.out.find("draw!\n1/2-1/2 {Draw by fifty-move rule}\n"));
    // Both sides are the user's again and the program still answers.
    Listing after = listingAfter(over);
    EXPECT_GT(after.stated, 0);
    EXPECT_EQ((int)after.moves.size(), after.stated);
}

TEST_F(ReliabilitySession, TypedMovesRunToTheGameCapacityAndNoFurther) {
    // Rounds of a knight and a king going out and back, to the capacity.
    const std::string round = "g1f3\ne8d8\nf3g1\nd8e8\n";
    static_assert(MAX_GAME_PLY % 4 == 0);
    std::string input = "xboard\nforce\nfen 4k3/8/8/8/8/8/8/4K1N1 w - -\n" + repeat(round, MAX_GAME_PLY / 4);
    input += "ls\ng1f3\nls\nping 1\n"; // refused at the capacity; the position is kept
    input += "undo\nd8e8\ng1f3\n";     // room for one again after an undo, then full
    input += "sd 1\ngo\nping 2\nls\n"; // the program's turn at the capacity: the game ends
    Outcome r = run(input, NoDrawsIni);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count(r.out, "no such move"), 0u);
    std::vector<std::string> errors;
    for (const std::string &line : linesOf(r.out))
        if (line.rfind("Error", 0) == 0) errors.push_back(line);
    ASSERT_EQ(errors.size(), 2u) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    for (const std::string &line : errors) EXPECT_NE(line.find("g1f3"), std::string::npos) << line;
    size_t first = r.out.find("moves are:\n");
    size_t second = r.out.find("moves are:\n", first + 1);
    ASSERT_NE(second, std::string::npos);
    Listing before = listingAfter(r.out, first), after = listingAfter(r.out, second);
    EXPECT_EQ(before.moves, after.moves);
    EXPECT_GT(before.stated, 0);
    EXPECT_NE(r.out.find("pong 1\n"), std::string::npos);
    std::string over = fromFirst(r.out, "game over: 1/2-1/2\n");
    EXPECT_EQ(count(r.out, "\nmove "), 0u);
    EXPECT_NE(over.find("pong 2\n"), std::string::npos);
    EXPECT_EQ(listingAfter(over).moves, before.moves);
}

// --- extreme positions ---

TEST_F(ReliabilitySession, LargestMoveListIsListedAndSearched) {
    Outcome r = run("force\nfen R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - -\nls\ntest 3\nls\n");
    EXPECT_EQ(r.status, 0);
    Listing first = listingAfter(r.out);
    EXPECT_EQ(first.stated, 218);
    EXPECT_EQ(std::set<std::string>(first.moves.begin(), first.moves.end()).size(), 218u);
    EXPECT_EQ(thinkingDepths(r.out), (std::vector<int>{1, 2, 3}));
    Listing again = listingAfter(r.out, r.out.find("moves are:\n") + 1);
    EXPECT_EQ(again.moves, first.moves);
}

TEST_F(ReliabilitySession, NineQueensASideAreListedAndSearched) {
    // Open lines: every queen sees enemy queens. The capture sequences make
    // any search of this position very long, so it is only listed.
    Outcome open = run("force\nfen 6k1/qqqqqqqq/q7/8/8/Q7/QQQQQQQQ/6K1 w - -\nls\nfen "
                       "6k1/qqqqqqqq/q7/8/8/Q7/QQQQQQQQ/6K1 b - -\nls\n");
    EXPECT_EQ(open.status, 0);
    Listing white = listingAfter(open.out), black = listingAfter(open.out, open.out.find("moves are:\n") + 1);
    EXPECT_GT(white.stated, 90);
    EXPECT_EQ((int)white.moves.size(), white.stated);
    EXPECT_EQ(white.stated, black.stated); // the position is symmetric
    // Behind a wall of pawns the queens cannot trade, so a search is short.
    Outcome walled =
        run("force\nfen qqqqqqqk/qq6/8/8/PPPPPPPP/QQQQQQQQ/Q7/K7 b - -\nls\ntest 3\nsd 2\ngo\nls\n");
    EXPECT_EQ(walled.status, 0);
    Listing listed = listingAfter(walled.out);
    EXPECT_EQ((int)listed.moves.size(), listed.stated);
    std::vector<int> depths = thinkingDepths(walled.out);
    ASSERT_GE(depths.size(), 5u);
    EXPECT_EQ(std::vector<int>(depths.begin(), depths.begin() + 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(count(walled.out, "\nmove "), 1u);
    EXPECT_GT(listingAfter(walled.out, walled.out.find("\nmove ")).stated, 0);
}

struct OddPosition {
    const char *name, *fen;
    std::vector<std::string> listed;    // moves that must be listed
    std::vector<std::string> notListed; // moves that must not be
};

TEST_F(ReliabilitySession, ImpossiblePositionsAreListedSearchedAndPlayed) {
    const OddPosition positions[] = {
        {"no kings", "rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1BNR w KQkq -", {"e4", "Nf3"}, {"O-O"}},
        {"no kings, few pieces", "8/8/8/3n4/8/8/2R5/8 w - -", {"Rc5", "Rc8"}, {}},
        {"pawns on the end ranks", "P3k2p/8/8/8/8/8/8/p3K2P w - -", {"h2", "Kd1"}, {"a9", "h3"}},
        {"castling rights without rooks", "4k3/8/8/8/8/8/8/4K3 w KQkq -", {"Kf1"}, {"O-O", "O-O-O"}},
        {"castling rights, king off home",
         "r3k2r/8/8/8/8/8/8/R2K3R w KQkq -",
         {"Rb1", "Kc1"},
         {"O-O", "O-O-O"}},
        {"one side only", "8/8/8/8/8/8/8/KQRBN3 b - -", {}, {}},
    };
    for (const OddPosition &p : positions) {
        SCOPED_TRACE(p.name);
        std::string fen = std::string("fen ") + p.fen + "\n";
        Outcome r =
            run("force\n" + fen + "ls\ntest 2\n" + fen + "sd 1\ngo\n" + fen + "sd 1\nboth\nls\n", NoDrawsIni);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.find("fen error"), std::string::npos);
        Listing l = listingAfter(r.out);
        EXPECT_EQ((int)l.moves.size(), l.stated);
        std::set<std::string> moves;
        for (std::string m : l.moves) moves.insert(m.substr(0, m.find_first_of("+#")));
        for (const std::string &m : p.listed) EXPECT_TRUE(moves.count(m)) << m;
        for (const std::string &m : p.notListed) EXPECT_FALSE(moves.count(m)) << m;
        // The self-play game ends at the latest at the ply limit, once, and
        // the program answers the listing after it.
        EXPECT_LE(count(r.out, "game over: "), 2u);
        size_t last = r.out.rfind("moves are:\n");
        ASSERT_NE(last, std::string::npos);
        EXPECT_GE(listingAfter(r.out, last).stated, 0);
        EXPECT_LE(count(r.out, "\nmove "), 1001u);
    }
}

// --- hostile input ---

TEST_F(ReliabilitySession, LongLinesAreCutTo255Characters) {
    // A run of "x" names no part of a move, so the cut line is refused
    // without any other message.
    std::string cut = std::string(254, 'x') + "e";
    Outcome r = run(cut + "4" + std::string(100000, 'x') + "\nbd\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("no such move or command: " + cut + "\n"), std::string::npos);
    EXPECT_EQ(count(r.out, "no such move"), 1u);
    EXPECT_EQ(count(r.out, "1. White to move. KQkq \n"), 2u); // at start-up and after bd
}

TEST_F(ReliabilitySession, NulBytesEndTheLineText) {
    static const char input[] = "e2\0e4\nbd\0xyz\nxboard\nping\0 9\nping 8\0\n";
    Outcome r = run(std::string(input, sizeof input - 1));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("no such move or command: e2\n"), std::string::npos);
    EXPECT_EQ(count(r.out, "1. White to move. KQkq \n"), 2u);
    EXPECT_EQ(r.out.find("pong 9"), std::string::npos);
    EXPECT_NE(r.out.find("pong 8\n"), std::string::npos);
}

TEST_F(ReliabilitySession, CarriageReturnsStayInTheLine) {
    Outcome r = run("xboard\r\nprotover 2\r\nping 5\r\nresult 1-0\r\nforce\r\ne2e4\r\nls\r\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("feature done=0\n"), std::string::npos);
    EXPECT_EQ(r.out.find("done=1"), std::string::npos);
    EXPECT_EQ(r.out.find("White Mates"), std::string::npos);
    EXPECT_NE(r.out.find("pong 5\n"), std::string::npos);
    // The move was made: Black is to move, so the listing is Black's.
    Listing l = listingAfter(r.out);
    EXPECT_EQ(l.stated, 20);
    EXPECT_NE(std::find(l.moves.begin(), l.moves.end(), "e5"), l.moves.end());
}

TEST_F(ReliabilitySession, EndOfInputAnywhereEndsWithStatusZero) {
    const std::string session =
        "xboard\nprotover 2\nnew\nsd 1\ne2e4\nping 3\nfen 8/8/8/8/8/8/8/4K3 w\nls\nbd\n";
    for (size_t cut = 0; cut <= session.size(); cut += 3) {
        SCOPED_TRACE(cut);
        std::string input = session.substr(0, cut);
        Outcome r = run(input);
        EXPECT_EQ(r.status, 0);
        // A line cut short by the end of input is dropped, never run.
        bool pingComplete = input.find("ping 3\n") != std::string::npos;
        EXPECT_EQ(r.out.find("pong 3") != std::string::npos, pingComplete);
    }
}

TEST_F(ReliabilitySession, UnreadableInputEndsTheProgram) {
    // A directory as standard input: every read fails with an error.
    Outcome r = run("", "", dir.string());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("error: "), std::string::npos);
}

std::string garbage(uint32_t seed, size_t size) {
    std::string bytes(size, '\0');
    for (char &c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = (char)(seed >> 23);
    }
    return bytes;
}

TEST_F(ReliabilitySession, BinaryGarbageInBothModes) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::string junk = garbage(seed, 65536);
        Outcome console = run("force\n" + junk + "\nhelp\n");
        EXPECT_EQ(console.status, 0);
        EXPECT_NE(console.out.find("commands are:\n"), std::string::npos);
        Outcome xboard = run("xboard\nforce\n" + junk + "\nping 42\n");
        EXPECT_EQ(xboard.status, 0);
        EXPECT_NE(xboard.out.find("pong 42\n"), std::string::npos);
    }
}

// Found by the settings harness: a piece worth more than the search's
// infinity (512000) gave root moves scores the widened window could not
// hold, and the root searched the same move again and again for ever. The
// evaluation is now held below the mate scores whatever the settings say.
TEST_F(ReliabilitySession, HugePieceValuesLetTheSearchEnd) {
    for (const char *ini :
         {"*whitequeen_opening 600000\n", "*blackking_middle 2147483647\n*middle_game -3\n"}) {
        SCOPED_TRACE(ini);
        Outcome r = run("force\ntest 2\nsd 2\ngo\nping 1\nxboard\nping 2\n", ini);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(thinkingDepths(r.out), (std::vector<int>{1, 2, 1, 2}));
        EXPECT_EQ(count(r.out, "\nmove "), 1u);
        EXPECT_NE(r.out.find("pong 2\n"), std::string::npos);
    }
}

TEST_F(ReliabilitySession, GarbageSettingsAndBookFilesStillStart) {
    write("big.bk", garbage(7, 20000));
    Outcome r = run("ls\n", garbage(8, 20000));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("zarn.ini found. Loading values....   done. \n\n"), std::string::npos);
    EXPECT_EQ(listingAfter(r.out).stated, 20);
}

} // namespace
