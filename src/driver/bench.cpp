// The program's "bench" command: the strong search's benchmark, as test
// frameworks run it to pin a build's node count and measure its speed.
#include <chrono>
#include <cstdio>

#include "core/arena.h"
#include "driver/bench_positions.h"
#include "driver/driver.h"

int benchCommand(int depth) {
    adviseArenaPages();
    benchInit();
    long long totalNodes = 0;
    double totalMs = 0;
    for (int index = 0; index < BENCH_POSITION_COUNT; index++) {
        auto start = std::chrono::steady_clock::now();
        unsigned nodes = (unsigned)benchSearch(index, depth, false, true);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        totalNodes += nodes;
        totalMs += ms;
        printf("position %2d: %10u nodes %7.0f ms\n", index + 1, nodes, ms);
    }
    long long rate = totalMs > 0 ? (long long)(totalNodes * 1000.0 / totalMs) : 0;
    printf("strong search, %d positions at depth %d: %.0f ms\n", BENCH_POSITION_COUNT, depth, totalMs);
    printf("Nodes searched: %lld\n", totalNodes);
    printf("Nodes/second: %lld\n", rate);
    printf("%lld nodes %lld nps\n", totalNodes, rate);
    return 0;
}
