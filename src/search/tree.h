// What the classic and the strong search share inside their trees: the
// limits of the running search, read every CHECK_INTERVAL nodes, the node
// count that schedules those readings, the node rate and the end report.
// Only the two searches include this header.
#pragma once

#include "search/search.h"

// Limits inside the tree are checked once every so many nodes.
constexpr unsigned CHECK_INTERVAL = 4096;

// The limits of the running search, and the node count of its next check
// (never reached when the search has no limit inside the tree).
extern SearchLimits treeLimits;
extern unsigned nextCheck;

// Takes the limits of a new search: nothing stopped, no node counted yet.
void startTree(const SearchLimits &limits);
// Reads the node limit, the hard deadline and the poll hook, and schedules
// the next reading.
void checkLimits();

inline bool checksInsideTree() { return treeLimits.hardDeadline || treeLimits.nodeLimit || treeLimits.poll; }

// The count wraps like the unsigned number the node rate reads it as,
// instead of overflowing a signed int in a very long search.
inline void countNode() {
    nodeCount = (int)((unsigned)nodeCount + 1u);
    if ((unsigned)nodeCount == nextCheck && checksInsideTree()) checkLimits();
}

// Nodes a second after ms milliseconds, at most INT_MAX.
int nodeRate(double ms);
// Tells the reporter that the search ends on time; true when the game's
// rules end the game here.
bool reportDone(const SearchReport &r);
