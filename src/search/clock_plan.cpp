// The clock plan: every rule by which a search spends the time a front end
// gives it. The classic search's budgets from the console and xboard
// commands and its clock guard, its plan under UCI's clocks, the one rule
// of the strong search under every protocol, and the strong xboard mode's
// times without a clock.
#include <climits>

#include "core/core.h"
#include "search/search.h"

namespace {

long long clamp(long long value, long long low, long long high) {
    return value < low ? low : value > high ? high : value;
}
int budgetOf(long long millis) { return (int)clamp(millis, 0, INT_MAX); }

// --- the classic search under the console and xboard -------------------
//
// "time" gives a move a share of the clock (out of 300: 36, or 80 in the
// plies where the aggressive setting spends more), "level" 3.6 s for each
// move of the session, "st" its own time. These are budgets: no iteration
// starts once they are spent.
constexpr long long TIME_SHARE = 36, AGGRESSIVE_TIME_SHARE = 80, TIME_SHARE_WHOLE = 300;
constexpr long long LEVEL_MILLIS_PER_MOVE = 3600;

// The clock guard. The budget decides between iterations whether another
// one starts, and an iteration that starts within it can take many times
// as long; so a move of the game never takes more than a third of the
// remaining clock, nor more than the time "st" gives a move, each less a
// margin for the reply to reach the front end.
constexpr int GUARD_CLOCK_PARTS = 3;
constexpr int REPLY_MARGIN_MS = 30;
constexpr int MOVE_TIME_MARGIN_MS = 50;
constexpr int MOVE_TIME_MARGIN_PART = 20;
constexpr int SMALLEST_ALLOWANCE_MS = 1;

// The time of a move less its margin (the larger of MOVE_TIME_MARGIN_MS and
// a twentieth).
long long moveTimeAllowance(long long moveTime) {
    long long part = moveTime / MOVE_TIME_MARGIN_PART;
    return moveTime - (part > MOVE_TIME_MARGIN_MS ? part : MOVE_TIME_MARGIN_MS);
}

// --- the classic search under UCI -------------------------------------------
//
// Milliseconds of the clock never spent: the front end's and the pipes'
// delays.
constexpr long long CLOCK_RESERVE = 50;
// The moves a clock is shared out over when the front end does not say,
// and the most it is shared out over when it does.
constexpr int DEFAULT_MOVES_TO_GO = 30;
constexpr int MAX_MOVES_TO_GO = 50;
constexpr int UCI_HARD_SHARES = 3;
// Clock readings and increments are taken as at most about eleven days, so
// that no sum of them overflows and every budget fits an int.
constexpr long long MAX_CLOCK = 1000000000;

// The share of a move and the most it may take, in ms.
struct ClockShare {
    long long share, hard;
};

// The clock less the reserve over the moves to go, plus three quarters of
// the increment; the hard limit is three shares, never more than two thirds
// of the clock.
ClockShare uciClassicShare(const MoveClock &clock) {
    long long remaining = clamp(clock.remaining, 0, MAX_CLOCK),
              increment = clamp(clock.increment, 0, MAX_CLOCK);
    long long available = remaining - (remaining / 2 < CLOCK_RESERVE ? remaining / 2 : CLOCK_RESERVE);
    if (available < 1) available = 1;
    int moves = clock.movesToGo > 0 ? (int)clamp(clock.movesToGo, 1, MAX_MOVES_TO_GO) : DEFAULT_MOVES_TO_GO;
    long long share = available / moves + increment * 3 / 4;
    long long hard = clamp(UCI_HARD_SHARES * share, 1, available * 2 / 3 > 1 ? available * 2 / 3 : 1);
    return {share, hard};
}

// --- the strong search's one rule, under every protocol ----------------------
//
// A move's share of the clock is the clock over the moves to go (to the end
// of the session the front end tells, or STRONG_MOVES_TO_GO), plus three
// quarters of the increment. The search aims at the share (it begins no
// iteration it does not expect to end within it) and is stopped inside the
// tree at STRONG_HARD_SHARES shares, never later than the clock guard allows
// (a third of the clock less the reply margin). Chosen by matches against
// the share of UCI's classic plan spent whole (over 30 moves, less a 50 ms
// reserve, three shares and at most two thirds of the clock): +27 +/- 34
// Elo in 300 games at 10 s + 0.1 s, -24 +/- 58 in 100 games at 1 minute +
// 1 second, no difference that the matches can tell; this rule spends more
// of the clock it has, and its cap leaves more in hand when the increment
// outweighs a short clock.
constexpr int STRONG_MOVES_TO_GO = 25;
constexpr int STRONG_HARD_SHARES = 4;

// The guard's allowance of a clock, at least a moment.
long long clockAllowance(long long remaining) {
    long long allowance = remaining / GUARD_CLOCK_PARTS - REPLY_MARGIN_MS;
    return allowance < SMALLEST_ALLOWANCE_MS ? SMALLEST_ALLOWANCE_MS : allowance;
}

ClockShare strongShare(const MoveClock &clock) {
    long long remaining = clamp(clock.remaining, 0, MAX_CLOCK),
              increment = clamp(clock.increment, 0, MAX_CLOCK);
    int moves = clock.movesToGo > 0 ? clock.movesToGo : STRONG_MOVES_TO_GO;
    long long share = remaining / moves + increment * 3 / 4;
    long long hard = STRONG_HARD_SHARES * share;
    if (clockAllowance(remaining) < hard) hard = clockAllowance(remaining);
    return {share, hard < SMALLEST_ALLOWANCE_MS ? SMALLEST_ALLOWANCE_MS : hard};
}

// The strong search's budget and hard limit (ms from the start of the
// move; -1 for none): the tighter of the clock's and the move time's.
// UCI's move time is spent to the millisecond, an xboard "st" less the
// margin of the clock guard.
ClockShare strongTimes(const MoveClock &clock) {
    long long budget = UNLIMITED_BUDGET, hard = -1;
    if (clock.remaining >= 0) {
        ClockShare s = strongShare(clock);
        hard = s.hard;
        budget = s.share < hard ? s.share : hard;
    }
    if (clock.moveTime >= 0) {
        long long moveTime = clamp(clock.moveTime, 0, MAX_CLOCK);
        // The guard clock counts whole milliseconds, and "go" can come late
        // in the one it read: a deadline one further on keeps at least the
        // time asked.
        long long allowance = clock.exactMoveTime ? moveTime + 1 : moveTimeAllowance(moveTime);
        if (allowance < SMALLEST_ALLOWANCE_MS) allowance = SMALLEST_ALLOWANCE_MS;
        if (hard < 0 || allowance < hard) hard = allowance;
        // Asked for a time alone, UCI's search spends it all.
        long long aim = clock.exactMoveTime ? moveTime : allowance;
        if (aim < budget && (clock.remaining >= 0 || !clock.exactMoveTime)) budget = aim;
    }
    return {budget, hard};
}

// --- the strong xboard mode without a clock ---------------------------------
//
// A move of a game with neither a clock nor a depth told aims at
// UNTIMED_MOVE_MS and is stopped at UNTIMED_HARD_SHARES times that; a hint
// aims at HINT_BUDGET_MS and is stopped at HINT_HARD_MS.
constexpr int UNTIMED_MOVE_MS = 2000;
constexpr int UNTIMED_HARD_SHARES = 2;
constexpr int HINT_BUDGET_MS = 100;
constexpr int HINT_HARD_MS = 300;

// A deadline of 0 would mean none (a test clock can stand at 0).
long long deadlineAt(long long start, long long hard) { return start + hard > 0 ? start + hard : 1; }

} // namespace

