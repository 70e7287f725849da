// The benchmark's fixed positions and the way each one is searched, shared by
// the zarn-bench tool, the program's "bench" command and the unit tests that
// pin its node count. Every search starts from the same state: default
// settings, the key table filled from seed 1, empty hash and history tables
// and a fixed seed for the evaluation's noise, so the total node count is a
// signature of the search's tree.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"
#include "driver/driver.h"
#include "eval/eval.h"
#include "search/search.h"

constexpr int BENCH_DEPTH = 6;
// The depth of the quick signature that the unit tests check.
constexpr int BENCH_QUICK_DEPTH = 4;
constexpr int32_t BENCH_NOISE_SEED = 20240601;

// Total nodes of all positions, at BENCH_DEPTH and at BENCH_QUICK_DEPTH.
constexpr long long BENCH_SIGNATURE = 7069837;
constexpr long long BENCH_QUICK_SIGNATURE = 480786;
// The strong search's depths and signatures, in the same way.
constexpr int BENCH_STRONG_DEPTH = 11;
constexpr int BENCH_STRONG_QUICK_DEPTH = 7;
// The strong search evaluates with the network of data/zarn.net by default
// (strong_evaluation_kind 2; a new network file changes these).
constexpr long long BENCH_STRONG_SIGNATURE = 2407557;
constexpr long long BENCH_STRONG_QUICK_SIGNATURE = 230774;
constexpr long long BENCH_NETWORK_SIGNATURE = BENCH_STRONG_SIGNATURE;
constexpr long long BENCH_NETWORK_QUICK_SIGNATURE = BENCH_STRONG_QUICK_SIGNATURE;
// The strong search with the hand-set weights (strong_evaluation_kind 0).
constexpr long long BENCH_HAND_SET_SIGNATURE = 2670705;
constexpr long long BENCH_HAND_SET_QUICK_SIGNATURE = 229955;
// The strong search with the tuned weights (strong_evaluation_kind 1, the
// table of eval/tuned_weights.inc), at the strong search's depths.
constexpr long long BENCH_TUNED_SIGNATURE = 2477219;
constexpr long long BENCH_TUNED_QUICK_SIGNATURE = 238921;

inline constexpr const char *BenchPositions[] = {
    // Openings.
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq -",        // Sicilian
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq -",   // Ruy Lopez
    "rnbqkb1r/ppp2ppp/4pn2/3p4/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq -",    // Queen's Gambit Declined
    "rnbq1rk1/ppp1ppbp/3p1np1/8/2PPP3/2N2N2/PP2BPPP/R1BQK2R b KQ -",   // King's Indian
    "rnbqkbnr/ppp2ppp/4p3/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq -",       // French
    "rnbqkbnr/pp2pppp/2p5/3p4/3PP3/8/PPP2PPP/RNBQKBNR w KQkq -",       // Caro-Kann
    "r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -", // Italian
    "rnbqkbnr/pppp1ppp/8/4p3/2P5/8/PP1PPPPP/RNBQKBNR w KQkq -",        // English
    "rnbqkb1r/pp2pppp/3p1n2/8/3NP3/2N5/PPP2PPP/R1BQKB1R b KQkq -",     // Open Sicilian
    // Middle games, many with tactics.
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
    "r1bq1rk1/ppp2ppp/2np1n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQ1RK1 w - -",
    "2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - -",
    "5rk1/1ppb3p/p1pb4/6q1/3P1p1r/2P1R2P/PP1BQ1P1/5RKN w - -",
    "r1bq2rk/pp3pbp/2p1p1pQ/7P/3P4/2PB1N2/PP3PPR/2KR4 w - -",
    "5k2/6pp/p1qN4/1p1p4/3P4/2PKP2Q/PP3r2/3R4 b - -",
    "r1b2rk1/ppq1bppp/2n1pn2/3p4/3P4/2NBPN2/PPQ2PPP/R1B2RK1 w - -",
    "r2q1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ -",
    "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - -",
    // Endgames.
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "1K1k4/1P6/8/8/8/8/r7/2R5 w - -",
    "8/8/8/4k3/8/8/4P3/4K3 w - -",
    "8/k7/3p4/p2P1p2/P2P1P2/8/8/K7 w - -",
    "8/8/8/8/3k4/8/3r4/KQ6 w - -",
    "8/5pk1/6p1/8/8/6P1/5PK1/R7 w - -",
    "8/5k2/3n4/8/3B4/5K2/5P2/8 w - -",
    "8/1p6/8/8/8/8/6P1/K6k w - -",
    "8/8/8/8/8/5k2/2p5/K6Q b - -",
    "8/8/1p1k4/1P6/2PK4/8/8/8 w - -",
    "6k1/5pp1/7p/8/8/7P/5PP1/3R2K1 w - -",
    "8/4kp2/6p1/2b5/8/4B1P1/5PK1/8 w - -",
};
constexpr int BENCH_POSITION_COUNT = sizeof BenchPositions / sizeof BenchPositions[0];

// Puts the engine in the state every benchmark run starts from. Call once
// before the first benchSearch.
inline void benchInit() { resetEngineState(); }

// Searches one position to the depth with the search's own output sent to
// /dev/null; returns the number of nodes it entered. With guarded, the
// search also checks a deadline inside the tree that it never reaches, as a
// game's move does under a front end's clock. With strong, the strong search
// runs from its own empty tables, on the evaluation of the kind (a value of
// strong_evaluation_kind) or, for -1, the default one.
inline int benchSearch(int index, int depth, bool guarded = false, bool strong = false, int kind = -1) {
    resetEngineState();
    if (kind >= 0) strong_evaluation_kind = kind;
    if (strong)
        clearStrongTables();
    else
        clearSearchTables();
    setupFen(BenchPositions[index]);
    randomSeed = BENCH_NOISE_SEED;
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int sink = open("/dev/null", O_WRONLY);
    if (sink >= 0) {
        dup2(sink, STDOUT_FILENO);
        close(sink);
    }
    SearchLimits limits = depthAndBudget(depth, UNLIMITED_BUDGET);
    if (guarded) limits.hardDeadline = guardClockMillis() + 1000LL * 1000 * 1000;
    if (strong)
        strongRootSearch(limits);
    else
        rootSearch(limits);
    fflush(stdout);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    return nodeCount;
}
