// Move generation: the frame's moves, their order, priorities and special
// flags, the threshold, castling and en passant conditions, and the bound
// of the move stack.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/board.h"
#include "board_test_util.h"

namespace {

using namespace boardtest;

constexpr int PROMOTE[4] = {FLAG, FLAG + 0x2000, FLAG + 0x4000, FLAG + 0x6000}; // Q R B N

class BoardMoveGen : public testing::Test {
  protected:
    void SetUp() override { memset(HistoryTable, 0, sizeof HistoryTable); }
    void TearDown() override {
        memset(HistoryTable, 0, sizeof HistoryTable);
        moveTop = 0;
    }
};

std::vector<MoveEntry> frameOf(const char *fen, unsigned threshold) {
    setupFen(fen);
    computeAttacks();
    int base = moveTop;
    generateMoves(threshold);
    std::vector<MoveEntry> frame(MoveStack + base, MoveStack + moveTop);
    moveTop = base;
    return frame;
}

std::vector<int> movesOf(const std::vector<MoveEntry> &frame) {
    std::vector<int> moves;
    for (const MoveEntry &e : frame) moves.push_back((uint16_t)e.move);
    return moves;
}

// The priority of a move in the frame, or -1 when it is not there.
int priorityOf(const std::vector<MoveEntry> &frame, int move) {
    for (const MoveEntry &e : frame)
        if ((uint16_t)e.move == move) return e.priority;
    return -1;
}

// Plays the move and tells whether it left the mover's king attacked.
bool leavesKingAttacked(int move) {
    makeMove(move);
    computeAttacks();
    unmakeMove();
    return moverLeftInCheck();
}

TEST_F(BoardMoveGen, StartPositionInPushOrder) {
    std::vector<MoveEntry> frame = frameOf(START_FEN, 0);
    const std::vector<int> expected = {
        mv("a2", "a3"), mv("a2", "a4"), mv("b1", "a3"), mv("b1", "c3"), mv("b2", "b3"),
        mv("b2", "b4"), mv("c2", "c3"), mv("c2", "c4"), mv("d2", "d3"), mv("d2", "d4"),
        mv("e2", "e3"), mv("e2", "e4"), mv("f2", "f3"), mv("f2", "f4"), mv("g1", "f3"),
        mv("g1", "h3"), mv("g2", "g3"), mv("g2", "g4"), mv("h2", "h3"), mv("h2", "h4"),
    };
    EXPECT_EQ(movesOf(frame), expected); // no special flag on any double step
    for (const MoveEntry &e : frame) EXPECT_EQ(e.priority, 5120);
    EXPECT_TRUE(frameOf(START_FEN, 5632).empty());

    // After 1. e4 the bishop on f1 sees a6, so only a7-a5 carries the flag.
    std::vector<MoveEntry> black = frameOf("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -", 0);
    EXPECT_EQ(black.size(), 20u);
    for (const MoveEntry &e : black)
        EXPECT_EQ(e.move & FLAG, (uint16_t)e.move == mv("a7", "a5", FLAG) ? FLAG : 0) << e.move;
}

TEST_F(BoardMoveGen, HistoryIsOredIntoThePriority) {
    HistoryTable[mv("e2", "e4")] = 0x0123;
    HistoryTable[mv("b1", "c3")] = 0x0400; // already part of 5120: ORing leaves it
    HistoryTable[mv("e1", "g1")] = 0x0003;
    HistoryTable[mv("a7", "a8")] = 0x0010;
    std::vector<MoveEntry> frame = frameOf(START_FEN, 0);
    EXPECT_EQ(priorityOf(frame, mv("e2", "e4")), 5120 | 0x0123);
    EXPECT_EQ(priorityOf(frame, mv("b1", "c3")), 5120);
    frame = frameOf("4k3/P7/8/8/8/8/8/4K2R w K -", 0);
    EXPECT_EQ(priorityOf(frame, 0x1830), 5120 | 3);
    for (int p : PROMOTE) EXPECT_EQ(priorityOf(frame, mv("a7", "a8", p)), 5120 | 0x10);
}

struct PriorityCase {
    const char *fen;
    const char *from, *to;
    int priority; // at threshold 0
    bool keptAt5632;
};

const PriorityCase Priorities[] = {
    {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -", "e4", "d5", 5632, true}, // queen sees d5
    {"4k3/8/4p3/3p4/8/8/8/3QK3 w - -", "d1", "d5", 1536, false}, // queen takes a defended pawn
    {"4k3/8/8/3p4/8/8/8/3QK3 w - -", "d1", "d5", 6144, true},    // undefended
    {"4k3/8/8/3p4/8/8/8/2Q1K3 w - -", "c1", "c4", 512, false},   // quiet onto a pawn-guarded square
    {"4k3/8/8/3p4/8/8/8/2Q1K3 w - -", "c1", "c2", 5120, false},  // quiet
    {"4k3/8/4p3/3q4/4P3/8/8/4K3 w - -", "e4", "d5", 9728, true}, // pawn takes a defended queen
    {"4k3/8/4p3/3r4/8/4N3/8/4K3 w - -", "e3", "d5", 6656, true}, // knight takes a defended rook
    {"4k3/8/8/8/8/4p3/3p4/4K3 w - -", "e1", "d2", 6144, true},   // the king's value is 0
    {"4k3/8/8/3p4/4P3/8/8/4K3 b - -", "d5", "e4", 6144, true},   // black captures
    {"4k3/8/8/3p4/4P3/5P2/8/4K3 b - -", "d5", "e4", 5632, true}, // defended by white
};

TEST_F(BoardMoveGen, PrioritiesAndThreshold) {
    for (const PriorityCase &c : Priorities) {
        int move = mv(c.from, c.to);
        EXPECT_EQ(priorityOf(frameOf(c.fen, 0), move), c.priority) << c.fen << " " << c.from << c.to;
        std::vector<MoveEntry> quiescence = frameOf(c.fen, 5632);
        EXPECT_EQ(priorityOf(quiescence, move) >= 0, c.keptAt5632) << c.fen << " " << c.from << c.to;
        for (const MoveEntry &e : quiescence) EXPECT_GE(e.priority, 5632) << c.fen; // nothing quiet slips in
    }
    // After 1. e4 d5 the quiescence frame is exactly the one capture.
    EXPECT_EQ(movesOf(frameOf(Priorities[0].fen, 5632)), std::vector<int>{mv("e4", "d5")});
}

TEST_F(BoardMoveGen, PromotionsComeInFourWhateverTheThreshold) {
    // The black knight guards a8, which does not lower a promotion.
    std::vector<MoveEntry> frame = frameOf("4k3/P7/1n6/8/8/8/8/4K3 w - -", 5632);
    std::vector<int> expected;
    for (int p : PROMOTE) expected.push_back(mv("a7", "a8", p));
    EXPECT_EQ(movesOf(frame), expected);
    for (const MoveEntry &e : frame) EXPECT_EQ(e.priority, 5120);

    // Captures before the push, no capture value.
    frame = frameOf("1r2k3/P7/8/8/8/8/8/4K3 w - -", 5632);
    expected.clear();
    for (int p : PROMOTE) expected.push_back(mv("a7", "b8", p));
    for (int p : PROMOTE) expected.push_back(mv("a7", "a8", p));
    EXPECT_EQ(movesOf(frame), expected);
    for (const MoveEntry &e : frame) EXPECT_EQ(e.priority, 5120);

    frame = frameOf("4k3/8/8/8/8/8/p7/1R2K3 b - -", 5632);
    expected.clear();
    for (int p : PROMOTE) expected.push_back(mv("a2", "b1", p));
    for (int p : PROMOTE) expected.push_back(mv("a2", "a1", p));
    EXPECT_EQ(movesOf(frame), expected);
}

struct CastleCase {
    const char *fen;
    int move;
    bool generated, legal;
};

const CastleCase Castles[] = {
    {"4k3/8/8/8/8/8/8/4K2R w K -", 0x1830, true, true},
    {"4k3/4r3/8/8/8/8/8/R3K2R w KQ -", 0x1830, false, false}, // in check
    {"4k3/4r3/8/8/8/8/8/R3K2R w KQ -", 0x1810, false, false},
    {"4k1r1/8/8/8/8/8/8/4K2R w K -", 0x1830, true, false}, // g1 attacked: only the legality test refuses
    {"4kr2/8/8/8/8/8/8/4K2R w K -", 0x1830, false, false}, // f1 attacked
    {"4k3/8/8/8/8/8/8/4K1NR w K -", 0x1830, false, false}, // g1 occupied
    {"1r2k3/8/8/8/8/8/8/R3K3 w Q -", 0x1810, true, true},  // b1 may be attacked
    {"2r1k3/8/8/8/8/8/8/R3K3 w Q -", 0x1810, true, false}, // c1 attacked
    {"3rk3/8/8/8/8/8/8/R3K3 w Q -", 0x1810, false, false}, // d1 attacked
    {"4k3/8/8/8/8/8/8/RN2K3 w Q -", 0x1810, false, false}, // b1 occupied
    {"4k3/8/8/8/8/8/8/R3K2R w - -", 0x1830, false, false}, // no right
    {"4k3/8/8/8/8/8/8/R3K2R w q -", 0x1810, false, false}, // the other side's right
    {"4k3/8/8/8/8/8/8/4K3 w KQ -", 0x1830, false, false},  // a right without its rook
    {"4k3/8/8/8/8/8/8/3K3R w K -", 0x1830, false, false},  // a right without the king at home
    {"r3k2r/8/8/8/8/8/8/4K3 b kq -", 0x19F7, true, true},
    {"r3k2r/8/8/8/8/8/8/4K3 b kq -", 0x19D7, true, true},
    {"r3k2r/8/8/8/8/8/8/4K2R b kq -", 0x19F7, true, true},
    {"r3k2r/8/8/8/8/8/8/3RK3 b kq -", 0x19D7, false, false}, // d8 attacked
};

TEST_F(BoardMoveGen, Castling) {
    for (const CastleCase &c : Castles) {
        std::vector<MoveEntry> frame = frameOf(c.fen, 0);
        int priority = priorityOf(frame, c.move);
        EXPECT_EQ(priority >= 0, c.generated) << c.fen << " " << std::hex << c.move;
        if (priority < 0) continue;
        EXPECT_EQ(priority, 5120) << c.fen;
        EXPECT_EQ(!leavesKingAttacked(c.move), c.legal) << c.fen << " " << std::hex << c.move;
    }
    // King-side before queen-side, after every other move, and past any threshold.
    EXPECT_EQ(movesOf(frameOf("r3k2r/p6p/8/8/8/8/P6P/R3K2R w KQkq -", 5632)),
              (std::vector<int>{0x1830, 0x1810}));
    EXPECT_EQ(movesOf(frameOf("r3k2r/p6p/8/8/8/8/P6P/R3K2R b KQkq -", 5632)),
              (std::vector<int>{0x19F7, 0x19D7}));
    std::vector<MoveEntry> frame = frameOf("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", 0);
    ASSERT_GE(frame.size(), 2u);
    EXPECT_EQ((uint16_t)frame[frame.size() - 2].move, 0x1830);
    EXPECT_EQ((uint16_t)frame.back().move, 0x1810);
}

TEST_F(BoardMoveGen, EnPassant) {
    const char *white = "4k3/8/8/3pP3/8/8/8/4K3 w - d6";
    int exd6 = mv("e5", "d6", FLAG);
    EXPECT_EQ(priorityOf(frameOf(white, 0), exd6), 5120);
    EXPECT_EQ(priorityOf(frameOf(white, 5632), exd6), -1);
    EXPECT_EQ(priorityOf(frameOf("4kb2/8/8/3pP3/8/8/8/4K3 w - d6", 0), exd6), 4608); // d6 guarded
    EXPECT_EQ(priorityOf(frameOf(white, 0), mv("e5", "d6")), -1);                    // never without the flag

    // Both neighbours, last in the frame, the a-side one first.
    std::vector<MoveEntry> frame = frameOf("4k3/8/8/2PpP3/8/8/8/4K3 w - d6", 0);
    ASSERT_GE(frame.size(), 2u);
    EXPECT_EQ((uint16_t)frame[frame.size() - 2].move, mv("c5", "d6", FLAG));
    EXPECT_EQ((uint16_t)frame.back().move, exd6);

    EXPECT_EQ(priorityOf(frameOf("4k3/8/8/8/3Pp3/8/8/4K3 b - d3", 0), mv("e4", "d3", FLAG)), 5120);
    EXPECT_EQ(priorityOf(frameOf("4k3/8/8/8/pP6/8/8/4K3 b - b3", 0), mv("a4", "b3", FLAG)), 5120);
    // Pawns taken on the edge files: one neighbour each, nothing wraps.
    frame = frameOf("4k3/8/8/pP6/8/8/8/4K3 w - a6", 0);
    EXPECT_EQ((uint16_t)frame.back().move, mv("b5", "a6", FLAG));
    frame = frameOf("4k3/8/8/6Pp/8/8/8/4K3 w - h6", 0);
    EXPECT_EQ((uint16_t)frame.back().move, mv("g5", "h6", FLAG));
    frame = frameOf("4k3/8/8/8/Pp6/8/8/4K3 b - a3", 0);
    EXPECT_EQ((uint16_t)frame.back().move, mv("b4", "a3", FLAG));
    frame = frameOf("4k3/8/8/8/6pP/8/8/4K3 b - h3", 0);
    EXPECT_EQ((uint16_t)frame.back().move, mv("g4", "h3", FLAG));

    // Set-up text may name a file without a pawn to take.
    EXPECT_EQ(priorityOf(frameOf("4k3/8/8/4P3/8/8/8/4K3 w - d6", 0), exd6), -1);    // d5 empty
    EXPECT_EQ(priorityOf(frameOf("4k3/8/8/3PP3/8/8/8/4K3 w - d6", 0), exd6), -1);   // own pawn
    EXPECT_EQ(priorityOf(frameOf("4k3/8/8/3nP3/8/8/8/4K3 w - d6", 0), exd6), -1);   // not a pawn
    EXPECT_EQ(priorityOf(frameOf("4k3/8/3n4/3pP3/8/8/8/4K3 w - d6", 0), exd6), -1); // d6 occupied
}

TEST_F(BoardMoveGen, DoubleStepFlaggedWhenThePassedSquareIsAttacked) {
    std::vector<MoveEntry> frame = frameOf("4k3/8/8/3n4/8/8/4P3/4K3 w - -", 0); // the knight sees e3
    EXPECT_GE(priorityOf(frame, mv("e2", "e4", FLAG)), 0);
    EXPECT_EQ(priorityOf(frame, mv("e2", "e4")), -1);
    EXPECT_GE(priorityOf(frame, mv("e2", "e3")), 0);

    frame = frameOf("4k3/4p3/8/8/3N4/8/8/4K3 b - -", 0); // the knight sees e6
    EXPECT_GE(priorityOf(frame, mv("e7", "e5", FLAG)), 0);
    EXPECT_EQ(priorityOf(frame, mv("e7", "e5")), -1);
}

TEST_F(BoardMoveGen, BlockedAndStrandedPawns) {
    std::vector<MoveEntry> frame = frameOf("4k3/8/8/8/8/4n3/4P3/4K3 w - -", 0);
    for (const MoveEntry &e : frame) EXPECT_NE(moveFrom(e.move), sq("e2"));
    frame = frameOf("4k3/8/8/8/4n3/8/4P3/4K3 w - -", 0);
    EXPECT_GE(priorityOf(frame, mv("e2", "e3")), 0);
    EXPECT_EQ(priorityOf(frame, mv("e2", "e4")), -1);

    // Pawns on their last rank (set-up only) have no moves.
    frame = frameOf("P3k3/8/8/8/8/8/8/4K2p w - -", 0);
    for (const MoveEntry &e : frame) EXPECT_EQ(moveFrom(e.move), sq("e1"));
    frame = frameOf("P3k3/8/8/8/8/8/8/4K2p b - -", 0);
    for (const MoveEntry &e : frame) EXPECT_EQ(moveFrom(e.move), sq("e8"));
}

TEST_F(BoardMoveGen, FullStackDropsMoves) {
    setupFen(START_FEN);
    computeAttacks();
    moveTop = MOVE_STACK_SIZE - 3;
    generateMoves(0);
    EXPECT_EQ(moveTop, MOVE_STACK_SIZE);
    EXPECT_EQ((uint16_t)MoveStack[MOVE_STACK_SIZE - 3].move, mv("a2", "a3"));
    EXPECT_EQ((uint16_t)MoveStack[MOVE_STACK_SIZE - 1].move, mv("b1", "a3"));
    EXPECT_EQ(addMove(sq("e2"), sq("e4")), 0);
    addPromotions(sq("e2"), sq("e4"));
    EXPECT_EQ(moveTop, MOVE_STACK_SIZE);

    moveTop = 0;
    genThreshold = 5632;
    EXPECT_EQ(addMove(sq("e2"), sq("e4")), 0); // below the threshold
    EXPECT_EQ(moveTop, 0);
    genThreshold = 0;
    EXPECT_EQ(addMove(sq("e2"), sq("e4")), 1);
    EXPECT_EQ(moveTop, 1);
}

} // namespace

// sortFrame must order a frame exactly as the library sort with compareMoves
// does: frames of distinct moves with many equal priorities, and priorities
// and moves with their top bits set, where a signed or unsigned slip shows.
TEST(BoardSortFrame, AgreesWithCompareMoves) {
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (int trial = 0; trial < 500; trial++) {
        int count = 1 + (int)(next() % 60);
        std::vector<MoveEntry> frame;
        for (int i = 0; i < count; i++) {
            int move = (int)(next() % 0x8000);
            bool seen = false;
            for (const MoveEntry &e : frame) seen = seen || e.move == move;
            if (seen) continue;
            uint16_t priority = (uint16_t)((trial & 1) ? next() % 4 * 512 : next());
            frame.push_back({(int16_t)move, priority});
        }
        std::vector<MoveEntry> expected = frame;
        qsort(expected.data(), expected.size(), sizeof(MoveEntry), compareMoves);
        int base = 100;
        memcpy(MoveStack + base, frame.data(), frame.size() * sizeof(MoveEntry));
        moveTop = base + (int)frame.size();
        sortFrame(base);
        for (size_t i = 0; i < frame.size(); i++) {
            ASSERT_EQ(MoveStack[base + i].move, expected[i].move) << "trial " << trial << " entry " << i;
            ASSERT_EQ(MoveStack[base + i].priority, expected[i].priority);
        }
        moveTop = 0;
    }
}
