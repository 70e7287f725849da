// Helpers shared by the evaluation tests: the colour-flipped mirror of the
// position on the Board.
#pragma once

#include <cstdint>
#include <cstring>

#include "board/board.h"

namespace evaltest {

inline int swapColour(int piece) { return piece == EMPTY ? EMPTY : piece <= 6 ? piece + 6 : piece - 6; }

// Replaces the position by its colour-flipped mirror: ranks reversed,
// colours swapped, the other side to move in the same move number.
inline void mirrorPosition() {
    uint8_t squares[64];
    for (int s = 0; s < 64; s++) squares[s ^ 7] = (uint8_t)swapColour(Board[s]);
    memcpy(Board, squares, sizeof squares);
    ply ^= 1;
    computeAttacks();
}

} // namespace evaltest
