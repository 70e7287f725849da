// Making and unmaking moves: the exact undo frames of each kind of move,
// the state slots and counters, and a full restore check over every move
// of many positions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "board/board.h"
#include "board_test_util.h"

namespace {

using namespace boardtest;

class BoardMakeMove : public testing::Test {};

// The frame written by the last move, from its marker.
std::vector<int> lastFrame(int start) { return std::vector<int>(UndoLog + start, UndoLog + undoTop); }

TEST_F(BoardMakeMove, PlainPawnDoubleStep) {
    setupFen(START_FEN);
    Snapshot before = snapshot();
    fiftyMoveCount = 9;
    KeyHistory[1] = 12345;
    makeMove(mv("e2", "e4"));
    EXPECT_EQ(lastFrame(0), (std::vector<int>{0xFF, 0, 66, 0, 67, 0, sq("e4"), WPAWN, sq("e2")}));
    EXPECT_EQ(ply, 1);
    EXPECT_EQ(Board[IRREVERSIBLE_PLY], 1);
    EXPECT_EQ(Board[EP_SQUARE], 0);
    EXPECT_EQ(Board[sq("e4")], WPAWN);
    EXPECT_EQ(Board[sq("e2")], EMPTY);
    EXPECT_EQ(fiftyMoveCount, 9);     // the game's counters are countGameMove's
    EXPECT_EQ(KeyHistory[1], 12345u); // keys are the callers' business
    unmakeMove();
    EXPECT_TRUE(snapshot() == before);
}

TEST_F(BoardMakeMove, FlaggedDoubleStepsSetTheEnPassantSquareForOnePly) {
    setupFen("4k3/4p3/8/8/8/8/4P3/4K3 w - -");
    makeMove(mv("e2", "e4", FLAG));
    EXPECT_EQ(lastFrame(0), (std::vector<int>{0xFF, 0, 65, 0, 66, 0, 67, 0, sq("e4"), WPAWN, sq("e2")}));
    EXPECT_EQ(Board[EP_SQUARE], sq("e4"));
    int start = undoTop;
    makeMove(mv("e8", "d8"));
    EXPECT_EQ(lastFrame(start), (std::vector<int>{0xFF, sq("e4"), 65, 0, sq("d8"), BKING, sq("e8")}));
    EXPECT_EQ(Board[EP_SQUARE], 0);
    EXPECT_EQ(Board[IRREVERSIBLE_PLY], 1); // the king move is reversible
    unmakeMove();
    EXPECT_EQ(Board[EP_SQUARE], sq("e4"));
    unmakeMove();

    setupFen("4k3/4p3/8/8/8/8/4P3/4K3 b - -");
    makeMove(mv("e7", "e5", FLAG));
    EXPECT_EQ(Board[EP_SQUARE], sq("e5"));
    EXPECT_EQ(Board[IRREVERSIBLE_PLY], 2);
}

struct CastleCase {
    const char *fen;
    int move;
    const char *king, *rook; // squares after the move
    int rightsAfter;
};

const CastleCase Castles[] = {
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", 0x1830, "g1", "f1", 12},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", 0x1810, "c1", "d1", 12},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", 0x19F7, "g8", "f8", 3},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", 0x19D7, "c8", "d8", 3},
};

TEST_F(BoardMakeMove, Castling) {
    for (const CastleCase &c : Castles) {
        setupFen(c.fen);
        Snapshot before = snapshot();
        fiftyMoveCount = 7;
        int from = moveFrom(c.move), to = moveTo(c.move);
        makeMove(c.move);
        EXPECT_EQ(Board[sq(c.king)], before.board[from]) << std::hex << c.move;
        int rookHome = (to >> 3) == 6 ? to + 8 : to - 16;
        EXPECT_EQ(Board[sq(c.rook)], before.board[rookHome]) << std::hex << c.move;
        EXPECT_EQ(Board[rookHome], EMPTY);
        EXPECT_EQ(Board[from], EMPTY);
        EXPECT_EQ(Board[CASTLE_RIGHTS], c.rightsAfter) << std::hex << c.move;
        EXPECT_EQ(Board[IRREVERSIBLE_PLY], before.board[IRREVERSIBLE_PLY]);
        EXPECT_EQ(ply, before.ply + 1);
        EXPECT_EQ(fiftyMoveCount, 7);
        unmakeMove();
        EXPECT_TRUE(snapshot() == before) << std::hex << c.move;
    }

    setupFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    makeMove(0x1830);
    EXPECT_EQ(Board[sq("f1")], WROOK);
    EXPECT_EQ(Board[sq("h1")], EMPTY);
    EXPECT_EQ(lastFrame(0), (std::vector<int>{0xFF, 0, sq("f1"), WROOK, sq("h1"), 15, 64, 0, sq("g1"), WKING,
                                              sq("e1"), 14, 64}));

    // An en-passant record comes first, then the rook's, then the king's.
    setupFen("r3k2r/8/8/8/8/8/4P3/R3K2R w KQkq -");
    makeMove(mv("e2", "e4", FLAG));
    int start = undoTop;
    makeMove(0x19D7);
    EXPECT_EQ(Board[sq("d8")], BROOK);
    EXPECT_EQ(Board[sq("a8")], EMPTY);
    EXPECT_EQ(lastFrame(start), (std::vector<int>{0xFF, sq("e4"), 65, 0, sq("d8"), BROOK, sq("a8"), 15, 64, 0,
                                                  sq("c8"), BKING, sq("e8"), 7, 64}));
}

