// Searches the fixed benchmark positions to a fixed depth and reports nodes,
// time and speed per position and in total. The total node count is the
// search's signature: a change that only makes the search faster leaves it
// as it is.
//
// Usage: zarn-bench [--depth N] [--positions FIRST[-LAST]] [--nodes] [--check]
//                   [--guard] [--strong] [--network] [--tuned] [--hand-set]
//   --strong       run the strong search instead of the classic one; its
//                  default depth and pinned signatures are its own
//   --network      the strong search with the network evaluation (the
//                  default one); its depths are the strong search's
//   --tuned        the same with the tuned weights (strong_evaluation_kind 1)
//   --hand-set     the same with the hand-set weights (kind 0)
//   --depth N      search depth (default BENCH_DEPTH, or BENCH_STRONG_DEPTH)
//   --positions    a 1-based range of positions (default all)
//   --nodes        print only "<index> <nodes>" per position (no timings)
//   --check        exit with status 1 unless the total matches the pinned
//                  signature of the depth (all positions, BENCH_DEPTH or
//                  BENCH_QUICK_DEPTH, or the strong search's two depths)
//   --guard        check a clock deadline inside the tree (never reached), to
//                  measure what the clock guard of a game's move costs
// The last line is always "<total nodes> nodes <nodes per second> nps".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/arena.h"
#include "driver/bench_positions.h"

namespace {

struct Options {
    int depth = 0;
    int first = 1, last = BENCH_POSITION_COUNT;
    bool nodesOnly = false, check = false, guard = false, strong = false;
    int kind = -1; // the strong evaluation's kind; -1 the default
};

bool parseRange(const char *text, Options &o) {
    char *end;
    long first = strtol(text, &end, 10);
    long last = first;
    if (*end == '-') last = strtol(end + 1, &end, 10);
    if (*end || first < 1 || last < first || last > BENCH_POSITION_COUNT) return false;
    o.first = (int)first;
    o.last = (int)last;
    return true;
}

bool parseOptions(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--depth") && i + 1 < argc) {
            o.depth = atoi(argv[++i]);
            if (o.depth < 1) return false;
        } else if (!strcmp(argv[i], "--positions") && i + 1 < argc) {
            if (!parseRange(argv[++i], o)) return false;
        } else if (!strcmp(argv[i], "--nodes")) {
            o.nodesOnly = true;
        } else if (!strcmp(argv[i], "--check")) {
            o.check = true;
        } else if (!strcmp(argv[i], "--guard")) {
            o.guard = true;
        } else if (!strcmp(argv[i], "--strong")) {
            o.strong = true;
        } else if (!strcmp(argv[i], "--network")) {
            o.strong = true;
            o.kind = NETWORK_EVALUATION;
        } else if (!strcmp(argv[i], "--tuned")) {
            o.strong = true;
            o.kind = TUNED_EVALUATION;
        } else if (!strcmp(argv[i], "--hand-set")) {
            o.strong = true;
            o.kind = 0;
        } else {
            return false;
        }
    }
    return true;
}

long long perSecond(long long nodes, double ms) { return ms > 0 ? (long long)(nodes * 1000.0 / ms) : 0; }

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        fprintf(stderr,
                "usage: zarn-bench [--depth N] [--positions FIRST[-LAST]] [--nodes] [--check] [--guard] "
                "[--strong] [--network] [--tuned] [--hand-set]\n"
                "positions are numbered 1 to %d\n",
                BENCH_POSITION_COUNT);
        return 2;
    }
    if (!o.depth) o.depth = o.strong ? BENCH_STRONG_DEPTH : BENCH_DEPTH;
    adviseArenaPages();
    benchInit();
    long long totalNodes = 0;
    double totalMs = 0;
    for (int index = o.first; index <= o.last; index++) {
        auto start = std::chrono::steady_clock::now();
        int nodes = benchSearch(index - 1, o.depth, o.guard, o.strong, o.kind);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        totalNodes += (unsigned)nodes;
        totalMs += ms;
        if (o.nodesOnly)
            printf("%d %d\n", index, nodes);
        else
            printf("%3d %12d nodes %9.0f ms %12lld nps\n", index, nodes, ms, perSecond(nodes, ms));
    }
    int status = 0;
    if (o.check) {
        int full = o.strong ? BENCH_STRONG_DEPTH : BENCH_DEPTH;
        int quick = o.strong ? BENCH_STRONG_QUICK_DEPTH : BENCH_QUICK_DEPTH;
        long long pinned = o.depth == full    ? (o.kind == NETWORK_EVALUATION ? BENCH_NETWORK_SIGNATURE
                                                 : o.kind == TUNED_EVALUATION ? BENCH_TUNED_SIGNATURE
                                                 : o.kind == 0                ? BENCH_HAND_SET_SIGNATURE
                                                 : o.strong                   ? BENCH_STRONG_SIGNATURE
                                                                              : BENCH_SIGNATURE)
                           : o.depth == quick ? (o.kind == NETWORK_EVALUATION ? BENCH_NETWORK_QUICK_SIGNATURE
                                                 : o.kind == TUNED_EVALUATION ? BENCH_TUNED_QUICK_SIGNATURE
                                                 : o.kind == 0                ? BENCH_HAND_SET_QUICK_SIGNATURE
                                                 : o.strong                   ? BENCH_STRONG_QUICK_SIGNATURE
                                                                              : BENCH_QUICK_SIGNATURE)
                                              : -1;
        bool whole = o.first == 1 && o.last == BENCH_POSITION_COUNT;
        if (!whole || pinned < 0) {
            fprintf(stderr, "--check needs all positions at depth %d or %d\n", full, quick);
            status = 2;
        } else if (pinned != totalNodes) {
            fprintf(stderr, "signature mismatch: %lld nodes, pinned %lld\n", totalNodes, pinned);
            status = 1;
        }
    }
    if (!o.nodesOnly)
        printf("total: %d positions at depth %d, %lld nodes in %.0f ms\n", o.last - o.first + 1, o.depth,
               totalNodes, totalMs);
    printf("%lld nodes %lld nps\n", totalNodes, perSecond(totalNodes, totalMs));
    return status;
}