int classicTimeBudget(int clockCentis, bool aggressivePly) {
    return budgetOf(clockCentis * (aggressivePly ? AGGRESSIVE_TIME_SHARE : TIME_SHARE) / TIME_SHARE_WHOLE);
}
int classicLevelBudget(int moves) { return budgetOf(moves * LEVEL_MILLIS_PER_MOVE); }
int classicMoveTimeBudget(int seconds) { return budgetOf(seconds * 1000LL); }

long long clockGuardAllowance(const MoveClock &clock) {
    bool clockTold = clock.remaining >= 0, moveTimeTold = clock.moveTime > 0;
    if (!clockTold && !moveTimeTold) return 0;
    long long allowance = LLONG_MAX;
    if (clockTold) allowance = clock.remaining / GUARD_CLOCK_PARTS - REPLY_MARGIN_MS;
    if (moveTimeTold && moveTimeAllowance(clock.moveTime) < allowance)
        allowance = moveTimeAllowance(clock.moveTime);
    return allowance < SMALLEST_ALLOWANCE_MS ? SMALLEST_ALLOWANCE_MS : allowance;
}

void applyUntimedMove(SearchLimits &limits) {
    limits.budget = UNTIMED_MOVE_MS;
    limits.hardDeadline = guardClockMillis() + UNTIMED_HARD_SHARES * UNTIMED_MOVE_MS;
}

void applyHintTime(SearchLimits &limits) {
    limits.budget = HINT_BUDGET_MS;
    limits.hardDeadline = guardClockMillis() + HINT_HARD_MS;
}

void applyGameClock(SearchLimits &limits, const MoveClock &clock) {
    long long start = guardClockMillis();
    if (!strongSearchChosen()) {
        long long allowance = clockGuardAllowance(clock);
        limits.hardDeadline = allowance ? start + allowance : 0;
        return;
    }
    if (clock.remaining < 0 && clock.moveTime <= 0) return;
    ClockShare times = strongTimes(clock);
    limits.budget = budgetOf(times.share);
    limits.hardDeadline = deadlineAt(start, times.hard);
}

// The classic search under UCI: no iteration starts after a third of the
// share (each iteration takes several times as long as all before it, so
// the move then takes about one share on average); the hard limit is three
// shares; a move time is a budget and a hard limit of its own.
void applyUciClock(SearchLimits &limits, const MoveClock &clock, long long start) {
    if (strongSearchChosen()) {
        ClockShare times = strongTimes(clock);
        if (clock.remaining >= 0 || clock.moveTime >= 0) limits.budget = budgetOf(times.share);
        if (times.hard >= 0) limits.hardDeadline = deadlineAt(start, times.hard);
        return;
    }
    long long hard = -1;
    if (clock.remaining >= 0) {
        ClockShare s = uciClassicShare(clock);
        hard = s.hard;
        limits.budget = budgetOf(clamp(s.share / 3, 0, hard));
    }
    if (clock.moveTime >= 0) {
        long long moveTime = clamp(clock.moveTime, 0, MAX_CLOCK);
        if (hard < 0 || moveTime + 1 < hard) hard = moveTime + 1;
        if (moveTime < limits.budget) limits.budget = (int)moveTime;
    }
    if (hard >= 0) limits.hardDeadline = deadlineAt(start, hard);
}
