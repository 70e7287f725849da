// The square-set routines against plain square-by-square ones over random
// games: the attack records, every generated frame (moves, priorities and
// their order, at both thresholds), the frames narrowed to origins and
// targets, the incremental position key and the order in which frames are
// consumed. The plain routines walk the Board as the program did before
// it kept square sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/board.h"
#include "board_test_util.h"

namespace {

using namespace boardtest;

struct Random {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (uint32_t)(state >> 33);
    }
};

// ---- The records, square by square --------------------------------------

struct Records {
    uint8_t attacks[2][64];
    int kingSquare[2];
    uint8_t pawnFiles[2][10], pawnRanks[2][10];
};

void walkRays(uint8_t *attacks, int s, unsigned mask) {
    for (int d = 0; d < 8; d++) {
        if (!(mask & (1u << d))) continue;
        for (int t = s; NeighbourMask[t] & (1 << d);) {
            t += StepOffset[d];
            attacks[t]++;
            if (Board[t]) break;
        }
    }
}

void plainRecords(Records &r) {
    memset(&r, 0, sizeof r);
    for (int s = 0; s < 64; s++) {
        int piece = Board[s];
        if (!piece) continue;
        int side = piece > 6, kind = side ? piece - 6 : piece, file = s >> 3, rank = s & 7;
        uint8_t *attacks = r.attacks[side];
        switch (kind) {
        case WKING:
            r.kingSquare[side] = s;
            for (int k = 0; k < KingTargets.count[s]; k++) attacks[KingTargets.square[s][k]]++;
            break;
        case WKNIGHT:
            for (int k = 0; k < KnightTargets.count[s]; k++) attacks[KnightTargets.square[s][k]]++;
            break;
        case WQUEEN:
            walkRays(attacks, s, 0xFF);
            break;
        case WROOK:
            walkRays(attacks, s, 0x55);
            break;
        case WBISHOP:
            walkRays(attacks, s, 0xAA);
            break;
        case WPAWN:
            r.pawnFiles[side][file + 1]++;
            r.pawnRanks[side][file + 1] |= (uint8_t)(1 << rank);
            if (side ? rank > 0 : rank < 7) {
                int forward = side ? -1 : 1;
                if (file < 7) attacks[s + 8 + forward]++;
                if (file > 0) attacks[s - 8 + forward]++;
            }
            break;
        }
    }
}

bool sameRecords(const Records &r) {
    const SideInfo *info[2] = {&whiteInfo, &blackInfo};
    bool same = friendInfo == info[ply & 1] && enemyInfo == info[!(ply & 1)];
    for (int side = 0; side < 2; side++) {
        same = same && memcmp(info[side]->attacks, r.attacks[side], 64) == 0;
        same = same && info[side]->kingSquare == r.kingSquare[side];
        same = same && memcmp(info[side]->pawnFiles, r.pawnFiles[side], 10) == 0;
        same = same && memcmp(info[side]->pawnRanks, r.pawnRanks[side], 10) == 0;
    }
    return same;
}

// ---- The frame, square by square ----------------------------------------

struct PlainFrame {
    const Records &r;
    unsigned threshold;
    std::vector<MoveEntry> entries;

    bool add(int from, int to, int flag = 0) {
        int victim = Board[to];
        int base = victim ? 5632 + PriorityValue[victim] : 5120;
        if (r.attacks[!(ply & 1)][to]) base -= PriorityValue[Board[from]];
        if (base < (int)threshold) return false;
        int move = from * 64 + to;
        entries.push_back({(int16_t)(move | flag), (uint16_t)(base | HistoryTable[move])});
        return true;
    }
    void promotions(int from, int to) {
        int move = from * 64 + to;
        for (int index = 0; index < 4; index++)
            entries.push_back(
                {(int16_t)(move + SPECIAL_FLAG + index * 0x2000), (uint16_t)(5120 | HistoryTable[move])});
    }
    void pawnStep(int from, int to) {
        if ((to & 7) == 0 || (to & 7) == 7)
            promotions(from, to);
        else
            add(from, to);
    }
};

bool isSide(int piece, int side) { return piece && (piece > 6) == (side == 1); }

