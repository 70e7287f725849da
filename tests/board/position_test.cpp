// The position model: KeyTable filling, position keys, FEN set-up with its
// error handling, and the board display.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "board/board.h"
#include "board_test_util.h"

namespace {

using namespace boardtest;

// The minimal standard generator, written out independently.
int32_t minimalStandard(int32_t s) {
    int32_t t = 16807 * (s % 127773) - 2836 * (s / 127773);
    return t < 0 ? t + 2147483647 : t;
}

// XOR of the piece keys of the occupied squares, without the side term.
uint32_t pieceKeys() {
    uint32_t key = 0;
    for (int s = 0; s < 64; s++)
        if (Board[s]) key ^= KeyTable[Board[s] - 1][s];
    return key;
}

class BoardFen : public testing::Test {
  protected:
    void SetUp() override {
        savedSeed = randomSeed;
        randomSeed = 1;
        fillKeyTable();
    }
    void TearDown() override { randomSeed = savedSeed; }
    int32_t savedSeed = 0;
};

const char StartDiagram[] = "8  r n b q k b n r\n"
                            "7  p p p p p p p p\n"
                            "6  - - - - - - - -\n"
                            "5  - - - - - - - -\n"
                            "4  - - - - - - - -\n"
                            "3  - - - - - - - -\n"
                            "2  P P P P P P P P\n"
                            "1  R N B Q K B N R\n"
                            "   a b c d e f g h\n"
                            "1. White to move. KQkq \n";

TEST_F(BoardFen, KeyTableIsDrawnFromTheGeneratorStartingAtOne) {
    int32_t s = 1;
    bool same = true;
    for (int piece = 0; piece < 12; piece++) {
        for (int square = 0; square < 64; square++) {
            uint32_t key = 0;
            for (int byte = 0; byte < 4; byte++) {
                s = minimalStandard(s);
                key |= (uint32_t)(s & 0xFF) << (8 * byte);
            }
            same = same && KeyTable[piece][square] == key;
        }
    }
    EXPECT_TRUE(same);
    EXPECT_EQ(randomSeed, s); // the generator's final state stays
    EXPECT_EQ(KeyTable[0][0] & 0xFF, 0xA7u);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(KeyTable)[0], 0xA7);
}

TEST_F(BoardFen, StartPosition) {
    memset(KeyHistory, 0, sizeof KeyHistory);
    moveTop = 9;
    undoTop = 21;
    setupFen(START_FEN);
    const uint8_t backRank[8] = {WROOK, WKNIGHT, WBISHOP, WQUEEN, WKING, WBISHOP, WKNIGHT, WROOK};
    for (int file = 0; file < 8; file++) {
        for (int rank = 0; rank < 8; rank++) {
            int expected = rank == 0   ? backRank[file]
                           : rank == 1 ? WPAWN
                           : rank == 6 ? BPAWN
                           : rank == 7 ? backRank[file] + 6
                                       : EMPTY;
            EXPECT_EQ(Board[file * 8 + rank], expected) << "square " << file * 8 + rank;
        }
    }
    EXPECT_EQ(Board[CASTLE_RIGHTS], 15);
    EXPECT_EQ(Board[EP_SQUARE], 0);
    EXPECT_EQ(Board[IRREVERSIBLE_PLY], 0);
    EXPECT_EQ(ply, 0);
    EXPECT_EQ(moveTop, 0);
    EXPECT_EQ(undoTop, 0);

    uint32_t key = computeKey();
    EXPECT_EQ(key, pieceKeys() ^ 1u); // white to move flips the lowest bit
    EXPECT_EQ(KeyHistory[0], key);
    ply = 1;
    EXPECT_EQ(computeKey(), pieceKeys());
    ply = 0;

    // A second fill from the same seed gives the same key.
    randomSeed = 1;
    fillKeyTable();
    EXPECT_EQ(computeKey(), key);
}

// Set-up prints nothing of its own (the console shows the board after it);
// the diagram is showBoard's.
TEST_F(BoardFen, SetUpIsSilentAndTheDiagramIsShowBoards) {
    int read = -1;
    EXPECT_EQ(captureOutput([&] { read = setupFen(START_FEN); }), "");
    EXPECT_EQ(read, 1);
    EXPECT_EQ(captureOutput([] { showBoard(); }), StartDiagram);
}

