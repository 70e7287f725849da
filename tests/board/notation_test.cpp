// Move notation: SAN output with disambiguation and check marks, the game
// counters it keeps, coordinate output, the parser, the "ls" listing, and a
// round trip of both notations over random games.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "board_test_util.h"

namespace {

using namespace boardtest;

// Runs f with standard output going to a memory stream and returns what it
// wrote. The random games capture a few million texts, too many for a
// temporary file each.
template <class F> std::string captureOutput(F f) {
    fflush(stdout);
    char *buffer = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&buffer, &size);
    FILE *saved = stdout;
    stdout = memory;
    f();
    stdout = saved;
    fclose(memory);
    std::string text(buffer, size);
    free(buffer);
    return text;
}

class NotationTest : public testing::Test {
  protected:
    void SetUp() override {
        savedFifty = fiftyMoveCount;
        savedDraw = drawMoveCount;
        memset(HistoryTable, 0, sizeof HistoryTable);
    }
    void TearDown() override {
        fiftyMoveCount = savedFifty;
        drawMoveCount = savedDraw;
        memset(HistoryTable, 0, sizeof HistoryTable);
        reportAmbiguity = printAmbiguity;
    }
    int savedFifty = 0, savedDraw = 0;
};
using BoardSan = NotationTest;
using BoardParse = NotationTest;
using BoardNotation = NotationTest;

// The generated move with the given from and to squares and, for a
// promotion, the piece letter after them ("e7e8N"); 0 if there is none.
int findMove(const char *text) {
    int from = sq(text), to = sq(text + 2);
    int index = text[4] ? (int)(strchr("QRBN", text[4]) - "QRBN") : 0;
    computeAttacks();
    int base = moveTop, found = 0;
    generateMoves(0);
    for (int i = base; i < moveTop; i++) {
        int m = (uint16_t)MoveStack[i].move;
        if (moveFrom(m) == from && moveTo(m) == to && promotionIndex(m) == index) found = m;
    }
    moveTop = base;
    return found;
}

std::string san(int move) {
    return captureOutput([&] { writeSan(move); });
}

std::string coordinates(int move) {
    return captureOutput([&] { writeCoordinates(move); });
}

struct Parsed {
    int move, consumed;
    std::string output;
};

Parsed parse(const char *text) {
    Parsed p{0, -1, ""};
    p.output = captureOutput([&] { p.move = parseMove(text, &p.consumed); });
    return p;
}

// ---------------------------------------------------------------- SAN

struct SanCase {
    const char *fen, *move, *san;
};

const SanCase SanCases[] = {
    {START_FEN, "e2e4", "e4"},
    {START_FEN, "g1f3", "Nf3"},
    {START_FEN, "b1c3", "Nc3"},
    {"4k3/8/8/8/8/5N2/8/1N2K3 w - -", "b1d2", "Nbd2"},
    {"4k3/8/8/8/8/5N2/8/1N2K3 w - -", "f3d2", "Nfd2"},
    {"4k3/8/8/8/8/1N6/8/1N2K3 w - -", "b1d2", "N1d2"},
    {"4k3/8/8/8/8/1N6/8/1N2K3 w - -", "b3d2", "N3d2"},
    {"4k3/8/8/8/8/8/8/R4RK1 w - -", "a1d1", "Rad1"},
    {"4k3/8/8/8/8/8/8/R4RK1 w - -", "f1d1", "Rfd1"},
    {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - -", "a1b2", "Qa1b2"},
    {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - -", "a3b2", "Q3b2"},
    {"4k3/8/8/8/8/Q7/8/Q1Q1K3 w - -", "c1b2", "Qcb2"},
    {"4k3/8/8/8/2N5/8/K7/1N6 w - -", "b1d2", "Nbd2"},
    {"4k3/8/8/8/2N5/8/K7/1N6 w - -", "c4d2", "Ncd2"},
    {"4k3/8/8/3b4/2N5/8/K7/1N6 w - -", "b1d2", "Nd2"}, // the c4 knight is pinned
    {"4k3/8/8/8/8/5N2/8/2B1K3 w - -", "f3d2", "Nd2"},  // only the same piece counts
    {"4k3/8/8/8/8/5N2/8/2B1K3 w - -", "c1d2", "Bd2"},
    {"4k3/8/8/3p4/8/2N1N3/8/4K3 w - -", "c3d5", "Ncxd5"},
    {"4k3/8/8/3p4/8/2N1N3/8/4K3 w - -", "e3d5", "Nexd5"},
    {"4k3/8/8/3p4/8/8/8/3QK3 w - -", "d1d5", "Qxd5"},
    {"4k3/8/8/8/8/8/8/4K3 w - -", "e1d1", "Kd1"},
    {"4k1n1/8/8/8/8/8/8/4K3 b - -", "g8f6", "Nf6"}, // black pieces also in upper case
    {"r3k3/8/8/8/8/8/8/4K3 b q -", "a8a1", "Ra1+"},
    {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -", "e4d5", "exd5"},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5d6", "exd6"},
    {"k7/4P3/8/8/8/8/8/4K3 w - -", "e7e8Q", "e8=Q+"},
    {"k7/4P3/8/8/8/8/8/4K3 w - -", "e7e8R", "e8=R+"},
    {"k7/4P3/8/8/8/8/8/4K3 w - -", "e7e8B", "e8=B"},
    {"k7/4P3/8/8/8/8/8/4K3 w - -", "e7e8N", "e8=N"},
    {"k4r2/4P3/8/8/8/8/8/4K3 w - -", "e7f8N", "exf8=N"},
    {"4k3/8/8/8/8/8/p7/1N2K3 b - -", "a2b1Q", "axb1=Q+"},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1g1", "O-O"},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1c1", "O-O-O"},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8g8", "O-O"},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8c8", "O-O-O"},
    {"5k2/8/8/8/8/8/8/4K2R w K -", "e1g1", "O-O+"},
    {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "a1a8", "Ra8#"},
    {"4k3/8/8/8/8/8/8/R3K3 w - -", "a1a8", "Ra8+"},
    {"6k1/5pp1/7p/8/8/8/8/R5K1 w - -", "a1a8", "Ra8+"}, // the king can step to h7
};