void plainPawn(PlainFrame &f, int s, int side) {
    int file = s >> 3, rank = s & 7, forward = side ? -1 : 1;
    if (rank == (side ? 0 : 7)) return;
    if (file < 7 && isSide(Board[s + 8 + forward], !side)) f.pawnStep(s, s + 8 + forward);
    if (file > 0 && isSide(Board[s - 8 + forward], !side)) f.pawnStep(s, s - 8 + forward);
    if (Board[s + forward]) return;
    f.pawnStep(s, s + forward);
    if (rank == (side ? 6 : 1) && !Board[s + 2 * forward] && f.add(s, s + 2 * forward) &&
        f.r.attacks[!side][s + forward])
        f.entries.back().move |= SPECIAL_FLAG;
}

void plainCastling(PlainFrame &f, int side) {
    const struct {
        int right, king, rook, move, empty[3], safe;
    } rows[2][2] = {{{1, 32, 56, 0x1830, {40, 48, -1}, 40}, {2, 32, 0, 0x1810, {24, 16, 8}, 24}},
                    {{4, 39, 63, 0x19F7, {47, 55, -1}, 47}, {8, 39, 7, 0x19D7, {31, 23, 15}, 31}}};
    if (!Board[CASTLE_RIGHTS] || f.r.attacks[!side][f.r.kingSquare[side]]) return;
    for (const auto &row : rows[side]) {
        bool ok = (Board[CASTLE_RIGHTS] & row.right) && Board[row.king] == WKING + 6 * side &&
                  Board[row.rook] == WROOK + 6 * side && !f.r.attacks[!side][row.safe];
        for (int e : row.empty) ok = ok && (e < 0 || !Board[e]);
        if (ok) f.entries.push_back({(int16_t)row.move, (uint16_t)(5120 | HistoryTable[row.move & 0xFFF])});
    }
}

void plainEnPassant(PlainFrame &f, int side) {
    int e = Board[EP_SQUARE], pawn = WPAWN + 6 * side, to = side ? e - 1 : e + 1;
    if (!e || (e & 7) != (side ? 3 : 4) || Board[e] != BPAWN - 6 * side || Board[to]) return;
    if ((e >> 3) > 0 && Board[e - 8] == pawn) f.add(e - 8, to, SPECIAL_FLAG);
    if ((e >> 3) < 7 && Board[e + 8] == pawn) f.add(e + 8, to, SPECIAL_FLAG);
}

std::vector<MoveEntry> plainFrame(const Records &r, unsigned threshold) {
    PlainFrame f{r, threshold, {}};
    int side = ply & 1;
    for (int s = 0; s < 64; s++) {
        int piece = Board[s];
        if (!isSide(piece, side)) continue;
        int kind = side ? piece - 6 : piece;
        if (kind == WKING || kind == WKNIGHT) {
            const StepTargets &t = kind == WKING ? KingTargets : KnightTargets;
            for (int k = 0; k < t.count[s]; k++)
                if (!isSide(Board[t.square[s][k]], side)) f.add(s, t.square[s][k]);
        } else if (kind == WPAWN) {
            plainPawn(f, s, side);
        } else {
            unsigned mask = kind == WQUEEN ? 0xFF : kind == WROOK ? 0x55 : 0xAA;
            for (int d = 0; d < 8; d++) {
                if (!(mask & (1u << d))) continue;
                for (int t = s; NeighbourMask[t] & (1 << d);) {
                    t += StepOffset[d];
                    if (!isSide(Board[t], side)) f.add(s, t);
                    if (Board[t]) break;
                }
            }
        }
    }
    plainCastling(f, side);
    plainEnPassant(f, side);
    return f.entries;
}

// ---- The checks of one position -----------------------------------------

std::vector<MoveEntry> generated(unsigned threshold, uint64_t origins = ~0ULL, uint64_t targets = ~0ULL) {
    int base = moveTop;
    generateMovesBetween(threshold, origins, targets);
    std::vector<MoveEntry> frame(MoveStack + base, MoveStack + moveTop);
    moveTop = base;
    return frame;
}

