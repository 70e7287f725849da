// The strong evaluation's pawn-and-king table: what it gives is what the
// terms are when made anew, for positions of every kind, for both weight
// tables, and after another position has taken the same slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

#include "board/bitboard.h"
#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"
#include "eval/eval.h"

namespace {

void expectSameTerms(const PawnKingTerms &expected, const PawnKingTerms &actual) {
    EXPECT_EQ(expected.passed.middle, actual.passed.middle);
    EXPECT_EQ(expected.passed.end, actual.passed.end);
    EXPECT_EQ(expected.structure.middle, actual.structure.middle);
    EXPECT_EQ(expected.structure.end, actual.structure.end);
}

PieceSets setsOf(const char *fen) {
    EXPECT_TRUE(setupFen(fen)) << fen;
    PieceSets sets;
    readPieceSets(sets);
    return sets;
}

// Only the pawn and king sets count; the rest of the sets stays empty.
PieceSets pawnsAndKings(uint64_t whitePawns, uint64_t blackPawns, uint64_t whiteKings, uint64_t blackKings) {
    PieceSets sets = {};
    sets.of[WPAWN] = whitePawns;
    sets.of[BPAWN] = blackPawns;
    sets.of[WKING] = whiteKings;
    sets.of[BKING] = blackKings;
    return sets;
}

// Read twice (the first read fills the slot, the second finds it), with
// each weight table in turn on the same slot.
TEST(PawnKingTable, GivesTheTermsMadeAnew) {
    const char *fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
        "r1bq1rk1/pp3ppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 0 9",
        "8/2k5/3p4/p2P1p2/P2P1P2/8/8/4K3 b - - 0 1", // doubled and passed pawns
        "6k1/5ppp/8/8/8/8/5PPP/6K1 w - - 0 1",       // both shields whole
        "8/8/4P3/3K4/8/8/8/7k w - - 0 1",            // a passer its king escorts
        "7K/8/8/8/3k4/4p3/8/8 b - - 0 1",            // and one of Black's
        "4k3/8/8/8/8/8/8/4K3 w - - 0 1",             // no pawns
        "8/pppppppp/8/8/8/8/PPPPPPPP/8 w - - 0 1",   // no kings
        "4k3/pp6/8/8/8/8/PP6/K3K3 w - - 0 1",        // two white kings
        "1k6/1P6/1K6/8/8/8/8/8 b - - 0 1",           // a pawn on its seventh rank
    };
    for (const char *fen : fens) {
        SCOPED_TRACE(fen);
        PieceSets sets = setsOf(fen);
        for (int kind : {0, 1, 0}) {
            SCOPED_TRACE(kind);
            PawnKingTerms fresh = computePawnKingTerms(sets, kind);
            expectSameTerms(fresh, pawnKingTerms(sets, kind));
            expectSameTerms(fresh, pawnKingTerms(sets, kind));
        }
    }
}

bool sameTerms(const PawnKingTerms &a, const PawnKingTerms &b) {
    return a.passed.middle == b.passed.middle && a.passed.end == b.passed.end &&
           a.structure.middle == b.structure.middle && a.structure.end == b.structure.end;
}

// Two sets of pawns and kings that share a slot and differ in their terms:
// each read gives its own terms, whichever of them the slot held before.
void expectEachItsOwn(const PieceSets &a, const PieceSets &b) {
    ASSERT_EQ(pawnKingSlot(a), pawnKingSlot(b));
    PawnKingTerms termsA = computePawnKingTerms(a, 0), termsB = computePawnKingTerms(b, 0);
    ASSERT_FALSE(sameTerms(termsA, termsB));
    for (int round = 0; round < 2; round++) {
        expectSameTerms(termsA, pawnKingTerms(a, 0));
        expectSameTerms(termsB, pawnKingTerms(b, 0));
    }
}

// Of the sets made one after another, the first two of a group (group
// sets made in a row) on the same slot with different terms.
template <class Make> bool findSharedSlot(Make make, int tries, int group, PieceSets &a, PieceSets &b) {
    std::unordered_map<uint32_t, PieceSets> seen;
    for (int i = 0; i < tries; i++) {
        if (i % group == 0) seen.clear();
        PieceSets sets = make(i);
        auto [place, fresh] = seen.emplace(pawnKingSlot(sets), sets);
        if (fresh || sameTerms(computePawnKingTerms(place->second, 0), computePawnKingTerms(sets, 0)))
            continue;
        a = place->second;
        b = sets;
        return true;
    }
    return false;
}

constexpr uint64_t MIDDLE_RANKS = 0x7E7E7E7E7E7E7E7EULL;

TEST(PawnKingTable, KeepsTheTermsOfEachPositionOnASharedSlot) {
    std::mt19937_64 random(30);
    PieceSets a, b;
    // Other pawns of one side, the same of the other, the kings on g1 and
    // g8.
    const uint64_t fixed = squareBit(8 * 3 + 6) | squareBit(8 * 4 + 4);
    for (bool whiteMoves : {true, false}) {
        SCOPED_TRACE(whiteMoves ? "other white pawns" : "other black pawns");
        auto otherPawns = [&](int) {
            uint64_t other = random() & random() & MIDDLE_RANKS & ~fixed;
            return whiteMoves ? pawnsAndKings(other, fixed, squareBit(48), squareBit(55))
                              : pawnsAndKings(fixed, other, squareBit(48), squareBit(55));
        };
        ASSERT_TRUE(findSharedSlot(otherPawns, 100000, 100000, a, b));
        expectEachItsOwn(a, b);
    }
    // The same pawns, the kings on other squares (their distances to the
    // passers or the shields differ): groups of all the squares of the two
    // kings (more pairs than slots), each group with other pawns.
    uint64_t white = 0, black = 0;
    auto otherKings = [&](int i) {
        if (i % 4096 == 0) {
            white = random() & random() & MIDDLE_RANKS;
            black = random() & random() & MIDDLE_RANKS & ~white;
        }
        return pawnsAndKings(white, black, squareBit(i % 64), squareBit(i / 64 % 64));
    };
    ASSERT_TRUE(findSharedSlot(otherKings, 4096 * 100, 4096, a, b));
    expectEachItsOwn(a, b);
}

// The evaluation reads the table: a position evaluated after another that
// took its slot scores as it did before.
TEST(PawnKingTable, EvaluationIsTheSameAfterAnotherPositionTookTheSlot) {
    resetSettings();
    const char *fen = "6k1/5ppp/8/3P4/8/8/5PPP/6K1 w - - 0 1";
    PieceSets sets = setsOf(fen);
    int before = strongEvaluate(computeKey());
    // White pawns of the same slot, found by search, take it.
    std::mt19937_64 random(7);
    bool taken = false;
    for (int i = 0; i < 1000000 && !taken; i++) {
        uint64_t white = random() & random() & MIDDLE_RANKS;
        PieceSets other = pawnsAndKings(white, sets.of[BPAWN], sets.of[WKING], sets.of[BKING]);
        if (white == sets.of[WPAWN] || pawnKingSlot(other) != pawnKingSlot(sets)) continue;
        pawnKingTerms(other, 0);
        taken = true;
    }
    ASSERT_TRUE(taken);
    setupFen(fen);
    EXPECT_EQ(before, strongEvaluate(computeKey()));
}

} // namespace
