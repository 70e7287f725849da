// Attack records: per side, the number of its pieces attacking each square,
// its king square and its pawns per file, rebuilt from scratch.
#include <cstring>

#include "board/board.h"

SideInfo whiteInfo, blackInfo;
SideInfo *friendInfo = &whiteInfo, *enemyInfo = &blackInfo;

static inline void addSteps(uint8_t *attacks, int square, const StepTargets &targets) {
    const uint8_t *t = targets.square[square];
    for (int k = 0, n = targets.count[square]; k < n; k++) attacks[t[k]]++;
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
            addSteps(side.attacks, s, KingTargets);
            side.kingSquare = s;
            break;
        case WKNIGHT:
        case BKNIGHT:
            addSteps(side.attacks, s, KnightTargets);
            break;
        case WQUEEN:
        case BQUEEN:
            addRays(side.attacks, s, NeighbourMask[s]);
            break;
        case WROOK:
        case BROOK:
            addRays(side.attacks, s, NeighbourMask[s] & 0x55);
            break;
        case WBISHOP:
        case BBISHOP:
            addRays(side.attacks, s, NeighbourMask[s] & 0xAA);
            break;
        case WPAWN:
            side.pawnFiles[file + 1]++;
            side.pawnRanks[file + 1] |= (uint8_t)(1 << rank);
            // A pawn on its last rank (only set-up can put one there)
            // attacks nothing: its diagonals lie off the board.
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