struct RightsCase {
    const char *fen;
    int move;
    int rightsAfter;
};

const RightsCase Rights[] = {
    {"r3k2r/8/8/8/8/8/1B6/4K3 w kq -", mv("b2", "h8"), 8},    // capture on h8, no black piece moved
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", mv("h1", "h2"), 14}, // rook leaves its corner
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", mv("a1", "a8"), 5},  // both queen-side corners at once
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", mv("e8", "d8"), 3},  // king move
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", mv("e1", "e2"), 12},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", mv("a1", "b1"), 13},
    {"r3k2r/8/8/8/8/8/8/R3K2R w Kk -", mv("a1", "b1"), 5}, // no record when nothing changes
};

TEST_F(BoardMakeMove, CastlingRightsFollowTheCornerAndKingSquares) {
    for (const RightsCase &c : Rights) {
        setupFen(c.fen);
        Snapshot before = snapshot();
        makeMove(c.move);
        EXPECT_EQ(Board[CASTLE_RIGHTS], c.rightsAfter) << c.fen << " " << c.move;
        bool logged = false;
        for (int i = before.undoTop + 2; i < undoTop; i += 2) logged = logged || UndoLog[i] == CASTLE_RIGHTS;
        EXPECT_EQ(logged, c.rightsAfter != before.board[CASTLE_RIGHTS]) << c.fen;
        unmakeMove();
        EXPECT_TRUE(snapshot() == before) << c.fen;
    }

    setupFen("r3k2r/8/8/8/8/8/1B6/4K3 w kq -");
    fiftyMoveCount = 5; // left alone
    makeMove(mv("b2", "h8"));
    EXPECT_EQ(lastFrame(0),
              (std::vector<int>{0xFF, 0, 66, 0, 67, BROOK, sq("h8"), WBISHOP, sq("b2"), 12, 64}));
    EXPECT_EQ(Board[IRREVERSIBLE_PLY], 1);
    EXPECT_EQ(fiftyMoveCount, 5);
}

TEST_F(BoardMakeMove, Promotions) {
    const int white[4] = {WQUEEN, WROOK, WBISHOP, WKNIGHT}, black[4] = {BQUEEN, BROOK, BBISHOP, BKNIGHT};
    for (int index = 0; index < 4; index++) {
        int extra = FLAG + index * 0x2000;
        struct {
            const char *fen, *from, *to;
            int piece, captured;
        } cases[] = {
            {"k7/4P3/8/8/8/8/8/4K3 w - -", "e7", "e8", white[index], EMPTY},
            {"k4r2/4P3/8/8/8/8/8/4K3 w - -", "e7", "f8", white[index], BROOK},
            {"4k3/8/8/8/8/8/p7/4K3 b - -", "a2", "a1", black[index], EMPTY},
            {"4k3/8/8/8/8/8/p7/1N2K3 b - -", "a2", "b1", black[index], WKNIGHT},
        };
        for (auto &c : cases) {
            setupFen(c.fen);
            Snapshot before = snapshot();
            fiftyMoveCount = 3;
            makeMove(mv(c.from, c.to, extra));
            EXPECT_EQ(Board[sq(c.to)], c.piece) << c.fen << " " << index;
            EXPECT_EQ(Board[sq(c.from)], EMPTY);
            EXPECT_EQ(Board[IRREVERSIBLE_PLY], ply);
            EXPECT_EQ(fiftyMoveCount, 3);
            unmakeMove();
            EXPECT_TRUE(snapshot() == before) << c.fen << " " << index;
            EXPECT_EQ(Board[sq(c.to)], c.captured);
        }
    }
    // The same index twice in one frame: read backwards, the pawn comes back last.
    setupFen("k7/4P3/8/8/8/8/8/4K3 w - -");
    makeMove(mv("e7", "e8", FLAG + 3 * 0x2000));
    EXPECT_EQ(lastFrame(0),
              (std::vector<int>{0xFF, WPAWN, sq("e7"), 0, 66, 0, 67, 0, sq("e8"), WKNIGHT, sq("e7")}));
    EXPECT_EQ(Board[sq("e8")], WKNIGHT);
    EXPECT_EQ(Board[IRREVERSIBLE_PLY], 1);
}

