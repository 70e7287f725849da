// evaluate against a plain square-by-square evaluation over random games:
// with the default and with changed pawn and rook weights (the pawn terms
// are kept per pawn sets, so a weight change must reach them), and with
// attack records left over from another position, whose counts and pawn
// files the evaluation reads as they are.
#include <gtest/gtest.h>

#include <vector>

#include "../board/board_test_util.h"
#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"
#include "eval/eval.h"

namespace {

int bounded(int value, int limit = 1000000) {
    return value > limit ? limit : value < -limit ? -limit : value;
}

int plainPawnCost(int s, const SideInfo &own, const SideInfo &enemy, bool white) {
    int f = s >> 3, rank = s & 7, cost = 0;
    if (own.pawnFiles[f + 1] >= 2) cost += 15 + bounded(penalty_doubled_pawn);
    bool leftEmpty = own.pawnFiles[f] == 0, rightEmpty = own.pawnFiles[f + 2] == 0;
    int g = leftEmpty + rightEmpty + (enemy.pawnFiles[f + 1] == 0);
    cost += 5 * g * g;
    if (leftEmpty && rightEmpty) {
        cost += bounded(penalty_isolated_pawn);
    } else {
        // No own pawn level with it or behind it on a neighbour file.
        bool guarded = false;
        for (int nf : {f - 1, f + 1}) {
            if (nf < 0 || nf > 7) continue;
            for (int r = 0; r < 8; r++) {
                bool levelOrBehind = white ? r <= rank : r >= rank;
                guarded = guarded || (levelOrBehind && (own.pawnRanks[nf + 1] >> r & 1));
            }
        }
        if (!guarded) cost += bounded(penalty_backwards_pawn);
    }
    if (!enemy.pawnFiles[f] && !enemy.pawnFiles[f + 1] && !enemy.pawnFiles[f + 2])
        cost -= (white ? rank : 7 - rank) * bounded(bonus_passed_pawn);
    return cost;
}

int plainRookBonus(int s, const SideInfo &own, const SideInfo &enemy, int seventhRank) {
    int f = s >> 3, bonus = (s & 7) == seventhRank ? bounded(bonus_seventh_rank_rook) : 0;
    if (own.pawnFiles[f + 1]) return bonus;
    if (!enemy.pawnFiles[f + 1]) return bonus + 20 + bounded(bonus_open_file_rook);
    return bonus + 10 + bounded(bonus_semi_open_file_rook);
}

int plainEvaluate(uint32_t key) {
    int total = 0;
    for (int s = 0; s < 64; s++) {
        int piece = Board[s];
        if (!piece) continue;
        total += PieceSquareTable[piece][s];
        if (piece == WPAWN) total -= plainPawnCost(s, whiteInfo, blackInfo, true);
        if (piece == BPAWN) total += plainPawnCost(s, blackInfo, whiteInfo, false);
        if (piece == WROOK) total += plainRookBonus(s, whiteInfo, blackInfo, 6);
        if (piece == BROOK) total -= plainRookBonus(s, blackInfo, whiteInfo, 1);
    }
    for (int s = 0; s < 64; s++) {
        int white = whiteInfo.attacks[s], black = blackInfo.attacks[s];
        if (white > black) total += ControlWeight[s];
        if (black > white) total -= ControlWeight[s ^ 7];
    }
    total += (int)((key ^ (uint32_t)randomSeed) % 17) - 8;
    total = bounded(total, 29000);
    return (ply & 1) ? -total : total;
}

class EvalCrossCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        savedSeed = randomSeed;
        resetSettings();
    }
    void TearDown() override {
        resetSettings();
        randomSeed = savedSeed;
        moveTop = 0;
    }
    int32_t savedSeed = 0;
};

TEST_F(EvalCrossCheck, AgreesWithPlainEvaluationInRandomGames) {
    const char *starts[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
        "8/k7/3p4/p2P1p2/P2P1P2/8/8/K7 w - -",
    };
    // Weight sets applied in turn: the defaults, then others.
    const int weights[3][4] = {{10, 10, 10, 10}, {40, 0, 25, 3}, {0, 70, 0, 12}};
    uint64_t state = 7;
    auto next = [&state] { return (uint32_t)((state = state * 6364136223846793005ULL + 1) >> 33); };
    int positions = 0, failures = 0;
    for (int game = 0; game < 30 && failures == 0; game++) {
        setupFen(starts[game % 5]);
        computeAttacks();
        preparePieceSquares();
        randomSeed = (int32_t)next();
        for (int plies = 0; plies < 120 && failures == 0; plies++) {
            const int *w = weights[(game + plies / 40) % 3];
            penalty_doubled_pawn = w[0], penalty_isolated_pawn = w[1];
            penalty_backwards_pawn = w[2], bonus_passed_pawn = w[3];
            bonus_open_file_rook = w[1], bonus_semi_open_file_rook = w[2], bonus_seventh_rank_rook = w[3];
            std::vector<int> moves = boardtest::legalMovesInOrder();
            uint32_t key = computeKey();
            positions++;
            if (evaluate(key) != plainEvaluate(key) && failures++ < 5)
                ADD_FAILURE() << "game " << game << " ply " << ply;
            if (moves.empty()) break;
            // Records of this position under the Board of the next one.
            makeMove(moves[next() % moves.size()]);
            if (evaluate(key) != plainEvaluate(key) && failures++ < 5)
                ADD_FAILURE() << "stale records, game " << game << " ply " << ply;
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(positions, 1500);
}

} // namespace
