// What the classic and the strong search share (common.cpp): the meter of a
// running tree (its limits, read every CHECK_INTERVAL nodes, and the node
// count that schedules those readings), the node rate and the reports, the
// principal-line copy, the draw offer and the root's set-up. Only the
// search module's own files include this header.
#pragma once

#include "search/search.h"

// Limits inside the tree are checked once every so many nodes.
constexpr unsigned CHECK_INTERVAL = 4096;

// Takes the limits of a new search into the meter: nothing stopped, no
// node counted yet. startMeter only sets up the meter (for a helper thread
// of the strong search, which leaves the shared state to the main thread).
void startTree(TreeMeter &meter, const SearchLimits &limits);
void startMeter(TreeMeter &meter, const SearchLimits &limits);
// Reads the node limit, the hard deadline and the poll hook, and schedules
// the next reading.
void checkLimits(TreeMeter &meter);

inline bool checksInsideTree(const TreeMeter &meter) {
    return meter.limits.hardDeadline || meter.limits.nodeLimit || meter.limits.poll;
}

inline void countNode(TreeMeter &meter) {
    meter.nodes = (int)((unsigned)meter.nodes + 1u);
    if ((unsigned)meter.nodes == meter.nextCheck && checksInsideTree(meter)) checkLimits(meter);
}

// The root's set-up of either search: the meter takes the limits, the
// search starts at this ply, the position's key and attack records and the
// evaluation's tables are made for it. Returns the wall clock's reading at
// the start.
long long setUpRoot(TreeMeter &meter, const SearchLimits &limits);

// Milliseconds since start on the wall clock, rounded as the reports use
// them.
double millisSince(long long start);
// The report of an iteration (or of its end): the time in the centiseconds
// of the thinking line and the node rate, nodes a second at most INT_MAX.
SearchReport makeReport(int depth, int score, double millis, int nodes, const int *line, int lineLength);
// Tells the reporter that the search ends on time; true when the game's
// rules end the game here.
bool reportDone(const SearchReport &r);
inline void reportIteration(const SearchReport &r) {
    if (searchReporter && searchReporter->iterationDone) searchReporter->iterationDone(r);
}

// The search's own draw offer, once the game has gone long without a
// capture or a pawn move: true when it offered one (the count then starts
// over 40 moves further).
bool offerDrawWhenDue();

// A node's principal line becomes move followed by the line of the child at
// index + 1 (when withChild is set and that child keeps one), in a table of
// lines by distance from the root.
inline void takeLine(int16_t (*lines)[PV_PLIES], int *lengths, int index, int move, bool withChild) {
    int n = withChild && index + 1 < PV_PLIES ? lengths[index + 1] : 0;
    lines[index][0] = (int16_t)move;
    if (n) __builtin_memcpy(&lines[index][1], lines[index + 1], n * sizeof lines[0][0]);
    lengths[index] = 1 + n;
}