TEST_F(BoardMakeMove, EnPassantCaptures) {
    setupFen("4k3/8/8/3pP3/8/8/8/4K3 w - d6");
    Snapshot before = snapshot();
    makeMove(mv("e5", "d6", FLAG));
    EXPECT_EQ(lastFrame(0), (std::vector<int>{0xFF, sq("d5"), 65, BPAWN, sq("d5"), 0, 66, 0, 67, 0, sq("d6"),
                                              WPAWN, sq("e5")}));
    EXPECT_EQ(Board[sq("d5")], EMPTY);
    EXPECT_EQ(Board[sq("d6")], WPAWN);
    EXPECT_EQ(Board[sq("e5")], EMPTY);
    EXPECT_EQ(Board[EP_SQUARE], 0);
    unmakeMove();
    EXPECT_TRUE(snapshot() == before);
    EXPECT_EQ(Board[sq("d5")], BPAWN);
    EXPECT_EQ(Board[EP_SQUARE], sq("d5"));

    setupFen("4k3/8/8/8/3Pp3/8/8/4K3 b - d3");
    before = snapshot();
    makeMove(mv("e4", "d3", FLAG));
    EXPECT_EQ(Board[sq("d4")], EMPTY);
    EXPECT_EQ(Board[sq("d3")], BPAWN);
    EXPECT_EQ(Board[IRREVERSIBLE_PLY], 2);
    unmakeMove();
    EXPECT_TRUE(snapshot() == before);
}

TEST_F(BoardMakeMove, FiftyMoveCountAndIrreversiblePly) {
    struct {
        const char *fen;
        int move;
        bool resets;
    } cases[] = {
        {START_FEN, mv("g1", "f3"), false},
        {START_FEN, mv("e2", "e3"), true},
        {"4k3/8/8/3p4/8/8/8/3QK3 w - -", mv("d1", "d5"), true},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", 0x1810, false},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", mv("a8", "a1"), true},
    };
    for (auto &c : cases) {
        setupFen(c.fen);
        ply += 300; // the marker keeps the new ply in two bytes
        int irreversible = lastIrreversiblePly();
        fiftyMoveCount = 41;
        drawMoveCount = 20;
        countGameMove(c.move); // the counters of a move of the game; Black's move ends a move
        EXPECT_EQ(fiftyMoveCount, c.resets ? 0 : 42) << c.fen << " " << c.move;
        EXPECT_EQ(drawMoveCount, c.resets ? 0 : 20 + (ply & 1)) << c.fen << " " << c.move;
        makeMove(c.move);
        EXPECT_EQ(fiftyMoveCount, c.resets ? 0 : 42) << c.fen << " " << c.move; // the make leaves them
        EXPECT_EQ(lastIrreversiblePly(), c.resets ? ply : irreversible) << c.fen << " " << c.move;
        unmakeMove();
        EXPECT_EQ(lastIrreversiblePly(), irreversible);
    }
}

// Plays every move of every position reached by legal moves, and checks
// each frame's form and that taking it back restores everything; and the
// full key after each move, from the frame (always exact) and from the
// move before it is made (exact for a plain move: no special flag, no
// castling right lost, no en-passant square set).
struct RestoreWalk {
    long moves = 0, plainMoves = 0;
    int failures = 0;

    void fail(const char *what, int move) {
        if (failures++ < 5) ADD_FAILURE() << what << " after move " << std::hex << move << " at ply " << ply;
    }

    void walk(int depth) {
        computeAttacks();
        int base = moveTop;
        generateMoves(0);
        for (int i = base; i < moveTop; i++) {
            int move = (uint16_t)MoveStack[i].move;
            Snapshot before = snapshot();
            uint32_t key = computeKey();
            uint64_t full = fullKey(), likely = likelyKeyAfter(full, move);
            makeMove(move);
            moves++;
            if (fullKeyAfterMove(full) != fullKey()) fail("full key from the frame", move);
            if (!(move & SPECIAL_FLAG) && Board[CASTLE_RIGHTS] == before.board[CASTLE_RIGHTS] &&
                !Board[EP_SQUARE]) {
                plainMoves++;
                if (likely != fullKey()) fail("likely key of a plain move", move);
            }
            int size = undoTop - before.undoTop;
            if (UndoLog[before.undoTop] != UNDO_MARKER || size < 5 || size > 15 || (size & 1) == 0)
                fail("bad frame", move);
            for (int k = before.undoTop + 2; k < undoTop; k += 2)
                if (UndoLog[k] >= BOARD_BYTES) fail("bad index", move);
            if (ply != before.ply + 1) fail("ply", move);
            computeAttacks();
            if (depth > 1 && !moverLeftInCheck()) walk(depth - 1);
            unmakeMove();
            if (!(snapshot() == before) || computeKey() != key) fail("not restored", move);
        }
        moveTop = base;
    }
};

TEST_F(BoardMakeMove, MakeThenUnmakeRestoresEveryByte) {
    const char *positions[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
        "8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1",
    };
    RestoreWalk w;
    for (const char *fen : positions) {
        setupFen(fen);
        Snapshot start = snapshot();
        w.walk(3);
        EXPECT_TRUE(snapshot() == start) << fen;
    }
    EXPECT_EQ(w.failures, 0);
    EXPECT_GT(w.moves, 100000);
    EXPECT_GT(w.plainMoves, w.moves / 2);
}

} // namespace
