// The pieces of a search that the classic and the strong search share: the
// results and the reporter, the meter of the running tree, the root's
// set-up, the reports and the draw offer.
#include "search/common.h"

#include <climits>

#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"
#include "eval/eval.h"

int nodeCount;
int rootScore;
int lastScore;
int startPly;
// On a cache line of its own: the helper threads read it at every node,
// and the main thread's writes to its neighbours would otherwise take the
// line from them.
alignas(64) std::atomic<int> searchStopped;
SearchEnd searchEnd;
const SearchReporter *searchReporter;
TreeMeter *runningMeter;

static void scheduleCheck(TreeMeter &meter) {
    meter.nextCheck = (unsigned)meter.nodes + (meter.interval ? meter.interval : CHECK_INTERVAL);
    if (meter.limits.nodeLimit && meter.nextCheck > meter.limits.nodeLimit)
        meter.nextCheck = meter.limits.nodeLimit;
}

void checkLimits(TreeMeter &meter) {
    if (meter.limits.nodeLimit && (unsigned)meter.nodes >= meter.limits.nodeLimit) searchStopped = 1;
    if (meter.limits.hardDeadline && guardClockMillis() >= meter.limits.hardDeadline) searchStopped = 1;
    if (meter.limits.poll) meter.limits.poll();
    scheduleCheck(meter);
}

void startMeter(TreeMeter &meter, const SearchLimits &limits) {
    meter.limits = limits;
    meter.nodes = 0;
    scheduleCheck(meter);
}

void startTree(TreeMeter &meter, const SearchLimits &limits) {
    startMeter(meter, limits);
    runningMeter = &meter;
    searchStopped = 0;
    searchEnd = END_NO_SEARCH;
}

long long setUpRoot(TreeMeter &meter, const SearchLimits &limits) {
    startTree(meter, limits);
    startPly = ply;
    resetPositionKey();
    computeAttacks();
    preparePieceSquares();
    meter.startedAt = wallClockMillis();
    return meter.startedAt;
}

void retimeRunningSearch(int budgetFromNow, long long hardDeadline) {
    if (!runningMeter) return;
    long long budget = wallClockMillis() - runningMeter->startedAt + budgetFromNow;
    runningMeter->limits.budget = (int)(budget < 0                  ? 0
                                        : budget > UNLIMITED_BUDGET ? UNLIMITED_BUDGET
                                                                    : budget);
    runningMeter->limits.hardDeadline = hardDeadline;
}

double millisSince(long long start) { return (double)(wallClockMillis() - start) + 0.5; }

static int nodeRate(int nodes, double millis) {
    double rate = (double)(unsigned)nodes * 1000.0 / millis;
    return rate >= (double)INT_MAX ? INT_MAX : (int)rate;
}

SearchReport makeReport(int depth, int score, double millis, int nodes, const int *line, int lineLength) {
    return {depth, score, (int)(millis / 10), nodes, nodeRate(nodes, millis), line, lineLength};
}

bool reportDone(const SearchReport &r) {
    return searchReporter && searchReporter->searchDone && searchReporter->searchDone(r);
}

bool offerDrawWhenDue() {
    if (draw_on != 1 || drawMoveCount < drawlimitthreshold) return false;
    if (searchReporter && searchReporter->drawOffered) searchReporter->drawOffered();
    drawMoveCount = drawMoveCount > INT_MIN + 40 ? drawMoveCount - 40 : INT_MIN;
    return true;
}
