// Regression tests for what the fuzz harnesses found, one case per find.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "../board/board_test_util.h"
#include "board/board.h"
#include "config/settings.h"
#include "driver/driver.h"
#include "eval/eval.h"

namespace {

class ReliabilityFuzzFinds : public testing::Test {
  protected:
    void SetUp() override {
        resetEngineState();
        setOutputMode(1);
    }
    void TearDown() override { resetEngineState(); }
};

using boardtest::captureOutput;

std::string sanOf(int move) {
    return captureOutput([&] { writeSan(move); });
}

int parsed(const char *text) {
    int consumed;
    int move = 0;
    captureOutput([&] { move = parseMove(text, &consumed); });
    return move;
}

int evaluationOf(const char *fen) {
    setupFen(fen);
    computeAttacks();
    preparePieceSquares();
    return evaluate(computeKey());
}

struct ExtremeSetting {
    const char *name;
    int *setting;
    int value;
    const char *fen; // White to move, in the opening
    int sign;        // of the evaluation the setting must produce
};

// Found by the settings harness: a settings file with a piece value or a
// pawn or rook weight near the ends of the int range made the evaluation's
// sums overflow (undefined behaviour; in practice the score wrapped to the
// other sign). Such a setting now counts as a million, and the evaluation
// is held within 29000, below the mate scores, so the score keeps the sign
// the setting asks for.
TEST_F(ReliabilityFuzzFinds, ExtremeSettingsKeepTheEvaluationsSign) {
    const ExtremeSetting cases[] = {
        {"white queen worth the most", &whitequeen_opening, INT_MAX, START_FEN, +1},
        {"white queen worth the least", &whitequeen_opening, INT_MIN, START_FEN, -1},
        {"black queen worth the most", &blackqueen_opening, INT_MAX, START_FEN, -1},
        {"white pawns worth the most", &whitepawn_opening, INT_MAX, START_FEN, +1},
        {"doubled pawns", &penalty_doubled_pawn, INT_MAX, "4k3/8/8/8/8/4P3/4P3/4K3 w - -", -1},
        {"isolated pawn as a bonus", &penalty_isolated_pawn, INT_MIN, "4k3/8/8/8/8/8/4P3/4K3 w - -", +1},
        {"backward pawn", &penalty_backwards_pawn, INT_MAX, "4k3/8/8/8/3P4/8/4P3/4K3 w - -", -1},
        {"passed pawn", &bonus_passed_pawn, INT_MAX, "4k3/8/8/8/8/8/4P3/4K3 w - -", +1},
        {"rook on an open file", &bonus_open_file_rook, INT_MAX, "4k3/8/8/8/8/8/8/R3K3 w - -", +1},
        {"rook on a half-open file", &bonus_semi_open_file_rook, INT_MAX, "4k3/p7/8/8/8/8/8/R3K3 w - -", +1},
        {"rook on the seventh rank", &bonus_seventh_rank_rook, INT_MAX, "4k3/R7/8/8/8/8/8/4K3 w - -", +1},
    };
    for (const ExtremeSetting &c : cases) {
        SCOPED_TRACE(c.name);
        resetSettings();
        *c.setting = c.value;
        int v = evaluationOf(c.fen);
        EXPECT_GE(v * c.sign, 20000);
        EXPECT_LE(v * c.sign, 29000);
    }
}

// Found by the move harness: a FEN cut short sets up two white kings, on d2
// and e1, with the queen-side castling right. The d2 king's move to c1 was
// written "Kc1", which parseMove reads as ambiguous, since castling (e1-c1)
// is a king move to c1 as well: the writer had compared the move with moves
// generated from attack records left by another position, in which d1 was
// attacked and castling was not generated. The writer now tells the two
// king moves apart ("Kdc1"); "Kc1" stays ambiguous, as it would be for two
// knights, and "O-O-O" castles. Every legal move's text reads back, whatever
// position the attack records last described. (The harness's text,
// "r3k2r/8/8/8//8/3K/R3K38=Q", gave the right through a castling letter in
// its side field, which the reader no longer takes as castling: the same
// position is written out here.)
TEST_F(ReliabilityFuzzFinds, TwoKingsKingMoveBesideCastlingReadsBack) {
    const char *fen = "r3k2r/8/8/8/8/8/3K4/R3K3 w Q -";
    const int kingToC1 = boardtest::mv("d2", "c1"), castling = boardtest::mv("e1", "c1", boardtest::FLAG);
    ASSERT_EQ(setupFen(fen), 1);
    EXPECT_EQ(sanOf(kingToC1), "Kdc1");
    EXPECT_EQ(sanOf(castling), "O-O-O");
    EXPECT_EQ(parsed("Kdc1"), kingToC1);
    EXPECT_EQ(parsed("O-O-O"), castling);
    EXPECT_EQ(parsed("Kc1"), 0);

    computeAttacks();
    generateMoves(0);
    std::vector<int> legal;
    for (int i = 0; i < moveTop; i++)
        if (triesLegal(MoveStack[i].move)) legal.push_back(MoveStack[i].move);
    moveTop = 0;
    ASSERT_TRUE(std::count(legal.begin(), legal.end(), castling) == 1);
    for (int before : legal) {
        for (int move : legal) {
            makeMove(before); // leaves the records of the position after it
            computeAttacks();
            unmakeMove();
            std::string san = sanOf(move);
            SCOPED_TRACE(san);
            EXPECT_EQ(parsed(san.c_str()), move);
        }
    }
}

// The UCI harness, 2026-12-26: with UCI_LimitStrength already on, a
// refused value for it ("needs true or false") still turned the strong
// search back on after strong_search_on had turned it off. A refused line
// changes nothing; a value that says the limit is on chooses the strong
// search, as before.
TEST_F(ReliabilityFuzzFinds, RefusedLimitStrengthValueChangesNothing) {
    resetEngineState(); // the console, as UCI mode starts from
    std::string out = captureOutput([] {
        processLine("uci");
        runUciLine("setoption name UCI_LimitStrength value true");
        runUciLine("setoption name strong_search_on value false");
    });
    ASSERT_TRUE(limitStrength) << out;
    ASSERT_FALSE(strongSearchChosen()) << out;
    out = captureOutput([] { runUciLine("setoption name UCI_LimitStrength value TRUEISH"); });
    EXPECT_NE(out.find("info string option UCI_LimitStrength needs true or false"), std::string::npos) << out;
    EXPECT_EQ(out.find("plays with the strong search"), std::string::npos) << out;
    EXPECT_TRUE(limitStrength);
    EXPECT_FALSE(strongSearchChosen());
    out = captureOutput([] { runUciLine("setoption name UCI_LimitStrength value TRUE"); });
    EXPECT_NE(out.find("info string UCI_LimitStrength plays with the strong search"), std::string::npos)
        << out;
    EXPECT_TRUE(strongSearchChosen());
}

} // namespace
