#include "eval/eval.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"
#include "eval_test_util.h"

namespace {

using evaltest::mirrorPosition;

// Sets up a position with an optional root ply of the same parity and
// builds its attack records.
void setPosition(const char *fen, int rootPly = -1) {
    setupFen(fen);
    if (rootPly >= 0) ply = rootPly;
    computeAttacks();
}

void prepare(const char *fen, int rootPly = -1) {
    setPosition(fen, rootPly);
    preparePieceSquares();
}

// (key ^ randomSeed) % 17 == 8 makes the noise term 0.
int quietEvaluate() {
    randomSeed = 8;
    return evaluate(0);
}

void zeroWeights() {
    penalty_doubled_pawn = penalty_isolated_pawn = penalty_backwards_pawn = bonus_passed_pawn = 0;
    bonus_open_file_rook = bonus_semi_open_file_rook = bonus_seventh_rank_rook = 0;
}

class EvalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetSettings();
        savedSeed = randomSeed;
    }
    void TearDown() override {
        resetSettings();
        randomSeed = savedSeed;
    }
    int32_t savedSeed = 0;
};

using EvalTablesTest = EvalTest;
using EvalPieceSquareTest = EvalTest;

struct NamedTable {
    const char *name;
    const int *table;
    long checksum; // sum of (square + 1) * entry, from the printed tables
    bool rankSymmetric;
};

const NamedTable BaseTables[] = {
    {"KnightTableA", KnightTableA, -1114, false}, {"KnightTableB", KnightTableB, -1560, true},
    {"KnightTableC", KnightTableC, 2498, true},   {"BishopTableA", BishopTableA, -18850, true},
    {"BishopTableB", BishopTableB, 3640, true},   {"BishopTableC", BishopTableC, 43680, true},
    {"RookTableA", RookTableA, 1910, false},      {"RookTableB", RookTableB, 1285, true},
    {"QueenTableA", QueenTableA, -2778, false},   {"QueenTableB", QueenTableB, 17699, true},
    {"QueenTableC", QueenTableC, 32857, false},   {"KingTableA", KingTableA, -113596, false},
    {"KingTableB", KingTableB, -31480, false},    {"KingTableC", KingTableC, 41990, true},
    {"KingTableD", KingTableD, 46528, false},     {"KingTableE", KingTableE, 16114, false},
    {"PawnTableA", PawnTableA, 9609, false},      {"PawnTableB", PawnTableB, 27357, true},
    {"PawnTableC", PawnTableC, 5545, true},       {"PawnTableD", PawnTableD, 24962, false},
    {"PawnTableE", PawnTableE, 21887, false},     {"ControlWeight", ControlWeight, 4094, false},
};

TEST_F(EvalTablesTest, TablesMatchTheirChecksumsAndRankSymmetry) {
    for (const NamedTable &t : BaseTables) {
        long checksum = 0;
        bool symmetric = true;
        for (int s = 0; s < 64; s++) {
            checksum += (s + 1L) * t.table[s];
            symmetric = symmetric && t.table[s] == t.table[s ^ 7];
        }
        EXPECT_EQ(checksum, t.checksum) << t.name;
        EXPECT_EQ(symmetric, t.rankSymmetric) << t.name;
    }
    // Spot checks of the grid orientation: one row per file.
    EXPECT_EQ(KnightTableA[0], -24); // a1
    EXPECT_EQ(KnightTableA[6], -12); // a7
    EXPECT_EQ(KingTableA[48], -40);  // g1
    EXPECT_EQ(ControlWeight[35], 5); // e4
    EXPECT_EQ(ControlWeight[36], 6); // e5
    EXPECT_EQ(PawnTableE[38], 0);    // e7
}

TEST_F(EvalPieceSquareTest, WorkedValuesInTheOpening) {
    prepare("6k1/8/8/8/8/8/8/6K1 w - -");
    EXPECT_EQ(PieceSquareTable[WKNIGHT][0], 273);  // a1
    EXPECT_EQ(PieceSquareTable[WPAWN][9], 316);    // b2
    EXPECT_EQ(PieceSquareTable[WKING][48], 460);   // g1
    EXPECT_EQ(PieceSquareTable[BKING][55], -460);  // g8
    EXPECT_EQ(PieceSquareTable[BKNIGHT][7], -273); // a8
    for (int s = 0; s < 64; s++) EXPECT_EQ(PieceSquareTable[EMPTY][s], 0);
}

