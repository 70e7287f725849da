#include <gtest/gtest.h>

#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"
#include "eval/eval.h"
#include "eval_test_util.h"

namespace {

class StrongTerms : public testing::Test {
  protected:
    void SetUp() override { resetSettings(); }
    void TearDown() override { resetSettings(); }

    // What the strong evaluation adds to the classic one in the position,
    // from the side to move, with the classic evaluation as its base.
    static int extra(const char *fen) {
        strong_evaluation_on = 0;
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

// The own base sees both colours alike: a position and its mirror image
// score the same for the side to move, over openings, middle games with
// the kings exposed, passers and endings.
TEST_F(StrongTerms, OwnEvaluationIsColourSymmetric) {
    const char *fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4",
        "2N3k1/3R4/1p2r1pB/4bp2/2n5/6P1/P1p1PP1P/5K2 w - - 0 34",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2k5/3p4/p2P1p2/P2P1P2/8/8/4K3 b - - 0 1",
        "8/8/4P3/3K4/8/8/8/7k w - - 0 1",
        "6k1/5ppp/8/8/8/6r1/5q2/6K1 w - - 0 1",
    };
    for (const char *fen : fens) {
        int score = ownEvaluation(fen);
        evaltest::mirrorPosition();
        EXPECT_EQ(score, strongEvaluate(computeKey())) << fen;
    }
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
