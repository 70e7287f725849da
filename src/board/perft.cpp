// Counting the leaves of the legal move tree, with the same machinery the
// search uses; the perft tool and the tests check move generation with it.
#include "board/board.h"

unsigned long long perft(int depth) {
    if (depth <= 0) return 1;
    int base = moveTop;
    generateMoves(0);
    unsigned long long nodes = 0;
    for (int i = base; i < moveTop; i++) {
        if (!makeLegalMove(MoveStack[i].move)) continue;
        nodes += perft(depth - 1);
        unmakeMove();
    }
    moveTop = base;
    return nodes;
}