TEST_F(EvalPieceSquareTest, PhaseFollowsTheMoveNumber) {
    whiteking_opening = 1000;
    whiteking_middle = 2000;
    whiteking_end = 3000;
    // White king on e1 and g1 (castled), black king on g8 (castled).
    const int Opening[3] = {1000 - 80, 1000 - 40 + 100, -(400 - 40 + 100)};
    const int Middle[3] = {2000 - 25, 2000 - 10 + 100, -(400 - 10 + 100)};
    const int Late[3] = {2000 - 50 - 8 + 20, 2000 - 20 - 14 + 9 + 100, -(400 - 20 - 14 + 9 + 100)};
    const int End[3] = {3000 - 25 - 8 + 20 + 1, 3000 - 10 - 14 + 9 - 4 + 100, -(400 - 10 - 14 + 9 - 4 + 100)};
    const struct {
        int ply, middleGame, middleEndgame, endGame;
        const int *expected;
    } cases[] = {
        {0, 7, 30, 40, Opening},   {13, 7, 30, 40, Opening}, {14, 7, 30, 40, Middle}, {59, 7, 30, 40, Middle},
        {60, 7, 30, 40, Late},     {79, 7, 30, 40, Late},    {80, 7, 30, 40, End},    {1700, 7, 30, 40, End},
        {1599, 7, 30, 2000, Late}, {1600, 7, 30, 2000, End}, {30, 20, 10, 40, Late},  {70, 50, 30, 40, Late},
        {9, 50, 30, 40, Opening},  {100, 50, 30, 40, End},
    };
    for (const auto &c : cases) {
        middle_game = c.middleGame;
        middle_endgame = c.middleEndgame;
        end_game = c.endGame;
        prepare((c.ply & 1) ? "4k3/8/8/8/8/8/8/4K3 b - -" : "4k3/8/8/8/8/8/8/4K3 w - -", c.ply);
        EXPECT_EQ(PieceSquareTable[WKING][32], c.expected[0]) << "ply " << c.ply;
        EXPECT_EQ(PieceSquareTable[WKING][48], c.expected[1]) << "ply " << c.ply;
        EXPECT_EQ(PieceSquareTable[BKING][55], c.expected[2]) << "ply " << c.ply;
    }
}

// With the kings and pawns placed symmetrically, every black entry is minus
// the white entry of the mirrored square, except the black bishop in the
// endgame (adds BishopTableC) and the black pawn in the middle game (adds
// PawnTableC).
TEST_F(EvalPieceSquareTest, BlackEntriesMirrorWhiteOnes) {
    const char *positions[] = {"4k3/8/8/8/8/8/8/4K3", "2k5/1p1p4/8/2p5/2P5/8/1P1P4/2K5"};
    const int plies[] = {0, 14, 60, 80};
    for (const char *placement : positions) {
        for (int phase = 0; phase < 4; phase++) {
            std::string fen = std::string(placement) + " w - -";
            prepare(fen.c_str(), plies[phase]);
            for (int s = 0; s < 64; s++) {
                for (int kind = 0; kind < 6; kind++) {
                    int extra = 0;
                    if (kind == WBISHOP - 1 && phase == 3) extra = BishopTableC[s ^ 7];
                    if (kind == WPAWN - 1 && phase == 1) extra = PawnTableC[s ^ 7];
                    EXPECT_EQ(PieceSquareTable[BKING + kind][s],
                              -(PieceSquareTable[WKING + kind][s ^ 7] + extra))
                        << placement << " phase " << phase << " piece " << kind << " square " << s;
                }
            }
        }
    }
}