TEST_F(BoardSan, WritesMovesLeavingThePositionAlone) {
    for (const SanCase &c : SanCases) {
        setupFen(c.fen);
        int move = findMove(c.move);
        ASSERT_NE(move, 0) << c.fen << " " << c.move;
        Snapshot before = snapshot();
        EXPECT_EQ(san(move), c.san) << c.fen << " " << c.move;
        EXPECT_TRUE(snapshot() == before) << c.fen << " " << c.move;
    }
}

// Writing a move, its check mark included (whose test makes the replies,
// captures among them), leaves the game's counters as they were.
TEST_F(BoardSan, GameCountersStay) {
    const char *cases[][2] = {
        {START_FEN, "g1f3"},
        {"4k3/8/8/3p4/8/8/8/3QK3 w - -", "d1d5"},
        {START_FEN, "e2e4"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1g1"},
        {"4k3/8/8/8/8/8/8/R3K3 w - -", "a1a8"},
        {"k7/p7/8/8/8/8/8/1R2K3 w - -", "b1b8"}, // the reply tried first is Kxb8
    };
    for (auto &c : cases) {
        setupFen(c[0]);
        fiftyMoveCount = 10;
        drawMoveCount = 20;
        san(findMove(c[1]));
        EXPECT_EQ(fiftyMoveCount, 10) << c[0] << " " << c[1];
        EXPECT_EQ(drawMoveCount, 20) << c[0] << " " << c[1];
    }
}

// ---------------------------------------------------------------- coordinates

TEST_F(BoardNotation, WritesCoordinates) {
    struct {
        const char *fen, *move, *text;
    } cases[] = {
        {START_FEN, "g1f3", "g1f3"},
        {"4k3/8/8/3n4/8/8/4P3/4K3 w - -", "e2e4", "e2e4"}, // flagged double step
        {"k7/4P3/8/8/8/8/8/4K3 w - -", "e7e8N", "e7e8=N"},
        {"k7/4P3/8/8/8/8/8/4K3 w - -", "e7e8Q", "e7e8=Q"},
        {"k4r2/4P3/8/8/8/8/8/4K3 w - -", "e7f8B", "e7f8=B"},
        {"4k3/8/8/8/8/8/p7/4K3 b - -", "a2a1R", "a2a1=R"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1g1", "e1g1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", "e1c1", "e1c1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "e8c8", "e8c8"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6", "e5d6", "e5d6"},
    };
    for (auto &c : cases) {
        setupFen(c.fen);
        int move = findMove(c.move);
        ASSERT_NE(move, 0) << c.fen << " " << c.move;
        Snapshot before = snapshot();
        EXPECT_EQ(coordinates(move), c.text) << c.fen;
        EXPECT_TRUE(snapshot() == before);
    }
}

// ---------------------------------------------------------------- parser

struct ParseCase {
    const char *fen, *text;
    const char *move; // nullptr: no move
    int consumed;
    bool ambiguous;
};

const char *const Start = START_FEN;
const char *const Promote = "k7/4P3/8/8/8/8/8/4K3 w - -";
const char *const PawnOrKnight = "4k3/8/8/3p4/2P5/4N3/8/4K3 w - -";
const char *const TwoKnights = "4k3/8/8/8/8/2N1N3/8/4K3 w - -";
const char *const TwoPawns = "4k3/8/8/4p3/3P1P2/8/8/4K3 w - -";
const char *const Castles = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -";
const char *const BlackCastles = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq -";
const char *const PawnOrBishop = "4k3/8/8/4B3/8/2n5/1P6/4K3 w - -";

const ParseCase ParseCases[] = {
    {Start, "e4", "e2e4", 2, false},
    {Start, "e2e4", "e2e4", 4, false},
    {Start, "e2-e4", "e2e4", 5, false},
    {Start, "Pe4", "e2e4", 3, false},
    {Start, "e4!?", "e2e4", 4, false},
    {Start, "  e4 e5", "e2e4", 4, false},
    {Start, "\te2e4\n", "e2e4", 5, false},
    {Start, "e4Q", "e2e4", 3, false}, // index 0 reads Q on an ordinary move
    {Start, "e4q", "e2e4", 3, false},
    {Start, "e4N", nullptr, 3, false},
    {Start, "Nf3", "g1f3", 3, false},
    {Start, "Nf3+", "g1f3", 4, false},
    {Start, "Ng1f3", "g1f3", 5, false},
    {Start, "Ng1-f3", "g1f3", 6, false},
    {Start, "g1f3", "g1f3", 4, false},
    {Start, "ng1f3", nullptr, 1, false}, // lower case n is only a promotion letter
    {Start, "e5", nullptr, 2, false},
    {Start, "Ne4", nullptr, 3, false},
    {Start, "bxc3", "b1c3", 4, false}, // no piece letter: any move from the b-file to c3
    {Start, "xyz", nullptr, 1, false},
    {Start, "", nullptr, 0, false},
    {Start, "   ", nullptr, 3, false},
    {Start, "N", nullptr, 1, true}, // four knight moves
    {Start, "e", nullptr, 1, true}, // two pawn moves
    {Promote, "e8", nullptr, 2, true},
    {Promote, "e7e8", nullptr, 4, true},
    {Promote, "e8q", "e7e8Q", 3, false},
    {Promote, "e8Q", "e7e8Q", 3, false},
    {Promote, "e8=Q", "e7e8Q", 4, false},
    {Promote, "e8=Q+", "e7e8Q", 5, false},
    {Promote, "e7e8q", "e7e8Q", 5, false},
    {Promote, "e7e8Q", "e7e8Q", 5, false},
    {Promote, "e7e8=Q", "e7e8Q", 6, false},
    {Promote, "e8=R", "e7e8R", 4, false},
    {Promote, "e8B", "e7e8B", 3, false},
    {Promote, "e8b", nullptr, 3, false}, // b is read as a file: from e8 to the b-file
    {Promote, "e7e8n", "e7e8N", 5, false},
    {Promote, "e7-e8=N", "e7e8N", 7, false},
    {"4k3/8/8/8/8/8/p7/4K3 b - -", "a1=N", "a2a1N", 4, false},
    {"4k3/8/8/8/3P4/2N5/8/4K3 w - -", "d5", "d4d5", 2, false}, // the pawn is met first
    {PawnOrKnight, "d5", "c4d5", 2, false},                    // the pawn replaces the knight
    {PawnOrKnight, "xd5", "c4d5", 3, false},
    {PawnOrKnight, "cxd5", "c4d5", 4, false},
    {PawnOrKnight, "cd5", "c4d5", 3, false},
    {PawnOrKnight, "Nd5", "e3d5", 3, false},
    {PawnOrKnight, "Nxd5", "e3d5", 4, false},
    {TwoKnights, "d5", nullptr, 2, true},
    {TwoKnights, "Nd5", nullptr, 3, true},
    {TwoKnights, "N3d5", nullptr, 4, true},
    {TwoKnights, "Ncd5", "c3d5", 4, false},
    {TwoKnights, "Ned5", "e3d5", 4, false},
    {TwoKnights, "Nc3d5", "c3d5", 5, false},
    {TwoKnights, "Pd5", nullptr, 3, false}, // P names pawns only
    {TwoPawns, "e5", nullptr, 2, true},
    {TwoPawns, "Pe5", nullptr, 3, true},
    {TwoPawns, "xe5", nullptr, 3, true},
    {TwoPawns, "dxe5", "d4e5", 4, false},
    {TwoPawns, "fxe5", "f4e5", 4, false},
    {TwoPawns, "de5", "d4e5", 3, false},
    {Castles, "O-O", "e1g1", 3, false},
    {Castles, "0-0", "e1g1", 3, false},
    {Castles, "o-o", "e1g1", 3, false},
    {Castles, "O-O+", "e1g1", 4, false},
    {Castles, "  O-O+", "e1g1", 6, false},
    {Castles, "O-O-O", "e1c1", 5, false},
    {Castles, "0-0-0", "e1c1", 5, false},
    {Castles, "o-o-o", "e1c1", 5, false},
    {Castles, "O-O-O#", "e1c1", 6, false},
    {Castles, "Kg1", "e1g1", 3, false},
    {Castles, "e1g1", "e1g1", 4, false},
    {Castles, "Ke1c1", "e1c1", 5, false},
    {BlackCastles, "O-O", "e8g8", 3, false},
    {BlackCastles, "o-o-o", "e8c8", 5, false},
    {"r3k2r/8/8/8/8/8/8/R3K2R w - -", "O-O", nullptr, 3, false},
    {PawnOrBishop, "bxc3", "b2c3", 4, false},
    {PawnOrBishop, "Bxc3", "e5c3", 4, false},
    {PawnOrBishop, "Bc3", "e5c3", 3, false},
    {PawnOrBishop, "xc3", "b2c3", 3, false},
    {PawnOrBishop, "c3", "b2c3", 2, false},
    {"4k3/8/8/3b4/2N5/8/K7/1N6 w - -", "Nd2", "b1d2", 3, false}, // the pinned knight is no match
    {"4k3/8/8/8/7q/8/7P/4R2K b - -", "Qh4xe1", "h4e1", 6, false},
    {"4k3/8/8/8/7q/8/7P/4R2K b - -", "Qxe1", "h4e1", 4, false},
};

TEST_F(BoardParse, NamesTheOneLegalMove) {
    for (const ParseCase &c : ParseCases) {
        setupFen(c.fen);
        int expected = c.move ? findMove(c.move) : 0;
        ASSERT_TRUE(!c.move || expected) << c.fen << " " << c.move;
        moveTop = 3; // a caller's frames below
        Snapshot before = snapshot();
        Parsed p = parse(c.text);
        EXPECT_EQ(p.move, expected) << c.fen << " [" << c.text << "]";
        EXPECT_EQ(p.consumed, c.consumed) << c.fen << " [" << c.text << "]";
        EXPECT_EQ(p.output, c.ambiguous ? "ambiguous!\n" + std::string(c.text) + "\n" : "")
            << c.fen << " [" << c.text << "]";
        EXPECT_TRUE(snapshot() == before) << c.fen << " [" << c.text << "]";
        moveTop = 0;
    }
}

// The report goes through the replaceable hook (the console's shows the
// board), with the whole text; without a hook nothing is printed.
TEST_F(BoardParse, AmbiguityIsReportedThroughTheHook) {
    setupFen(Promote);
    static std::string reported;
    reported.clear();
    reportAmbiguity = [](const char *text) { reported += std::string("[") + text + "]"; };
    Parsed p = parse("  e8");
    EXPECT_EQ(p.move, 0);
    EXPECT_EQ(p.consumed, 4);
    EXPECT_EQ(p.output, "");
    EXPECT_EQ(reported, "[  e8]");
    reportAmbiguity = nullptr;
    p = parse("  e8");
    EXPECT_EQ(p.move, 0);
    EXPECT_EQ(p.output, "");
}

// ---------------------------------------------------------------- ls

TEST_F(BoardNotation, ListsLegalMovesByPriority) {
    setupFen(START_FEN);
    Snapshot before = snapshot();
    EXPECT_EQ(
        captureOutput([] { listMoves("ls"); }),
        "moves are:\nh4\nh3\ng4\ng3\nNh3\nNf3\nf4\nf3\ne4\ne3\nd4\nd3\nc4\nc3\nb4\nb3\nNc3\nNa3\na4\na3\n"
        "20 moves\n");
    EXPECT_TRUE(snapshot() == before);

    setupFen("4k3/8/8/8/8/8/3p4/4K3 w - -"); // the capture first, then by move word downwards
    EXPECT_EQ(captureOutput([] { listMoves("ls"); }), "moves are:\nKxd2\nKf2\nKf1\nKe2\nKd1\n5 moves\n");
    HistoryTable[sq("e1") * 64 + sq("d1")] = 0x0800;
    EXPECT_EQ(captureOutput([] { listMoves("ls"); }), "moves are:\nKd1\nKxd2\nKf2\nKf1\nKe2\n5 moves\n");

    setupFen("k7/8/8/8/8/8/P7/K1r5 w - -");
    EXPECT_EQ(captureOutput([] { listMoves("ls"); }), "moves are:\nKb2\n1 move\n");
    setupFen("R5k1/5ppp/8/8/8/8/8/6K1 b - -");
    EXPECT_EQ(captureOutput([] { listMoves("ls"); }), "moves are:\n0 moves\n");
}

// ---------------------------------------------------------------- random games

struct Random {
    uint64_t state;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

std::vector<int> legalMoves() {
    computeAttacks();
    int base = moveTop;
    generateMoves(0);
    std::vector<int> moves;
    for (int i = base; i < moveTop; i++) {
        int m = (uint16_t)MoveStack[i].move;
        makeMove(m);
        computeAttacks();
        if (!moverLeftInCheck()) moves.push_back(m);
        unmakeMove();
    }
    moveTop = base;
    return moves;
}

// The mark a move deserves, found by playing it and every reply.
std::string expectedMark(int move) {
    makeMove(move);
    computeAttacks();
    std::string mark;
    if (sideToMoveInCheck()) mark = legalMoves().empty() ? "#" : "+";
    unmakeMove();
    return mark;
}

bool ambiguousText(const std::string &text) {
    Parsed p = parse(text.c_str());
    return p.move == 0 && p.output == "ambiguous!\n" + text + "\n";
}

struct RoundTrip {
    int failures = 0;
    long checked = 0;

    void fail(const std::string &what, const std::string &text) {
        if (failures++ < 10) ADD_FAILURE() << what << " [" << text << "] at ply " << ply;
    }

    // Parsing the SAN or the coordinates of a legal move gives back the move;
    // a disambiguation is written only where the shorter text is ambiguous.
    void check(int move) {
        Snapshot before = snapshot();
        std::string s = san(move), c = coordinates(move);
        checked++;
        for (const std::string &text : {s, c}) {
            Parsed p = parse(text.c_str());
            if (p.move != move || p.consumed != (int)text.size() || !p.output.empty())
                fail("no round trip", text);
        }
        std::string mark = expectedMark(move);
        if (s.size() < mark.size() || s.substr(s.size() - mark.size()) != mark ||
            (mark.empty() && (s.back() == '+' || s.back() == '#')))
            fail("wrong mark", s);
        if (strchr("KQRBN", s[0])) checkMinimal(s.substr(0, s.size() - mark.size()), c);
        if (!(snapshot() == before)) fail("position changed", s);
    }

    void checkMinimal(const std::string &core, const std::string &coords) {
        std::string square = core.substr(core.size() - 2);
        std::string middle = core.substr(1, core.size() - 3);
        std::string capture = !middle.empty() && middle.back() == 'x' ? "x" : "";
        std::string extra = middle.substr(0, middle.size() - capture.size());
        std::string piece = core.substr(0, 1);
        if (extra.empty()) return;
        if (!ambiguousText(piece + capture + square)) fail("needless disambiguation", core);
        if (extra.size() == 1 && isdigit((unsigned char)extra[0]) &&
            !ambiguousText(piece + coords.substr(0, 1) + capture + square))
            fail("the file would have done", core);
        if (extra.size() == 2 && (!ambiguousText(piece + extra.substr(0, 1) + capture + square) ||
                                  !ambiguousText(piece + extra.substr(1, 1) + capture + square)))
            fail("one part would have done", core);
    }
};

#if defined(__SANITIZE_ADDRESS__)
constexpr int RandomGames = 15; // the instrumented build is many times slower
#else
constexpr int RandomGames = 200;
#endif

TEST_F(BoardNotation, RandomGamesRoundTrip) {
    const char *starts[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1",
        "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -",
        "1n2k1n1/8/8/8/8/8/8/QN1QK1NQ w - -",
    };
    Random random{0x9E3779B97F4A7C15ULL};
    RoundTrip trip;
    for (int game = 0; game < RandomGames; game++) {
        setupFen(starts[game % (sizeof starts / sizeof *starts)]);
        for (int plies = 0; plies < 120; plies++) {
            std::vector<int> moves = legalMoves();
            if (moves.empty()) break;
            for (int m : moves) trip.check(m);
            makeMove(moves[random.next() % moves.size()]);
        }
    }
    EXPECT_EQ(trip.failures, 0);
    EXPECT_GT(trip.checked, 1000);
}

} // namespace