TEST_F(BoardFen, BlackToMoveWithEnPassantPawn) {
    setupFen("4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1");
    std::string out = captureOutput([] { showBoard(); });
    EXPECT_EQ(out, "8  - - - - k - - -\n"
                   "7  - - - - - - - -\n"
                   "6  - - - - - - - -\n"
                   "5  - - - - - - - -\n"
                   "4  - - - - P - - -\n"
                   "3  - - - - - - - -\n"
                   "2  - - - - - - - -\n"
                   "1  - - - - K - - -\n"
                   "   a b c d e f g h\n"
                   "1. Black to move.  e4\n");
    EXPECT_EQ(ply, 1);
    EXPECT_EQ(Board[IRREVERSIBLE_PLY], 1);
    EXPECT_EQ(Board[EP_SQUARE], 35);
    EXPECT_EQ(Board[CASTLE_RIGHTS], 0);
    EXPECT_EQ(KeyHistory[1], computeKey());
    EXPECT_EQ(computeKey(), pieceKeys());
}

TEST_F(BoardFen, StateLineShowsMoveNumberAndEachRight) {
    setupFen("r3k2r/8/8/8/8/8/8/R3K2R w Kq -");
    ply = 37;
    std::string out = captureOutput([] { showBoard(); });
    EXPECT_EQ(out.substr(out.find("   a b")), "   a b c d e f g h\n19. Black to move. Kq \n");
}

struct AcceptedFen {
    const char *text;
    const char *samePlacementAs; // nullptr: the text's own placement
    int ply, rights, ep;
};

const AcceptedFen Accepted[] = {
    {" \t\n\v\f\r"
     "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
     START_FEN, 0, 15, 0},
    {"8/8/8/8/8/8/8/8 w - -", nullptr, 0, 0, 0},
    {"rnbq/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "rnbq4/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", 0, 15,
     0},
    {"4k3/8/8/8/8/8/8/4K3 b", nullptr, 1, 0, 0},    // no castling field
    {"4k3/8/8/8/8/8/8/4K3", nullptr, 0, 0, 0},      // text ends after the placement
    {"4k3/8/8/8/8/8/8/4K3 ", nullptr, 0, 0, 0},     // only the separator
    {"4k3/8/8/8/8/8/8/4K3 x KQ", nullptr, 0, 3, 0}, // any letter but b means white
    {"r3k2r/8/8/8/8/8/8/R3K2R w qK - 5 20", nullptr, 0, 9, 0},
    {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 3", nullptr, 0, 0, 28}, // d5
    {"4k3/8/8/8/3Pp3/8/8/4K3 b - d3", nullptr, 1, 0, 27},     // d4
    {"4k3/8/8/8/8/8/8/4K3 w - h3 a6", nullptr, 0, 0, 60},     // the fourth field only, rank ignored
    {"4k3/8/8/8/8/8/8/4K3 \t b", nullptr, 1, 0, 0},           // any blanks between fields
    // Shredder-FEN and X-FEN castling fields: a rook's file beyond its
    // king's is the king side; a king off its square reads as on e1 or e8.
    {"r3k2r/8/8/8/8/8/8/R3K2R w HAha - 0 1", nullptr, 0, 15, 0},
    {"r3k2r/8/8/8/8/8/8/R3K2R b Ah -", nullptr, 1, 6, 0},
    {"1r2k1r1/8/8/8/8/8/8/1R2K1R1 w GBgb -", nullptr, 0, 15, 0},
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 bm O-O; id \"x\"", nullptr, 0, 15, 0}, // words after six fields
    {"4k3/8/8/8/8/8/8/4K3 w K- - 3", nullptr, 0, 1, 0},
    {"8/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - -", nullptr, 0, 0, 0}, // 16 pieces, 8 pawns: the most
};

TEST_F(BoardFen, AcceptedTexts) {
    for (const AcceptedFen &c : Accepted) {
        uint8_t squares[64];
        if (c.samePlacementAs) {
            setupFen(c.samePlacementAs);
            memcpy(squares, Board, 64);
        }
        setupFen(c.text);
        if (!c.samePlacementAs) memcpy(squares, Board, 64);
        EXPECT_EQ(memcmp(Board, squares, 64), 0) << c.text;
        EXPECT_EQ(ply, c.ply) << c.text;
        EXPECT_EQ(Board[IRREVERSIBLE_PLY], c.ply) << c.text;
        EXPECT_EQ(Board[CASTLE_RIGHTS], c.rights) << c.text;
        EXPECT_EQ(Board[EP_SQUARE], c.ep) << c.text;
        EXPECT_EQ(KeyHistory[ply], computeKey()) << c.text;
    }
    setupFen("8/8/8/8/8/8/8/8 w - -");
    for (int s = 0; s < BOARD_BYTES; s++) EXPECT_EQ(Board[s], 0) << s;
}

struct BadFen {
    const char *text;
    const char *kept; // a valid placement holding exactly the squares read before the error
};

