// Attack records: counts per square, king squares and pawn files, checked
// by hand in the start position and against a plain file-and-rank
// recomputation over many positions.
#include <gtest/gtest.h>

#include <cstring>

#include "board/board.h"
#include "board_test_util.h"

namespace {

using namespace boardtest;

class BoardAttacks : public testing::Test {
  protected:
    void setPosition(const char *fen) {
        setupFen(fen);
        computeAttacks();
    }
};

// Line directions and knight jumps as (files, ranks), in the bit order of
// the direction tables.
const int LineSteps[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
const int KnightJumps[8][2] = {{-1, 2}, {1, 2}, {2, 1}, {2, -1}, {-1, -2}, {1, -2}, {-2, 1}, {-2, -1}};

bool onBoard(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

TEST_F(BoardAttacks, DirectionTablesFollowTheBoardEdges) {
    for (int d = 0; d < 8; d++) {
        EXPECT_EQ(StepOffset[d], LineSteps[d][0] * 8 + LineSteps[d][1]) << d;
        EXPECT_EQ(KnightOffset[d], KnightJumps[d][0] * 8 + KnightJumps[d][1]) << d;
    }
    for (int s = 0; s < 64; s++) {
        int neighbours = 0, jumps = 0;
        for (int d = 0; d < 8; d++) {
            if (onBoard((s >> 3) + LineSteps[d][0], (s & 7) + LineSteps[d][1])) neighbours |= 1 << d;
            if (onBoard((s >> 3) + KnightJumps[d][0], (s & 7) + KnightJumps[d][1])) jumps |= 1 << d;
        }
        EXPECT_EQ(NeighbourMask[s], neighbours) << s;
        EXPECT_EQ(KnightMask[s], jumps) << s;
    }
    EXPECT_EQ(NeighbourMask[sq("a1")], 7);
    EXPECT_EQ(NeighbourMask[sq("h8")], 112);
    EXPECT_EQ(KnightMask[sq("a1")], 6);
    EXPECT_EQ(KnightMask[sq("h8")], 144);
}

TEST_F(BoardAttacks, StartPosition) {
    setPosition(START_FEN);
    // White's counts, rank 1 to rank 3 from the a-file; ranks 4 to 8 are 0.
    const int expected[3][8] = {
        {0, 1, 1, 1, 1, 1, 1, 0},
        {1, 1, 1, 4, 4, 1, 1, 1},
        {2, 2, 3, 2, 2, 3, 2, 2},
    };
    for (int s = 0; s < 64; s++) {
        int file = s >> 3, rank = s & 7;
        int count = rank < 3 ? expected[rank][file] : 0;
        EXPECT_EQ(whiteInfo.attacks[s], count) << "white, square " << s;
        EXPECT_EQ(blackInfo.attacks[s ^ 7], count) << "black, square " << (s ^ 7);
    }
    EXPECT_EQ(whiteInfo.kingSquare, sq("e1"));
    EXPECT_EQ(blackInfo.kingSquare, sq("e8"));
    for (int i = 0; i < 10; i++) {
        int count = (i == 0 || i == 9) ? 0 : 1;
        EXPECT_EQ(whiteInfo.pawnFiles[i], count) << i;
        EXPECT_EQ(blackInfo.pawnFiles[i], count) << i;
    }
    EXPECT_EQ(friendInfo, &whiteInfo);
    EXPECT_EQ(enemyInfo, &blackInfo);
    EXPECT_FALSE(sideToMoveInCheck());

    ply = 1;
    computeAttacks();
    EXPECT_EQ(friendInfo, &blackInfo);
    EXPECT_EQ(enemyInfo, &whiteInfo);
}

TEST_F(BoardAttacks, RaysStopAtTheFirstOccupiedSquare) {
    setPosition("4k3/8/8/8/8/8/P7/R3K3 w - -");
    EXPECT_EQ(whiteInfo.attacks[sq("a2")], 1); // the rook defends its pawn
    EXPECT_EQ(whiteInfo.attacks[sq("a3")], 0); // and sees nothing behind it
    EXPECT_EQ(whiteInfo.attacks[sq("b3")], 1); // the pawn's one diagonal

    setPosition("4k3/8/8/8/8/8/n7/R3K3 w - -");
    EXPECT_EQ(whiteInfo.attacks[sq("a2")], 1);
    EXPECT_EQ(whiteInfo.attacks[sq("a3")], 0);
    EXPECT_EQ(blackInfo.attacks[sq("c1")], 1);
}

TEST_F(BoardAttacks, KingSquaresAndCheck) {
    setPosition("8/8/8/8/8/8/8/1R2K3 b - -"); // black has no king
    EXPECT_EQ(blackInfo.kingSquare, 0);
    EXPECT_TRUE(sideToMoveInCheck()); // the test reads a1, which the rook attacks

    setPosition("K7/8/8/8/8/8/8/K6K w - -"); // several kings: the highest square
    EXPECT_EQ(whiteInfo.kingSquare, sq("h1"));

    setPosition("4k3/8/8/8/8/8/8/4K2r w - -");
    EXPECT_TRUE(sideToMoveInCheck());
    ply = 1; // as after a white move that left its king attacked
    computeAttacks();
    EXPECT_FALSE(sideToMoveInCheck());
    EXPECT_TRUE(moverLeftInCheck()); // as after a white move that left its king attacked
}

TEST_F(BoardAttacks, PawnsOnEdgeFilesAndLastRanksStayOnTheBoard) {
    // White pawns on a8, h8, a2, h2; black pawns on a1, h1, a7, h7.
    setPosition("P1k4P/p6p/8/8/8/8/P6P/p3K2p w - -");
    EXPECT_EQ(whiteInfo.attacks[sq("b3")], 1);
    EXPECT_EQ(whiteInfo.attacks[sq("g3")], 1);
    EXPECT_EQ(blackInfo.attacks[sq("b6")], 1);
    EXPECT_EQ(blackInfo.attacks[sq("g6")], 1);
    // The pawns on their last rank attack nothing (in particular not the
    // squares a wrapped step would reach: c1 and h1, a8 and f8).
    EXPECT_EQ(whiteInfo.attacks[sq("c1")], 0);
    EXPECT_EQ(whiteInfo.attacks[sq("h1")], 0);
    EXPECT_EQ(blackInfo.attacks[sq("a8")], 0);
    EXPECT_EQ(blackInfo.attacks[sq("f8")], 0);
    EXPECT_EQ(whiteInfo.pawnFiles[1], 2);
    EXPECT_EQ(whiteInfo.pawnFiles[8], 2);
    EXPECT_EQ(blackInfo.pawnFiles[1], 2);
    EXPECT_EQ(blackInfo.pawnFiles[8], 2);
    EXPECT_EQ(
        whiteInfo.pawnFiles[0] + whiteInfo.pawnFiles[9] + blackInfo.pawnFiles[0] + blackInfo.pawnFiles[9], 0);
}

// The records recomputed with file and rank arithmetic.
struct ReferenceRecords {
    int attacks[2][64];
    int kingSquare[2];
    int pawnFiles[2][10];
};

void referenceAttacks(ReferenceRecords &r) {
    memset(&r, 0, sizeof r);
    for (int s = 0; s < 64; s++) {
        int piece = Board[s];
        if (!piece) continue;
        int side = piece > 6, kind = side ? piece - 6 : piece;
        int file = s >> 3, rank = s & 7;
        auto add = [&](int f, int rk) {
            if (onBoard(f, rk)) r.attacks[side][f * 8 + rk]++;
        };
        switch (kind) {
        case WKING:
            r.kingSquare[side] = s;
            for (auto &d : LineSteps) add(file + d[0], rank + d[1]);
            break;
        case WKNIGHT:
            for (auto &d : KnightJumps) add(file + d[0], rank + d[1]);
            break;
        case WQUEEN:
        case WROOK:
        case WBISHOP:
            for (auto &d : LineSteps) {
                bool diagonal = d[0] && d[1];
                if ((kind == WROOK && diagonal) || (kind == WBISHOP && !diagonal)) continue;
                for (int f = file + d[0], rk = rank + d[1]; onBoard(f, rk); f += d[0], rk += d[1]) {
                    add(f, rk);
                    if (Board[f * 8 + rk]) break;
                }
            }
            break;
        case WPAWN: {
            r.pawnFiles[side][file + 1]++;
            int forward = rank + (side ? -1 : 1);
            add(file - 1, forward);
            add(file + 1, forward);
            break;
        }
        }
    }
}

int mismatches = 0;

void compareWithReference() {
    computeAttacks();
    ReferenceRecords r;
    referenceAttacks(r);
    const SideInfo *info[2] = {&whiteInfo, &blackInfo};
    for (int side = 0; side < 2; side++) {
        bool same = info[side]->kingSquare == r.kingSquare[side];
        for (int s = 0; s < 64; s++) same = same && info[side]->attacks[s] == r.attacks[side][s];
        for (int i = 0; i < 10; i++) same = same && info[side]->pawnFiles[i] == r.pawnFiles[side][i];
        if (!same && mismatches++ < 5)
            ADD_FAILURE() << "records differ for side " << side << " at ply " << ply;
    }
}

// Compares the records in every position reached by legal moves.
void walk(int depth) {
    compareWithReference();
    if (depth == 0) return;
    computeAttacks();
    int base = moveTop;
    generateMoves(0);
    for (int i = base; i < moveTop; i++) {
        makeMove(MoveStack[i].move);
        computeAttacks();
        if (!moverLeftInCheck()) walk(depth - 1);
        unmakeMove();
    }
    moveTop = base;
}

TEST_F(BoardAttacks, MatchPlainRecomputationInManyPositions) {
    const char *positions[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1",
        "P1k4P/p6p/8/8/8/8/P6P/p3K2p w - -",
    };
    mismatches = 0;
    for (const char *fen : positions) {
        setupFen(fen);
        walk(2);
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