TEST_F(EvalPieceSquareTest, RootKingsAndPawnFilesShapeTheEntries) {
    // Knight a1 and rook a1 against a black king on g8, then on a8.
    prepare("6k1/8/8/8/8/8/8/6K1 w - -");
    EXPECT_EQ(PieceSquareTable[WKNIGHT][0], 310 - 24 - 13);
    EXPECT_EQ(PieceSquareTable[WROOK][0], 500 - 5 + 6);
    prepare("k7/8/8/8/8/8/8/6K1 w - -");
    EXPECT_EQ(PieceSquareTable[WKNIGHT][0], 310 - 24 - 7);
    EXPECT_EQ(PieceSquareTable[WROOK][0], 500 - 5);
    for (int rootPly : {60, 80}) {
        prepare("6k1/8/8/8/8/8/8/6K1 w - -", rootPly);
        int rookNearKing = PieceSquareTable[WROOK][0];
        prepare("k7/8/8/8/8/8/8/6K1 w - -", rootPly);
        EXPECT_EQ(PieceSquareTable[WROOK][0], rookNearKing);
        EXPECT_EQ(rookNearKing, 500 - 5);
    }
    // White pawn on b2 with and without a black pawn on the b-file.
    const struct {
        int ply, withBlackPawn, without;
    } pawnCases[] = {
        {0, 100 + 3 + 96 + 18, 100 + 3 + 96 + 18 + 3 + 96 + 0},
        {14, 100 + 3, 100 + 3 + 3 + 0},
        {60, 100 + 41 + 96 + 18, 100 + 41 + 96 + 18 + 41 + 96 + 0},
        {80, 130 + 3 + 96 + 18 + 41, 130 + 3 + 96 + 18 + 41},
    };
    for (const auto &c : pawnCases) {
        prepare("6k1/1p6/8/8/8/8/8/6K1 w - -", c.ply);
        EXPECT_EQ(PieceSquareTable[WPAWN][9], c.withBlackPawn) << c.ply;
        prepare("6k1/8/8/8/8/8/8/6K1 w - -", c.ply);
        EXPECT_EQ(PieceSquareTable[WPAWN][9], c.without) << c.ply;
    }
}

TEST_F(EvalTest, TwoBareKings) {
    // Kd4: 400 - 90; kh8: -(400 + 6); control: Kd4 covers c3 c4 c5 d3 d5 e3
    // e4 e5 (28), kh8 covers g8 g7 h7 (3).
    prepare("7k/8/8/8/3K4/8/8/8 w - -");
    EXPECT_EQ(quietEvaluate(), 310 - 406 + 28 - 3);
    prepare("7k/8/8/8/3K4/8/8/8 b - -");
    EXPECT_EQ(quietEvaluate(), -(310 - 406 + 28 - 3));
    uint32_t key = computeKey();
    randomSeed = 777;
    EXPECT_EQ(evaluate(key), -(310 - 406 + 28 - 3 + (int)((key ^ 777u) % 17) - 8));
}

TEST_F(EvalTest, FixedPawnTerms) {
    zeroWeights();
    // Kings h1/h8 cancel; their control cancels too. Pa2 is 100 and covers
    // b3 (+1), g = 3 costs 45.
    prepare("7k/8/8/8/8/8/P7/7K w - -");
    EXPECT_EQ(quietEvaluate(), 100 + 1 - 45);
    // Pa2 and Pa3 (100 + 2 for the open-file table): 15 + 45 each.
    prepare("7k/8/8/8/8/P7/P7/7K w - -");
    EXPECT_EQ(quietEvaluate(), 100 + 102 + 2 - 2 * (15 + 45));
    // The same with the default weights: isolated -10 each, passed +10 per
    // rank from the first, doubled -10 each.
    resetSettings();
    prepare("7k/8/8/8/8/8/P7/7K w - -");
    EXPECT_EQ(quietEvaluate(), 100 + 1 - 45 - 10 + 10);
    prepare("7k/8/8/8/8/P7/P7/7K w - -");
    EXPECT_EQ(quietEvaluate(), 100 + 102 + 2 - 2 * (15 + 45) - 2 * 10 - 2 * 10 + 10 + 20);
}

