#include <gtest/gtest.h>

#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"
#include "eval/eval.h"
#include "eval_test_util.h"

namespace {

class StrongTerms : public testing::Test {
  protected:
    // The hand-set weights unless a test says otherwise (see extra).
    void SetUp() override {
        resetSettings();
        strong_evaluation_kind = 0;
    }
    void TearDown() override { resetSettings(); }

    // What the strong evaluation adds to the classic one in the position,
    // from the side to move, with the classic evaluation as its base.
    // The hand-set weights: the default, the network, takes over once
    // another test of the process has loaded it.
    static int extra(const char *fen) {
        strong_evaluation_on = 0;
        strong_evaluation_kind = 0;
        setupFen(fen);
        computeAttacks();
        preparePieceSquares();
        uint32_t key = computeKey();
        return strongEvaluate(key) - evaluate(key);
    }
};

struct WeightCase {
    const char *fen;
    int *setting;
    int atFullWeight; // the term at 100 percent, from the side to move
};

// Positions in which one term alone applies: no other term's material is on
// the board. The bishop pair counts 35 in every phase. A passed pawn on the
// sixth rank counts 75 in a pawn ending, and 3 for each of the enemy king's
// steps to the square in front of it (times 5) less its own king's (times
// 2), each up to 5: with the enemy king in front and its own far, 75 + 3 *
// (5 - 10); with its own king two steps away, 75 + 3 * (5 - 4), or with the
// enemy king far as well, 75 + 3 * (25 - 4).
const WeightCase Cases[] = {
    {"4k3/8/8/8/8/8/8/2B1KB2 w - - 0 1", &strong_bishop_pair, 35},
    {"4k3/8/8/8/8/8/8/2B1KB2 b - - 0 1", &strong_bishop_pair, -35},
    {"2b1kb2/8/8/8/8/8/8/4K3 w - - 0 1", &strong_bishop_pair, -35},
    {"4k3/8/4P3/8/8/8/8/4K3 w - - 0 1", &strong_passed_pawns, 60},
    {"4k3/8/8/8/8/4p3/8/4K3 w - - 0 1", &strong_passed_pawns, -60},
    {"4k3/8/4P3/3K4/8/8/8/8 w - - 0 1", &strong_passed_pawns, 78},
    {"8/8/4P3/3K4/8/8/8/7k w - - 0 1", &strong_passed_pawns, 138},
    {"7K/8/8/8/3k4/4p3/8/8 b - - 0 1", &strong_passed_pawns, 138},
};

TEST_F(StrongTerms, EachWeightScalesItsTermInPercentWithinItsRange) {
    for (const WeightCase &c : Cases) {
        for (int w : {100, 0, 50, 200, 400}) {
            *c.setting = w;
            EXPECT_EQ(c.atFullWeight * w / 100, extra(c.fen)) << c.fen << " at " << w;
        }
        *c.setting = -30;
        EXPECT_EQ(0, extra(c.fen)) << c.fen;
        *c.setting = 100000;
        EXPECT_EQ(c.atFullWeight * 4, extra(c.fen)) << c.fen;
        resetSettings();
    }
}

// The black queen and rook bear down on the white king; the term counts
// against White, grows with its weight and is gone at 0.
TEST_F(StrongTerms, KingAttacksCountAgainstTheAttackedSide) {
    const char *fen = "6k1/5ppp/8/8/8/6r1/5q2/6K1 w - - 0 1";
    strong_king_attacks = 0;
    int without = extra(fen);
    strong_king_attacks = 100;
    int full = extra(fen) - without;
    strong_king_attacks = 400;
    int quadruple = extra(fen) - without;
    EXPECT_LT(full, 0);
    EXPECT_LT(quadruple, 3 * full);
    EXPECT_NEAR(4 * full, quadruple, 4);
}

int ownEvaluation(const char *fen) {
    EXPECT_TRUE(setupFen(fen)) << fen;
    computeAttacks();
    return strongEvaluate(computeKey());
}

// Openings, middle games with the kings exposed, passers and endings.
const char *const VariedFens[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
    "2N3k1/3R4/1p2r1pB/4bp2/2n5/6P1/P1p1PP1P/5K2 w - - 0 34",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "8/2k5/3p4/p2P1p2/P2P1P2/8/8/4K3 b - - 0 1",
    "8/8/4P3/3K4/8/8/8/7k w - - 0 1",
    "6k1/5ppp/8/8/8/6r1/5q2/6K1 w - - 0 1",
    "r1b2rk1/p2p1ppp/3bp2n/2p5/Q2nP2q/2N2P1N/PPPPB1PP/R1B2K1R b - - 0 1",
    "4k3/2p5/8/1P1K4/8/8/8/8 b - - 0 1",
};

// The own base sees both colours alike with either table of weights: a
// position and its mirror image score the same for the side to move.
TEST_F(StrongTerms, OwnEvaluationIsColourSymmetric) {
    for (int kind = 0; kind < 2; kind++) {
        strong_evaluation_kind = kind;
        for (const char *fen : VariedFens) {
            int score = ownEvaluation(fen);
            evaltest::mirrorPosition();
            EXPECT_EQ(score, strongEvaluate(computeKey())) << fen << " with kind " << kind;
        }
    }
}

// The tuner's view of the evaluation: with each table, the sum over the
// weights of the times the trace counts them, tapered by the trace's phase,
// is the White-positive evaluation up to the rounding of its two tapers and
// percentages. The tuned table differs from the hand-set one (the setting
// changes the numbers).
TEST_F(StrongTerms, TraceIsTheEvaluationsLinearModelForEitherTable) {
    int differing = 0;
    for (const char *fen : VariedFens) {
        StrongTrace trace;
        ASSERT_TRUE(setupFen(fen)) << fen;
        computeAttacks();
        traceStrongEvaluation(trace);
        int models[2];
        for (int kind = 0; kind < 2; kind++) {
            strong_evaluation_kind = kind;
            const StrongWeight *w = strongWeights(kind);
            double model = 0;
            for (int k = 0; k < STRONG_WEIGHT_COUNT; k++)
                model += trace.count[k] *
                         ((double)w[k].middle * trace.phase +
                          (double)w[k].end * (STRONG_FULL_PHASE - trace.phase)) /
                         STRONG_FULL_PHASE;
            int white = ownEvaluation(fen) * ((ply & 1) ? -1 : 1);
            EXPECT_NEAR(model, white, 2.5) << fen << " with kind " << kind;
            models[kind] = (int)model;
        }
        differing += models[0] != models[1];
    }
    EXPECT_GT(differing, 0);
}

// The own base's judgement where the classic evaluation's root-bound
// tables misjudge: material ahead counts for the side that has it, the
// start position is level but for the move, and an extra queen outweighs
// every positional term.
TEST_F(StrongTerms, OwnEvaluationWeighsMaterialFirst) {
    int start = ownEvaluation("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    EXPECT_GT(start, 0);
    EXPECT_LT(start, 40);
    EXPECT_GT(ownEvaluation("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"), 800);
    EXPECT_LT(ownEvaluation("rnb1kbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"), -800);
    // A knight on the rim against one in the centre; a king walked out in
    // the middle game against one at home.
    EXPECT_GT(ownEvaluation("4k3/8/8/8/4N3/8/8/4K3 w - - 0 1"),
              ownEvaluation("4k3/8/8/8/8/8/8/N3K3 w - - 0 1"));
    EXPECT_LT(ownEvaluation("rnbqkbnr/pppppppp/8/8/4K3/8/PPPPPPPP/RNBQ1BNR w kq - 0 1"),
              ownEvaluation("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1") - 50);
}

} // namespace
