// Attack records: per side, the number of its pieces attacking each square,
// its king square and its pawns per file, rebuilt from scratch.
#include <cstring>

#include "board/board.h"

const int StepOffset[8] = {1, 9, 8, 7, -1, -9, -8, -7};
const int KnightOffset[8] = {-6, 10, 17, 15, -10, 6, -15, -17};

// Bit d is set when the step (or knight jump) d from the square stays on
// the board; one row per file, ranks 1 to 8.
const uint8_t NeighbourMask[64] = {
    7, 31, 31, 31, 31, 31, 31, 28,
    199, 255, 255, 255, 255, 255, 255, 124,
    199, 255, 255, 255, 255, 255, 255, 124,
    199, 255, 255, 255, 255, 255, 255, 124,
    199, 255, 255, 255, 255, 255, 255, 124,
    199, 255, 255, 255, 255, 255, 255, 124,
    199, 255, 255, 255, 255, 255, 255, 124,
    193, 241, 241, 241, 241, 241, 241, 112,
};

const uint8_t KnightMask[64] = {
    6, 14, 46, 46, 46, 46, 44, 40,
    7, 15, 63, 63, 63, 63, 60, 56,
    71, 207, 255, 255, 255, 255, 252, 184,
    71, 207, 255, 255, 255, 255, 252, 184,
    71, 207, 255, 255, 255, 255, 252, 184,
    71, 207, 255, 255, 255, 255, 252, 184,
    67, 195, 243, 243, 243, 243, 240, 176,
    65, 193, 209, 209, 209, 209, 208, 144,
};

SideInfo whiteInfo, blackInfo;
SideInfo *friendInfo = &whiteInfo, *enemyInfo = &blackInfo;

static inline void addSteps(uint8_t *attacks, int square, unsigned mask, const int *offsets) {
    for (; mask; mask &= mask - 1) attacks[square + offsets[__builtin_ctz(mask)]]++;
}

static inline void addRays(uint8_t *attacks, int square, unsigned mask) {
    for (; mask; mask &= mask - 1) {
        int d = __builtin_ctz(mask), bit = 1 << d, step = StepOffset[d];
        int t = square;
        do {
            t += step;
            attacks[t]++;
        } while (!Board[t] && (NeighbourMask[t] & bit));
    }
}

void computeAttacks() {
    memset(&whiteInfo, 0, sizeof whiteInfo);
    memset(&blackInfo, 0, sizeof blackInfo);
    if (ply & 1) {
        friendInfo = &blackInfo;
        enemyInfo = &whiteInfo;
    } else {
        friendInfo = &whiteInfo;
        enemyInfo = &blackInfo;
    }
    for (uint64_t occupied = occupiedSquares(); occupied; occupied &= occupied - 1) {
        int s = __builtin_ctzll(occupied);
        int piece = Board[s];
        SideInfo &side = piece <= 6 ? whiteInfo : blackInfo;
        int file = s >> 3, rank = s & 7;
        switch (piece) {
        case WKING:
        case BKING:
            addSteps(side.attacks, s, NeighbourMask[s], StepOffset);
            side.kingSquare = s;
            break;
        case WKNIGHT:
        case BKNIGHT: addSteps(side.attacks, s, KnightMask[s], KnightOffset); break;
        case WQUEEN:
        case BQUEEN: addRays(side.attacks, s, NeighbourMask[s]); break;
        case WROOK:
        case BROOK: addRays(side.attacks, s, NeighbourMask[s] & 0x55); break;
        case WBISHOP:
        case BBISHOP: addRays(side.attacks, s, NeighbourMask[s] & 0xAA); break;
        case WPAWN:
            // A pawn on its last rank (only set-up can put one there) attacks
            // nothing: its diagonals lie off the board.
            side.pawnFiles[file + 1]++;
            side.pawnRanks[file + 1] |= (uint8_t)(1 << rank);
            if (rank < 7) {
                if (file < 7) side.attacks[s + 9]++;
                if (file > 0) side.attacks[s - 7]++;
            }
            break;
        case BPAWN:
            side.pawnFiles[file + 1]++;
            side.pawnRanks[file + 1] |= (uint8_t)(1 << rank);
            if (rank > 0) {
                if (file < 7) side.attacks[s + 7]++;
                if (file > 0) side.attacks[s - 9]++;
            }
            break;
        }
    }
}
