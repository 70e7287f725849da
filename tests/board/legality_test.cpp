// The set-based generator and legality tests against the record-based
// generator and makeMove: at every node of a shallow tree from positions
// with pins, en passant discovering checks or answering them, castling
// through and beside attacked squares, double checks and promotions, the
// legal moves (with their encoding) are the same, isPseudoLegal accepts
// exactly the moves generateMoves gives, isLegal agrees with the king's
// safety after the move, and the checkers agree with the attack records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/board.h"
#include "board_test_util.h"

namespace {

using namespace boardtest;

const char *const Tricky[] = {
    START_FEN,
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    // en passant: pinned on the rank, on the diagonal, and taking the pawn
    // that gives check; a double step that lets a pawn of the king's side
    // be taken with a discovered check
    "8/8/8/K2pP2r/8/8/8/7k w - d5 0 1",
    "8/8/4k3/8/2pP4/8/B7/6K1 b - d3 0 1",
    "8/8/8/3pP3/4K3/8/8/k7 w - d5 0 1",
    "8/2p5/8/KP5q/8/8/8/k7 b - - 0 1",
    // castling: a rook attacks the square the king passes, the square it
    // reaches, only the b-file square (long castling stays legal), or the
    // king stands in check
    "4k3/8/8/8/8/8/5r2/R3K2R w KQ - 0 1",
    "4k3/8/8/8/8/8/6r1/R3K2R w KQ - 0 1",
    "4k3/8/8/8/8/8/1r6/R3K2R w KQ - 0 1",
    "4k3/8/8/8/8/8/4r3/R3K2R w KQ - 0 1",
    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1",
    // double check, a king stepping back along the checking line, a pinned
    // piece that can only move along its pin
    "4k3/8/8/8/8/5n2/8/R3K2r w Q - 0 1",
    "4k3/8/8/8/8/8/8/r3K3 w - - 0 1",
    "4k3/4r3/8/8/8/4R3/3B4/4K3 w - - 0 1",
    // promotions with and without captures, a pinned promoting pawn, a
    // promotion that answers a check
    "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1",
    "2r5/1P6/8/8/8/8/8/1K4k1 w - - 0 1",
    "1r2k3/P7/8/8/8/8/8/K7 w - - 0 1",
    "r3k3/1P6/8/8/8/8/8/K7 w - - 0 1",
};

std::vector<int> sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The record-based generator's pseudo-legal and legal moves.
void recordMoves(std::vector<int> &pseudo, std::vector<int> &legal) {
    computeAttacks();
    int base = moveTop;
    generateMoves(0);
    for (int i = base; i < moveTop; i++) {
        int move = MoveStack[i].move & 0xFFFF;
        pseudo.push_back(move);
        makeMove(move);
        if (!moverKingAttacked()) legal.push_back(move);
        unmakeMove();
    }
    moveTop = base;
    computeAttacks();
}

// Compares the two at this node and, to depth, below it; exhaustive says
// whether every move word is put to isPseudoLegal.
void compareTree(const std::string &path, int depth, bool exhaustive) {
    std::vector<int> pseudo, legal;
    recordMoves(pseudo, legal);
    NodeSets n;
    computeNodeSets(n);
    ASSERT_EQ(n.checkers != 0, sideToMoveInCheck()) << path;
    ASSERT_EQ(kingAttackedBySets(), sideToMoveInCheck()) << path;

    int base = moveTop;
    std::vector<int> fromSets, legalFromSets;
    if (n.checkers) {
        generateEvasions(n);
    } else {
        generateNoisy(n);
        int noisyTop = moveTop;
        for (int i = base; i < noisyTop; i++) {
            int move = MoveStack[i].move & 0xFFFF;
            bool capture = Board[moveTo(move)] || ((move & FLAG) && isPawn(Board[moveFrom(move)]) &&
                                                   (moveFrom(move) & 7) != 1 && (moveFrom(move) & 7) != 6);
            bool promotion = (move & FLAG) && isPawn(Board[moveFrom(move)]) &&
                             ((moveTo(move) & 7) == 0 || (moveTo(move) & 7) == 7);
            EXPECT_TRUE(capture || promotion) << path << " noisy " << move;
        }
        generateQuiets(n);
        for (int i = noisyTop; i < moveTop; i++) {
            int move = MoveStack[i].move & 0xFFFF;
            EXPECT_TRUE(!Board[moveTo(move)]) << path << " quiet " << move;
        }
    }
    for (int i = base; i < moveTop; i++) fromSets.push_back(MoveStack[i].move & 0xFFFF);
    moveTop = base;
    for (int move : fromSets) {
        EXPECT_TRUE(isPseudoLegal(move, n)) << path << " generated " << move;
        if (isLegal(move, n))
            legalFromSets.push_back(move);
        else
            EXPECT_FALSE(n.checkers) << path << " an evasion that is not legal: " << move;
    }
    if (n.checkers) {
        ASSERT_EQ(sorted(fromSets), sorted(legal)) << path << " evasions";
    } else {
        ASSERT_EQ(sorted(fromSets), sorted(pseudo)) << path << " pseudo-legal";
    }
    ASSERT_EQ(sorted(legalFromSets), sorted(legal)) << path << " legal";
    for (int move : pseudo) {
        makeMove(move);
        bool safe = !moverKingAttacked();
        unmakeMove();
        EXPECT_EQ(isLegal(move, n), safe) << path << " isLegal " << move;
    }
    if (exhaustive) {
        std::vector<int> accepted;
        for (int move = 0; move < 0x10000; move++)
            if (isPseudoLegal(move, n)) accepted.push_back(move);
        ASSERT_EQ(accepted, sorted(pseudo)) << path << " isPseudoLegal";
    }
    if (depth <= 0) return;
    for (int move : legal) {
        makeMove(move);
        compareTree(path + " " + captureOutput([&] { writeCoordinates(move); }), depth - 1, false);
        unmakeMove();
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(BoardLegality, SetGeneratorMatchesRecordGenerator) {
    for (const char *fen : Tricky) {
        ASSERT_TRUE(setupFen(fen)) << fen;
        compareTree(fen, 2, true);
        if (testing::Test::HasFatalFailure()) return;
        EXPECT_EQ(moveTop, 0) << fen;
        EXPECT_EQ(undoTop, 0) << fen;
    }
}

// Every legal move of each child of the tricky positions is put to the
// exhaustive isPseudoLegal test too: the moves that positions after a
// double step, a capture or castling allow.
TEST(BoardLegality, PseudoLegalWordsOneMoveDeep) {
    for (const char *fen : Tricky) {
        ASSERT_TRUE(setupFen(fen)) << fen;
        std::vector<int> pseudo, legal;
        recordMoves(pseudo, legal);
        for (int move : legal) {
            makeMove(move);
            compareTree(fen, 0, true);
            unmakeMove();
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// The kings' squares and attacks of a side on a set of squares agree with
// the attack records, square by square.
TEST(BoardLegality, AttackSetsMatchRecords) {
    for (const char *fen : Tricky) {
        ASSERT_TRUE(setupFen(fen)) << fen;
        computeAttacks();
        NodeSets n;
        computeNodeSets(n);
        EXPECT_EQ(n.king, friendInfo->kingSquare) << fen;
        EXPECT_EQ(n.enemyKing, enemyInfo->kingSquare) << fen;
        for (int white = 0; white < 2; white++) {
            const SideInfo &info = white ? whiteInfo : blackInfo;
            uint64_t attacked = attackedBy(n.pieces, white, n.occupied);
            for (int s = 0; s < 64; s++) {
                EXPECT_EQ((attacked >> s) & 1, info.attacks[s] != 0) << fen << " square " << s;
                EXPECT_EQ(attacksOnSquares(n.pieces, n.occupied, white, 1ULL << s), info.attacks[s])
                    << fen << " square " << s;
            }
        }
    }
}

} // namespace