// The pawn weights get distinct digits, so the difference against a zero
// weight evaluation counts each term.
TEST_F(EvalTest, PawnWeights) {
    const struct {
        const char *fen;
        int weighted;
    } cases[] = {
        {"7k/8/8/8/8/8/P7/7K w - -", -10 + 1000},                   // isolated, passed from rank 2
        {"7k/8/8/8/8/P7/P7/7K w - -", 2 * (-1 - 10) + 1000 + 2000}, // doubled and isolated
        {"7k/8/8/8/3P4/4P3/8/7K w - -", -100 + 3000 + 2000},        // e3 backward
        {"7k/8/8/8/8/3PP3/8/7K w - -", 2000 + 2000},                // level neighbours guard
        {"7k/2p5/8/8/3P4/4P3/8/7K w - -", -100 + 2000 + 10},        // c7 stops d4, is isolated
        {"7k/8/4p3/3p4/8/8/8/7K w - -", 100 - 3000 - 2000},         // mirror: e6 backward
        {"7k/8/8/8/8/2P5/2PP4/7K w - -", -2 + 1000 + 2000 + 1000},  // doubled, guarded
        {"7k/8/8/8/8/8/P6P/K7 w - -", -20 + 2000},                  // both isolated
    };
    for (const auto &c : cases) {
        zeroWeights();
        prepare(c.fen);
        int plain = quietEvaluate();
        penalty_doubled_pawn = 1;
        penalty_isolated_pawn = 10;
        penalty_backwards_pawn = 100;
        bonus_passed_pawn = 1000;
        EXPECT_EQ(quietEvaluate() - plain, c.weighted) << c.fen;
    }
}

TEST_F(EvalTest, RookFiles) {
    zeroWeights();
    // Ra1 is 500 - 5 + 7 (files to the black king). Control with the kings on
    // h1/h8: the rook covers the a-file up to the first piece and b1..h1.
    const struct {
        const char *fen;
        int expected;
    } fixed[] = {
        {"7k/8/8/8/8/8/8/R6K w - -", 502 + (11 + 7 + 2 - 3) + 20},                // open file
        {"7k/p7/8/8/8/8/8/R6K w - -", 502 - 100 + (9 + 7 + 2 - 3 - 1) + 45 + 10}, // black pawn on a7
        {"7k/8/8/8/8/8/P7/R6K w - -", 502 + 100 + (1 + 7 + 2 + 1 - 3) - 45},      // own pawn on a2
    };
    for (const auto &c : fixed) {
        prepare(c.fen);
        EXPECT_EQ(quietEvaluate(), c.expected) << c.fen;
    }
    const struct {
        const char *fen;
        int weighted;
    } weighted[] = {
        {"7k/8/8/8/8/8/8/R6K w - -", 1000},  {"7k/p7/8/8/8/8/8/R6K w - -", 100},
        {"7k/8/8/8/8/8/P7/R6K w - -", 0},    {"7k/R7/8/8/8/8/8/7K w - -", 1010},
        {"7k/8/8/8/8/8/r7/7K w - -", -1010}, {"r6k/8/8/8/8/8/P7/7K w - -", -100},
        {"7k/8/8/8/8/8/P7/r6K w - -", -100}, {"7k/1p6/8/8/8/8/1P6/1r5K w - -", 0},
    };
    for (const auto &c : weighted) {
        zeroWeights();
        prepare(c.fen);
        int plain = quietEvaluate();
        bonus_open_file_rook = 1000;
        bonus_semi_open_file_rook = 100;
        bonus_seventh_rank_rook = 10;
        EXPECT_EQ(quietEvaluate() - plain, c.weighted) << c.fen;
    }
}

TEST_F(EvalTest, SquareControlUsesTheMirroredWeightForBlack) {
    const struct {
        int square, white, black, change;
    } cases[] = {
        {35, 0, 1, -6}, // Black on e4 reads e5
        {35, 1, 0, 5},  {35, 2, 2, 0},  {36, 3, 2, 6},
        {36, 0, 1, -5}, {56, 0, 1, -2}, // the white king's own square h1 reads h8
    };
    prepare("7k/8/8/8/8/8/8/7K w - -");
    int base = quietEvaluate();
    for (const auto &c : cases) {
        computeAttacks();
        whiteInfo.attacks[c.square] = (uint8_t)c.white;
        blackInfo.attacks[c.square] = (uint8_t)c.black;
        EXPECT_EQ(quietEvaluate() - base, c.change) << c.square;
    }
}