const BadFen Bad[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN9 w KQkq -", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1"},
    {"", "8/8/8/8/8/8/8/8"},
    {"  \t ", "8/8/8/8/8/8/8/8"},
    {"rnbq0/8/8/8/8/8/8/8 w", "rnbq4/8/8/8/8/8/8/8"},
    {"x", "8/8/8/8/8/8/8/8"},
    {"rnbqkbnrp/8/8/8/8/8/8/8 w", "rnbqkbnr/8/8/8/8/8/8/8"}, // a ninth square by a piece
    {"rnbqk4/8/8/8/8/8/8/8 w", "rnbqk3/8/8/8/8/8/8/8"},      // a ninth square by a digit
    {"8/8/8/8/8/8/8/K3/ w", "8/8/8/8/8/8/8/K7"},             // "/" once rank 1 has begun
    {"8/8/8/8/8/8/8/4/4 w", "8/8/8/8/8/8/8/8"},
    {"rnbqkbnr/pppppppp", "rnbqkbnr/pppppppp/8/8/8/8/8/8"}, // the text ends in the placement
    {"8/8/8/8/8/8/8/7", "8/8/8/8/8/8/8/8"},
    {"K6k/8/8/8/8/8/8/9", "K6k/8/8/8/8/8/8/8"},
};

TEST_F(BoardFen, ErrorsKeepTheSquaresReadAndTheGameState) {
    for (const BadFen &c : Bad) {
        setupFen(c.kept);
        uint8_t kept[64];
        memcpy(kept, Board, 64);

        setupFen("r3k2r/8/8/8/4p3/8/3P4/R3K2R w KQkq -");
        makeMove(25 * 64 + 27 + SPECIAL_FLAG); // d2-d4, setting the en-passant square
        moveTop = 5;
        KeyHistory[0] = 111;
        KeyHistory[1] = 222;
        int undoBefore = undoTop;

        int read = -1;
        EXPECT_EQ(captureOutput([&] { read = setupFen(c.text); }), "fen error\n\n") << c.text;
        EXPECT_EQ(read, 0) << c.text;
        EXPECT_EQ(memcmp(Board, kept, 64), 0) << c.text;
        EXPECT_EQ(Board[CASTLE_RIGHTS], 0) << c.text;
        EXPECT_EQ(Board[EP_SQUARE], 0) << c.text;
        EXPECT_EQ(Board[IRREVERSIBLE_PLY], 0) << c.text;
        EXPECT_EQ(ply, 1) << c.text;
        EXPECT_EQ(moveTop, 5) << c.text;
        EXPECT_EQ(undoTop, undoBefore) << c.text;
        EXPECT_EQ(KeyHistory[0], 111u) << c.text;
        EXPECT_EQ(KeyHistory[1], 222u) << c.text;
    }
}

// Positions no game reaches: a side with more than 16 pieces or 8 pawns, or
// the side not to move in check. The report is the one for a bad text, and
// the game before the text stays as it was, attack records included.
TEST_F(BoardFen, ImpossiblePositionsAreRefusedAndTheGameKept) {
    const char *refused[] = {
        "4k3/8/8/8/8/8/8/r3K3 b - -",                     // White's king attacked by the rook
        "4k3/8/8/8/8/8/8/4K2r b KQkq - 0 1",              // the same with every field
        "4k3/4Q3/8/8/8/8/8/4K3 w - -",                    // Black's king attacked
        "KKkk4/8/8/8/8/8/8/6Qk w - -",                    // one of two black kings attacked
        "k7/8/P7/PPPPPPPP/8/8/8/K7 w - -",                // nine white pawns
        "k7/pp6/pppppp2/8/8/8/8/K7 b - -",                // eight black pawns: allowed
        "rnbqkbnr/pppppppp/n7/8/8/8/PPPPPPPP/RNBQKBNR w", // seventeen black pieces
    };
    const bool allowed[] = {false, false, false, false, false, true, false};
    for (int i = 0; i < 7; i++) {
        setupFen("r3k2r/8/8/8/4p3/8/3P4/R3K2R w KQkq -");
        makeMove(25 * 64 + 27 + SPECIAL_FLAG); // d2-d4
        uint8_t before[BOARD_BYTES];
        memcpy(before, Board, sizeof Board);
        int undoBefore = undoTop;
        uint32_t key = PieceKey;
        int read = -1;
        std::string out = captureOutput([&] { read = setupFen(refused[i]); });
        EXPECT_EQ(read, allowed[i] ? 1 : 0) << refused[i];
        if (allowed[i]) continue;
        EXPECT_EQ(out, "fen error\n\n") << refused[i];
        EXPECT_EQ(memcmp(Board, before, sizeof Board), 0) << refused[i];
        EXPECT_EQ(ply, 1) << refused[i];
        EXPECT_EQ(undoTop, undoBefore) << refused[i];
        EXPECT_EQ(PieceKey, key) << refused[i];
        EXPECT_EQ(friendInfo, &blackInfo) << refused[i];
        EXPECT_FALSE(sideToMoveInCheck()) << refused[i];
    }
}

} // namespace
