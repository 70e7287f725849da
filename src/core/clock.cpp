// The calendar time (for reseeding), the millisecond wall clock (for the
// search's budget) and the guard's clock (for limits checked inside the
// tree). Setting ZARN_TEST_TIME in the environment replaces them with a
// fixed clock so that tests are exact: "S" freezes the calendar at S seconds
// and the wall clock at S * 1000 ms; "S+D" lets the wall clock advance by D
// ms at every reading. The guard's clock then reads the test clock as it
// stands, without advancing it.
#include <cstdlib>
#include <ctime>
#include <sys/time.h>

#include "core/core.h"

static bool fixedClock;
static long fixedSeconds;
static long long clockStep;
static long long readings;

void initClock() {
    const char *setting = getenv("ZARN_TEST_TIME");
    if (!setting || !*setting) return;
    char *end;
    long seconds = strtol(setting, &end, 10);
    long long step = 0;
    if (*end == '+') step = strtoll(end + 1, &end, 10);
    if (*end || seconds < 0 || step < 0 || step > 1000000) return;
    fixedClock = true;
    fixedSeconds = seconds;
    clockStep = step;
}

long calendarSeconds() { return fixedClock ? fixedSeconds : (long)time(nullptr); }

long long wallClockMillis() {
    if (fixedClock) return fixedSeconds * 1000LL + clockStep * readings++;
    struct timeval now;
    gettimeofday(&now, nullptr);
    return now.tv_sec * 1000LL + now.tv_usec / 1000;
}

// A monotonic clock: a guard's deadline is set and checked on this clock
// only, so a change of the system time cannot trip it or hold it off.
long long guardClockMillis() {
    if (fixedClock) return fixedSeconds * 1000LL + clockStep * readings;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}
