// Counts the leaf nodes of the legal move tree to a depth, with the same
// machinery the search uses: generateMoves(0), makeMove, computeAttacks and
// the left-in-check test. Usage: zarn-perft "<FEN>" <depth> [divide]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: zarn-perft \"<FEN>\" <depth> [divide]\n");
        return 2;
    }
    int depth = atoi(argv[2]);
    bool divide = argc > 3 && strcmp(argv[3], "divide") == 0;
    fillKeyTable();
    setupFen(argv[1]);
    auto start = std::chrono::steady_clock::now();
    unsigned long long total = 0;
    if (divide && depth > 0) {
        computeAttacks();
        int base = moveTop;
        generateMoves(0);
        for (int i = base; i < moveTop; i++) {
            int move = MoveStack[i].move;
            if (!makeLegalMove(move)) continue;
            unsigned long long n = perft(depth - 1);
            unmakeMove();
            writeCoordinates(move);
            printf(" %llu\n", n);
            total += n;
        }
        moveTop = base;
    } else {
        computeAttacks();
        total = perft(depth);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fprintf(stderr, "%.0f leaf nodes per second\n", seconds > 0 ? total / seconds : 0.0);
    printf("%llu\n", total);
    return 0;
}
