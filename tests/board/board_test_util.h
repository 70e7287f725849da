// Helpers shared by the board tests: square and move names, a snapshot of
// the position state and output capture.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "core/core.h"

namespace boardtest {

constexpr int sq(const char *name) { return (name[0] - 'a') * 8 + (name[1] - '1'); }
inline int mv(const char *from, const char *to, int extra = 0) { return sq(from) * 64 + sq(to) + extra; }
constexpr int FLAG = SPECIAL_FLAG;

// The whole position state that make/unmake and the notation routines must
// leave as they found it.
struct Snapshot {
    uint8_t board[BOARD_BYTES];
    int ply, moveTop, undoTop;
    bool operator==(const Snapshot &o) const {
        return memcmp(board, o.board, sizeof board) == 0 && ply == o.ply && moveTop == o.moveTop &&
               undoTop == o.undoTop;
    }
};

inline Snapshot snapshot() {
    Snapshot s;
    memcpy(s.board, Board, sizeof Board);
    s.ply = ply;
    s.moveTop = moveTop;
    s.undoTop = undoTop;
    return s;
}

template <class F> std::string captureOutput(F f) {
    fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The legal moves of the position in the order of the frame; the attack
// records are left describing the position.
inline std::vector<int> legalMovesInOrder() {
    computeAttacks();
    int base = moveTop;
    generateMoves(0);
    std::vector<int> moves;
    for (int i = base; i < moveTop; i++) {
        makeMove(MoveStack[i].move);
        computeAttacks();
        if (!moverLeftInCheck()) moves.push_back(MoveStack[i].move);
        unmakeMove();
    }
    moveTop = base;
    computeAttacks();
    return moves;
}

} // namespace boardtest
