// Program entry: without arguments the console (from which "xboard" and
// "uci" switch protocols); "bench" runs the strong search's benchmark;
// --help and --version answer and exit.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/bench_positions.h"
#include "driver/driver.h"

namespace {

// The deepest benchmark asked for on the command line: the search's tables
// keep depths in eight bits, and deeper takes hours.
constexpr int MAX_BENCH_DEPTH = 40;

void printUsage(FILE *to) {
    fprintf(to,
            "usage: zarn [bench [DEPTH] | --help | --version]\n"
            "  (no argument)  console mode; the commands \"xboard\" and \"uci\" switch protocols\n"
            "  bench [DEPTH]  search the benchmark positions with the strong search (depth %d\n"
            "                 unless given) and print the nodes and nodes per second\n"
            "  --help         this text\n"
            "  --version      the program's name and version\n"
            "Data files (zarn.ini, big.bk, tournament.bk) are read from the working directory,\n"
            "else from the directory ZARN_DATA_DIR names, else from the program's own.\n",
            BENCH_STRONG_DEPTH);
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 1) {
        startUp();
        commandLoop();
        return 0;
    }
    if (strcmp(argv[1], "--help") == 0 && argc == 2) {
        printUsage(stdout);
        return 0;
    }
    if (strcmp(argv[1], "--version") == 0 && argc == 2) {
        printf("%s\n", PROGRAM_VERSION);
        return 0;
    }
    if (strcmp(argv[1], "bench") == 0 && argc <= 3) {
        int depth = argc == 3 ? atoi(argv[2]) : BENCH_STRONG_DEPTH;
        if (depth >= 1 && depth <= MAX_BENCH_DEPTH) return benchCommand(depth);
    }
    printUsage(stderr);
    return 2;
}
