// Counting the leaves of the legal move tree, with the same machinery the
// search uses; the perft tool and the tests check move generation with it.
#include "board/board.h"

// The leaves need only the legality of their moves, not the attack records
// the search builds for the positions it goes on from: there the same test
// is made from the piece sets alone (moverKingAttacked, which the board
// tests hold to moverLeftInCheck).
unsigned long long perft(int depth) {
    if (depth <= 0) return 1;
    int base = moveTop;
    generateMoves(0);
    unsigned long long nodes = 0;
    for (int i = base; i < moveTop; i++) {
        if (depth == 1) {
            makeMove(MoveStack[i].move);
            nodes += !moverKingAttacked();
        } else if (makeLegalMove(MoveStack[i].move)) {
            nodes += perft(depth - 1);
        } else {
            continue;
        }
        unmakeMove();
    }
    moveTop = base;
    return nodes;
}