TEST_F(EvalTest, NoiseStaysWithinEightPoints) {
    prepare("7k/8/8/8/8/8/8/7K w - -");
    int base = quietEvaluate();
    const struct {
        uint32_t x;
        int noise;
    } cases[] = {{0, -8}, {17, -8}, {16, 8}, {8, 0}, {32, 7}, {0xFFFFFFFFu, -8}};
    for (const auto &c : cases) {
        randomSeed = (int32_t)(c.x ^ 12345u);
        EXPECT_EQ(evaluate(12345u) - base, c.noise) << c.x;
    }
    std::set<int> seen;
    randomSeed = 0x5A5A5A5A;
    for (uint32_t key = 0; key < 1000; key++) seen.insert(evaluate(key * 2654435761u) - base);
    EXPECT_EQ(*seen.begin(), -8);
    EXPECT_EQ(*seen.rbegin(), 8);
    EXPECT_EQ(seen.size(), 17u);
}

TEST_F(EvalTest, EvaluatingChangesNothing) {
    prepare("r1bqk2r/pp2bppp/2n2n2/2pp4/3P4/2P1PN2/PP1N1PPP/R1BQKB1R w KQkq -");
    uint8_t board[BOARD_BYTES];
    int table[13][64];
    SideInfo white = whiteInfo, black = blackInfo;
    uint32_t history0 = KeyHistory[0];
    memcpy(board, Board, sizeof board);
    memcpy(table, PieceSquareTable, sizeof table);
    randomSeed = 99;
    evaluate(computeKey());
    EXPECT_EQ(memcmp(board, Board, sizeof board), 0);
    EXPECT_EQ(memcmp(table, PieceSquareTable, sizeof table), 0);
    EXPECT_EQ(memcmp(&white, &whiteInfo, sizeof white), 0);
    EXPECT_EQ(memcmp(&black, &blackInfo, sizeof black), 0);
    EXPECT_EQ(ply, 0);
    EXPECT_EQ(KeyHistory[0], history0);
    EXPECT_EQ(randomSeed, 99);
    // Preparing changes only the table.
    preparePieceSquares();
    EXPECT_EQ(memcmp(board, Board, sizeof board), 0);
    EXPECT_EQ(memcmp(&white, &whiteInfo, sizeof white), 0);
    EXPECT_EQ(ply, 0);
}

// A position and its colour-flipped mirror score the same for the side to
// move. The phases are chosen to avoid the two asymmetric cells: no pawns in
// the middle game and no bishops in the endgame.
TEST_F(EvalTest, MirroredPositionScoresTheSame) {
    const struct {
        const char *fen;
        int rootPly;
    } cases[] = {
        {"r1bqk2r/pp2bppp/2n2n2/2pp4/3P4/2P1PN2/PP1N1PPP/R1BQKB1R w KQkq -", 0},
        {"r1bqk2r/pp2bppp/2n2n2/2pp4/3P4/2P1PN2/PP1N1PPP/R1BQKB1R w KQkq -", 60},
        {"1r4k1/3R1ppp/p1n5/1pPp4/3P4/P3P3/5PPP/6K1 b - -", 61},
        {"4k3/2r5/8/3b4/8/1N6/5Q2/4K2R w - -", 20},
        {"6k1/5ppp/8/3n4/8/2P5/PP3PPP/3R2K1 w - -", 90},
        {"6k1/5ppp/8/3n4/8/2P5/PP3PPP/3R2K1 b - -", 1},
    };
    for (const auto &c : cases) {
        prepare(c.fen, c.rootPly);
        int original = quietEvaluate();
        mirrorPosition();
        preparePieceSquares();
        EXPECT_EQ(quietEvaluate(), original) << c.fen << " ply " << c.rootPly;
    }
}

} // namespace