bool sameFrames(const std::vector<MoveEntry> &a, const std::vector<MoveEntry> &b) {
    return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

struct Tally {
    int positions = 0, failures = 0;
    void expect(bool ok, const char *what) {
        if (!ok && failures++ < 10) ADD_FAILURE() << what << " differs at ply " << ply;
    }
};

// The frame picked entry by entry from the top, as the search consumes it.
std::vector<MoveEntry> picked(const std::vector<MoveEntry> &frame) {
    int base = moveTop;
    memcpy(MoveStack + base, frame.data(), frame.size() * sizeof frame[0]);
    moveTop = base + (int)frame.size();
    std::vector<MoveEntry> order;
    while (moveTop > base) {
        bringBestToTop(base);
        order.push_back(MoveStack[--moveTop]);
    }
    return order;
}

void checkPosition(Tally &tally, Random &random) {
    tally.positions++;
    computeAttacks();
    Records r;
    plainRecords(r);
    tally.expect(sameRecords(r), "attack records");
    tally.expect(positionKey() == computeKey(), "position key");

    std::vector<MoveEntry> all = generated(0);
    tally.expect(sameFrames(all, plainFrame(r, 0)), "frame at threshold 0");
    tally.expect(sameFrames(generated(5632), plainFrame(r, 5632)), "frame at threshold 5632");

    // A random file, rank or square on each side narrows to the subsequence.
    uint64_t sets[3] = {0xFFULL << (8 * (random.next() % 8)), 0x0101010101010101ULL << (random.next() % 8),
                        1ULL << (random.next() % 64)};
    uint64_t origins = random.next() % 2 ? ~0ULL : sets[random.next() % 3];
    uint64_t targets = sets[random.next() % 3];
    std::vector<MoveEntry> narrowed;
    for (const MoveEntry &e : all)
        if ((origins >> moveFrom(e.move) & 1) && (targets >> moveTo(e.move) & 1)) narrowed.push_back(e);
    tally.expect(sameFrames(generated(0, origins, targets), narrowed), "narrowed frame");

    std::vector<MoveEntry> sorted = all;
    int base = moveTop;
    memcpy(MoveStack + base, sorted.data(), sorted.size() * sizeof sorted[0]);
    moveTop = base + (int)sorted.size();
    sortFrame(base);
    std::vector<MoveEntry> descending(MoveStack + base, MoveStack + moveTop);
    moveTop = base;
    std::reverse(descending.begin(), descending.end());
    tally.expect(sameFrames(picked(all), descending), "picking order");

    // The legality test from the piece sets agrees with the records' one for
    // every generated move, legal or not.
    for (const MoveEntry &e : all) {
        makeMove(e.move);
        bool fast = moverKingAttacked();
        computeAttacks();
        tally.expect(fast == moverLeftInCheck(), "legality from the piece sets");
        unmakeMove();
    }
    computeAttacks();
}

class BoardCrossCheck : public testing::Test {
  protected:
    void TearDown() override {
        memset(HistoryTable, 0, sizeof HistoryTable);
        moveTop = 0;
    }
};

TEST_F(BoardCrossCheck, SquareSetsAgreeWithSquareWalksInRandomGames) {
    const char *starts[] = {
        START_FEN,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "n1n5/PPPk4/8/8/8/8/4Kppp/5N1N w - - 0 1",
        "4k3/8/8/2PpP3/8/8/8/4K3 w - d6",
        "1n2k1n1/8/8/8/8/8/8/QN1QK1NQ w - -",
        "P1k4P/p6p/8/8/8/8/P6P/p3K2p w - -",               // pawns on their last ranks
        "k7/2N1N3/1NQQQN2/2Q1Q3/1NQQQN2/2N1N3/8/7K b - -", // d5 attacked 16 times
        "r3k2r/8/8/8/8/8/3K4/R3K3 w Qkq -",                // two white kings
        "4k3/pppppppp/8/8/8/8/PPPPPPPP/1N6 w - -",         // no white king: its square is a1
    };
    Random random{20240601};
    Tally tally;
    for (int game = 0; game < 60; game++) {
        setupFen(starts[game % (sizeof starts / sizeof *starts)]);
        for (int i = 0; i < 4096; i++) HistoryTable[i] = (uint16_t)(random.next() % 512);
        for (int plies = 0; plies < 150 && tally.failures == 0; plies++) {
            checkPosition(tally, random);
            std::vector<int> moves = legalMovesInOrder();
            if (moves.empty()) break;
            makeMove(moves[random.next() % moves.size()]);
        }
        // Taking every move back restores the key of each position.
        while (undoTop > 0 && tally.failures == 0) {
            unmakeMove();
            tally.expect(positionKey() == computeKey(), "position key after unmakeMove");
        }
    }
    EXPECT_EQ(tally.failures, 0);
    EXPECT_GT(tally.positions, 3000);
}

} // namespace
