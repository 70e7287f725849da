#include <gtest/gtest.h>

#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"
#include "eval/eval.h"

namespace {

class StrongTerms : public testing::Test {
  protected:
    void SetUp() override { resetSettings(); }
    void TearDown() override { resetSettings(); }

    // What the strong evaluation adds to the classic one in the position,
    // from the side to move.
    static int extra(const char *fen) {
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

} // namespace
