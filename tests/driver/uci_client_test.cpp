// UCI mode as a front end meets it: the real binary on pipes, the real
// clocks (no ZARN_TEST_TIME), and the delays a front end relies on: during
// "go infinite" both "isready" and "stop" are answered within 100 ms,
// "movetime 1000" is answered after 1.0 to 1.1 s (and a single legal move
// only once its movetime is up), a clock is never overrun, and "quit" ends
// the process at once with status 0, also during a search.
// These are protocol delays, not speed: the search reads its input every
// few thousand nodes, a few milliseconds apart, so the margins leave room
// for a loaded two-core machine. The limits are the release build's; the
// sanitizer build multiplies them by its factor (time_limits.h).
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "board/board.h"
#include "driver/driver.h"
#include "engine_process.h"

using namespace enginepipe;

namespace {

// The time within which an answer comes during a search.
constexpr int ANSWER_MS = scaled(100);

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

// The words of a line.
std::vector<std::string> wordsOf(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The word after key in the line, or "".
std::string after(const std::string &line, const std::string &key) {
    std::vector<std::string> w = wordsOf(line);
    for (size_t i = 0; i + 1 < w.size(); i++)
        if (w[i] == key) return w[i + 1];
    return "";
}

// The moves of the line's pv, or none.
std::vector<std::string> pvOf(const std::string &line) {
    std::vector<std::string> w = wordsOf(line), pv;
    for (size_t i = 0; i < w.size(); i++)
        if (w[i] == "pv") pv.assign(w.begin() + (long)i + 1, w.end());
    return pv;
}

// Sets up the position of the test on the test's own board.
void setUp(const TestPosition &p) {
    fillKeyTable();
    setupFen(p.fen);
    std::istringstream played(p.moves);
    for (std::string m; played >> m;) makeMove(readUciMove(m.c_str()));
}

// Whether every move of the line is legal where it stands, from the position.
bool lineIsLegal(const TestPosition &p, const std::vector<std::string> &line) {
    setUp(p);
    for (const std::string &m : line) {
        int move = readUciMove(m.c_str());
        if (!move) return false;
        makeMove(move);
    }
    return true;
}

// The legal moves of the position on the test's board, in UCI's notation.
std::vector<std::string> legalMoves() {
    computeAttacks();
    int base = moveTop;
    generateMoves(0);
    std::vector<int> moves;
    for (int i = base; i < moveTop; i++) moves.push_back(MoveStack[i].move);
    moveTop = base;
    std::vector<std::string> names;
    for (int move : moves) {
        if (!triesLegal(move)) continue;
        char text[6];
        formatUciMove(move, text);
        names.push_back(text);
    }
    return names;
}

class UciClient : public EngineProcess {
  protected:
    void SetUp() override {
        startEngine("zarn-uci");
        send("uci");
        ASSERT_NE(waitFor("uciok", 5000), "");
    }

    // Sends line during a search: its answer, the line that starts with
    // prefix, must come within ANSWER_MS. Returns it, or "".
    std::string answerAtOnce(const std::string &line, const std::string &prefix) {
        Clock::time_point asked = Clock::now();
        send(line);
        std::string answer = waitFor(prefix, 1000);
        EXPECT_NE(answer, "") << line;
        EXPECT_LT(millisSince(asked), ANSWER_MS) << line;
        return answer;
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

    // Every line up to and with the next "bestmove" line (the last one), or
    // those that came when none has within timeoutMs.
    std::vector<std::string> untilBestMove(int timeoutMs) {
        std::vector<std::string> lines;
        Clock::time_point start = Clock::now();
        for (;;) {
            int left = timeoutMs - (int)millisSince(start);
            std::string line = left > 0 ? waitFor("", left) : "";
            if (line.empty()) return lines;
            lines.push_back(line);
            if (line.rfind("bestmove", 0) == 0) return lines;
        }
    }
};

TEST_F(UciClient, IsreadyAndStopAreAnsweredDuringAnInfiniteSearch) {
    send(positionLine(Opening));
    for (int round = 0; round < 3; round++) {
        send("go infinite");
        ASSERT_NE(waitFor("info depth 3", 5000), "");
        answerAtOnce("isready", "readyok");
        expectLegal(answerAtOnce("stop", "bestmove"), Opening);
    }
}

// Also with a single legal move, which the search finds at once.
TEST_F(UciClient, MovetimeIsKept) {
    double took = timeGo(Opening, "go movetime 1000");
    EXPECT_GE(took, 1000);
    EXPECT_LE(took, 1000 + ANSWER_MS);
    took = timeGo(Forced, "go movetime 300");
    EXPECT_GE(took, 300);
    EXPECT_LE(took, 300 + ANSWER_MS);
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
    expectQuitWithin(ANSWER_MS);
}

// With helper threads too: stop answers with a move, the next search runs,
// and quit during a search ends the process cleanly (a thread left running
// at exit would abort it).
TEST_F(UciClient, StopAndQuitWithEightThreads) {
    send("setoption name Threads value 8");
    send(positionLine(Opening));
    send("go infinite");
    ASSERT_NE(waitFor("info depth 5", 5000), "");
    answerAtOnce("stop", "bestmove");
    send("go depth 6");
    EXPECT_NE(waitFor("bestmove", 5000), "");
    send("go infinite");
    ASSERT_NE(waitFor("info depth 5", 5000), "");
    expectQuitWithin(ANSWER_MS);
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
// Threads with its range.
TEST_F(UciClient, StandardOptionsAreAnsweredOrRefused) {
    send("uci");
    std::string options;
    for (std::string line; (line = waitFor("", 1000)) != "uciok" && !line.empty();) options += line + "\n";
    for (const char *o :
         {"option name Clear Hash type button\n", "option name Ponder type check default false\n",
          "option name UCI_AnalyseMode type check default false\n",
          "option name strong_search_on type check default true\n",
          "option name Threads type spin default 1 min 1 max 256\n"})
        EXPECT_NE(options.find(o), std::string::npos) << o;
    send("setoption name Threads value 0");
    EXPECT_EQ(waitFor("", 1000), "info string option Threads is from 1 to 256: 1 taken");
    send("setoption name Threads value many");
    EXPECT_EQ(waitFor("", 1000), "info string option Threads needs a number, not 'many'");
    send("setoption name Threads value 4");
    send("setoption name Ponder value maybe");
    EXPECT_NE(waitFor("info string option Ponder needs true or false", 1000), "");
    send(positionLine(Opening));
    send("go depth 6");
    ASSERT_NE(waitFor("bestmove", 5000), "");
    send("setoption name Clear Hash");
    send("isready");
    EXPECT_EQ(waitFor("", 1000), "readyok");
}

// The first move of the last pv printed is the move played, whatever ends
// the search: 200 searches of positions reached by random play, under
// movetime, nodes, depth and clocks, and stopped from outside.
TEST_F(UciClient, TheLastLineStartsWithTheBestMove) {
    send("setoption name OwnBook value false");
    std::mt19937 random(26);
    for (int round = 0; round < 200; round++) {
        setUp({START_FEN, ""});
        std::string moves;
        int plies = 4 + (int)(random() % 60);
        for (int i = 0; i < plies; i++) {
            std::vector<std::string> legal = legalMoves();
            if (legal.empty()) break;
            std::string m = legal[random() % legal.size()];
            moves += (moves.empty() ? "" : " ") + m;
            makeMove(readUciMove(m.c_str()));
        }
        if (legalMoves().empty()) continue;
        if (round == 100) send("setoption name strong_search_on value false");
        const char *goes[] = {"go movetime 15", "go nodes 3000", "go depth 4", "go wtime 300 btime 300",
                              "go infinite"};
        std::string go = goes[round % 5];
        send("position startpos moves " + moves);
        send(go);
        if (go == "go infinite") {
            pause(10);
            send("stop");
        }
        std::vector<std::string> lines = untilBestMove(3000);
        ASSERT_FALSE(lines.empty()) << go << " after " << moves;
        std::string best = after(lines.back(), "bestmove"), first;
        for (const std::string &line : lines)
            if (!pvOf(line).empty()) first = pvOf(line)[0];
        EXPECT_EQ(first, best) << go << " after " << moves;
    }
}

// Games of 1,000 and 4,000 plies (the knights out and back, then a pawn
// move): the whole list is played, so the move found is one of the
// position after it.
TEST_F(UciClient, LongMoveListsAreSetUp) {
    send("setoption name OwnBook value false");
    for (int plies : {1000, 4000}) {
        std::string moves;
        for (int i = 0; i < plies / 4; i++) moves += " g1f3 g8f6 f3g1 f6g8";
        moves += " e2e4";
        send("position startpos moves" + moves);
        send("go depth 3");
        std::string best = waitFor("bestmove", 3000);
        expectLegal(best, {START_FEN, "e2e4"});
        EXPECT_EQ(received.find("info string"), std::string::npos) << plies;
    }
}

// MultiPV 3: three different first moves each iteration, every line legal,
// the best move the first line's; the classic search says it has one line;
// back to one line.
TEST_F(UciClient, MultiPvGivesDifferentLegalLines) {
    send("setoption name OwnBook value false");
    send("setoption name MultiPV value 3");
    for (const TestPosition &p : {Opening, TestPosition{"8/8/8/7B/2ppp3/2pkp3/8/R3K3 w Q - 0 1", ""}}) {
        send(positionLine(p));
        send("go depth 5");
        std::vector<std::string> lines = untilBestMove(5000);
        ASSERT_FALSE(lines.empty());
        std::set<std::string> firsts, ranks;
        std::string firstOfLine1;
        for (const std::string &line : lines) {
            if (after(line, "depth") != "5" || pvOf(line).empty()) continue;
            EXPECT_TRUE(lineIsLegal(p, pvOf(line))) << line;
            firsts.insert(pvOf(line)[0]);
            ranks.insert(after(line, "multipv"));
            if (after(line, "multipv") == "1") firstOfLine1 = pvOf(line)[0];
        }
        EXPECT_EQ(firsts.size(), 3u) << p.fen;
        EXPECT_EQ(ranks, (std::set<std::string>{"1", "2", "3"}));
        EXPECT_EQ(after(lines.back(), "bestmove"), firstOfLine1);
        // The last line read before the move is the best line again.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(after(lines[lines.size() - 2], "multipv"), "1") << lines[lines.size() - 2];
    }
    send("setoption name strong_search_on value false");
    send("go depth 3");
    EXPECT_NE(waitFor("info string MultiPV", 5000), "");
    ASSERT_NE(waitFor("bestmove", 5000), "");
    send("setoption name strong_search_on value true");
    send("setoption name MultiPV value 1");
    send("go depth 3");
    for (const std::string &line : untilBestMove(5000))
        EXPECT_TRUE(after(line, "multipv").empty() || after(line, "multipv") == "1") << line;
}

// searchmoves: the root searches those moves only, in both searches and
// with MultiPV; a book move outside them is not played.
TEST_F(UciClient, SearchmovesAreHonoured) {
    for (const char *strong : {"true", "false"}) {
        send(std::string("setoption name strong_search_on value ") + strong);
        send("position startpos");
        send("go depth 5 searchmoves a2a3 h2h3");
        std::vector<std::string> lines = untilBestMove(5000);
        ASSERT_FALSE(lines.empty());
        std::string best = after(lines.back(), "bestmove");
        EXPECT_TRUE(best == "a2a3" || best == "h2h3") << best;
        for (const std::string &line : lines) {
            if (pvOf(line).empty()) continue;
            EXPECT_TRUE(pvOf(line)[0] == "a2a3" || pvOf(line)[0] == "h2h3") << line;
        }
    }
    send("setoption name strong_search_on value true");
    send("setoption name MultiPV value 4");
    send("go depth 3 searchmoves g1f3 b1c3");
    std::set<std::string> firsts;
    for (const std::string &line : untilBestMove(5000))
        if (!pvOf(line).empty()) firsts.insert(pvOf(line)[0]);
    EXPECT_EQ(firsts, (std::set<std::string>{"g1f3", "b1c3"}));
}

// Pondering: "go ponder" searches until "ponderhit", which turns it into
// the search the clock of the go line asks for, timed from the hit, or
// until "stop"; the best move names the reply to ponder on.
TEST_F(UciClient, PonderhitContinuesUnderTheClock) {
    send("setoption name Ponder value true");
    send("setoption name OwnBook value false");
    send(positionLine(Opening));
    send("go ponder wtime 6000 btime 6000");
    ASSERT_NE(waitFor("info depth 4", 5000), "");
    pause(300);
    EXPECT_EQ(received.find("bestmove"), std::string::npos);
    Clock::time_point hit = Clock::now();
    send("ponderhit");
    std::string best = waitFor("bestmove", 5000);
    double took = millisSince(hit);
    // The share of a 6-second clock, never more than its hard limit (960
    // ms, with room for the answer). The search may end with the iteration
    // it is in, when the next would not fit the share, so no time is due
    // here: the movetime below is.
    EXPECT_LT(took, 2000);
    expectLegal(best, Opening);
    EXPECT_NE(after(best, "ponder"), "") << best;

    // The movetime counts from the hit, not from "go": pondered for longer
    // than it, the search still takes the whole of it.
    send("go ponder movetime 300");
    ASSERT_NE(waitFor("info depth 4", 5000), "");
    pause(400);
    EXPECT_EQ(received.find("bestmove"), std::string::npos);
    hit = Clock::now();
    send("ponderhit");
    best = waitFor("bestmove", 5000);
    took = millisSince(hit);
    EXPECT_GE(took, 300);
    EXPECT_LE(took, 300 + ANSWER_MS);
    expectLegal(best, Opening);

    send("go ponder wtime 6000 btime 6000");
    ASSERT_NE(waitFor("info depth 3", 5000), "");
    expectLegal(answerAtOnce("stop", "bestmove"), Opening);

    // A ponderhit after the clock's time has passed answers at once.
    send("go ponder wtime 200 btime 200");
    pause(400);
    Clock::time_point asked = Clock::now();
    send("ponderhit");
    best = waitFor("bestmove", 1000);
    EXPECT_LT(millisSince(asked), scaled(250));
    expectLegal(best, Opening);
}

// Hash: the table's size in MB, announced with its range; the search runs
// at the smallest and at a large size; hashfull is reported.
TEST_F(UciClient, HashSizesTheStrongTable) {
    send("uci");
    std::string hash = waitFor("option name Hash", 1000);
    EXPECT_EQ(hash.rfind("option name Hash type spin default 16 min 1 max ", 0), 0u) << hash;
    EXPECT_GE(std::stoll(after(hash, "max")), 4096);
    ASSERT_NE(waitFor("uciok", 1000), "");
    send("setoption name OwnBook value false");
    for (int mb : {1, 256, 16}) {
        send("setoption name Hash value " + std::to_string(mb));
        send("isready");
        ASSERT_NE(waitFor("readyok", 5000), "") << mb;
        send(positionLine(Opening));
        send("go depth 8");
        std::vector<std::string> lines = untilBestMove(10000);
        ASSERT_FALSE(lines.empty()) << mb;
        std::string hashfull;
        for (const std::string &line : lines)
            if (!after(line, "hashfull").empty()) hashfull = after(line, "hashfull");
        ASSERT_NE(hashfull, "") << mb;
        EXPECT_GE(std::stoi(hashfull), 0);
        EXPECT_LE(std::stoi(hashfull), 1000);
    }
}

// The reports a front end reads: depth, seldepth, multipv, score, nodes,
// nps, hashfull, time and pv in every iteration's line, and currmove with
// currmovenumber once a search has run a second.
TEST_F(UciClient, ReportsCarryTheirFields) {
    send("setoption name OwnBook value false");
    send(positionLine(Opening));
    send("go movetime 1600");
    std::vector<std::string> lines = untilBestMove(3000);
    ASSERT_FALSE(lines.empty());
    bool currmove = false;
    int iterations = 0;
    for (const std::string &line : lines) {
        if (!after(line, "currmove").empty()) {
            currmove = true;
            EXPECT_NE(after(line, "currmovenumber"), "") << line;
        }
        if (pvOf(line).empty()) continue;
        iterations++;
        for (const char *key : {"depth", "seldepth", "multipv", "nodes", "nps", "hashfull", "time"})
            EXPECT_NE(after(line, key), "") << key << " in " << line;
        EXPECT_TRUE(after(line, "score") == "cp" || after(line, "score") == "mate") << line;
    }
    EXPECT_GT(iterations, 3);
    EXPECT_TRUE(currmove);
}

// UCI_LimitStrength: the options, and a search that is held to the
// level's nodes.
TEST_F(UciClient, LimitedStrengthSearchesFewerNodes) {
    send("uci");
    std::string elo = waitFor("option name UCI_Elo", 1000);
    EXPECT_EQ(elo.rfind("option name UCI_Elo type spin default ", 0), 0u) << elo;
    ASSERT_NE(waitFor("uciok", 1000), "");
    send("setoption name OwnBook value false");
    send("setoption name UCI_LimitStrength value true");
    send("setoption name UCI_Elo value " + after(elo, "min"));
    send(positionLine(Opening));
    send("go depth 30");
    std::vector<std::string> lines = untilBestMove(3000);
    ASSERT_FALSE(lines.empty());
    long long nodes = 0;
    for (const std::string &line : lines)
        if (!after(line, "nodes").empty()) nodes = std::stoll(after(line, "nodes"));
    EXPECT_GT(nodes, 0);
    EXPECT_LE(nodes, 2000);
    expectLegal(lines.back(), Opening);
}

// "go depth 1" ends at once in the promotion race, where the quiescence
// search of captures and promotions grows fastest, in both searches: its
// tree is bounded, which the node count shows whatever the machine's load.
// The strong search, UCI mode's own, answers in about 40 ms in the release
// build on a loaded machine, the classic one, whose bound lets a first
// quiescence search grow five times as far, in about 150 ms; both within
// 300 ms (the strong search's 100 ms once failed at 122 ms on a machine
// loaded 18 on 15 cores). The sanitizer build has its scaled limits.
TEST_F(UciClient, DepthOneEndsAtOnceInAPromotionRace) {
    TestPosition race = {"8/PPPPP3/7k/8/8/7K/ppppp3/8 w - - 0 1", ""};
    send("setoption name OwnBook value false");
    for (const char *strong : {"true", "false"}) {
        int limitMs = 300;
        send(std::string("setoption name strong_search_on value ") + strong);
        send(positionLine(race));
        send("isready");
        ASSERT_NE(waitFor("readyok", 1000), "");
        Clock::time_point asked = Clock::now();
        send("go depth 1");
        std::vector<std::string> lines = untilBestMove(3000);
        EXPECT_LT(millisSince(asked), scaled(limitMs)) << strong;
        ASSERT_FALSE(lines.empty());
        expectLegal(lines.back(), race);
        long long nodes = 0;
        for (const std::string &line : lines)
            if (!after(line, "nodes").empty()) nodes = std::stoll(after(line, "nodes"));
        EXPECT_LT(nodes, 250000) << strong;
    }
}

} // namespace
