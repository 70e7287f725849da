// Search: two searches over the one board, the classic search
// (classic.cpp: fail-soft alpha-beta with its hash table, check extension,
// repetition draws and mate scores, a quiescence search and iterative
// deepening with aspiration and null windows) and the strong search
// (strong_*.cpp: principal-variation search with its own lasting table,
// pruning and reductions); what both share (common.h); and the exchange and
// check judgements of a move (exchange.cpp); the one entry every mode starts
// a search through (entry.cpp) and the clock plan that sets its limits
// (clock_plan.cpp). A search takes its limits in one record and reports
// through the reporter the protocol installs: it prints nothing itself and
// applies no game rule. The classic search keeps its state in the global
// tables below; the strong search keeps all that it changes while it runs
// in a context of its own (strong.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/arena.h"

struct HashEntry {
    uint16_t lock;
    uint16_t move;
    int16_t score;
    int8_t bound;
    int8_t depth;
};
constexpr int HASH_SLOTS = ARENA_BYTES / 8;
extern HashEntry *const HashTable;
// Slot of a key: the upper 16 bits mapped uniformly onto the slots.
inline uint32_t hashSlot(uint32_t key) { return (uint32_t)(((uint64_t)(key >> 16) * HASH_SLOTS) >> 16); }

constexpr int INFINITE_SCORE = 512000;
constexpr int MATE_SCORE = 30000;
// A budget so large (about nine hours) that only the depth ends a search.
constexpr int UNLIMITED_BUDGET = 33554432;

// What one search may spend.
struct SearchLimits {
    int depth;              // the deepest iteration, in plies; below 1 no search is made
    int budget;             // ms: no iteration starts once this much has passed (read between iterations)
    long long hardDeadline; // on guardClockMillis: the search stops inside the tree; 0 for none
    unsigned nodeLimit;     // the search stops inside the tree after this many nodes; 0 for none
    void (*poll)();         // called at every check inside the tree, may set searchStopped; or null
    // The strong search's root: the number of best lines it finds and
    // reports in each iteration (MultiPV, at least 1), and the moves it
    // searches when rootMoveCount is not 0 (the legal ones among them).
    int multiPv = 1;
    const int *rootMoves = nullptr;
    int rootMoveCount = 0;
};
// Limits with only a depth and a budget: the classic search's.
inline SearchLimits depthAndBudget(int depth, int budget) { return {depth, budget, 0, 0, nullptr}; }

// Set to stop the running search: it unwinds to the root at once, leaving
// the position and every stack as it found them, and returns the best move it
// holds. rootSearch clears it when it starts. The strong search's helper
// threads read it too (an atomic, whose loads are plain ones on the
// machine).
extern std::atomic<int> searchStopped;

// How a search ended, for the rules of the game that follow it.
enum SearchEnd {
    END_NO_SEARCH, // no legal move, or a depth below 1
    END_ONE_MOVE,  // a single legal move, returned after the first iteration
    END_DEPTH,     // the last iteration allowed by the depth ended
    END_BUDGET,    // an iteration ended after the budget was spent
    END_STOPPED,   // stopped inside the tree (hard deadline, node limit or searchStopped)
};
extern SearchEnd searchEnd;

// One report of the search: the numbers of an iteration and its line.
struct SearchReport {
    int depth;
    int score;
    int centiseconds; // time since the start, rounded as the thinking line shows it
    int nodes;
    int nodeRate;    // nodes per second
    const int *line; // the principal line, root move first
    int lineLength;
    // The strong search's further numbers: the deepest height a node of
    // the iteration reached, the line's rank among the root's best lines
    // (1 for the best), and how full its table is in permille (-1 when not
    // told).
    int selDepth = 0;
    int multiPv = 1;
    int hashFull = -1;
};

// The reporter of the protocol in use; any entry may be null.
struct SearchReporter {
    // An iteration ended with time left.
    void (*iterationDone)(const SearchReport &report);
    // The search ends on time (END_BUDGET or END_STOPPED). The game's rules
    // may end the game here: a non-zero answer makes the search return no
    // move.
    int (*searchDone)(const SearchReport &report);
    // The search offers a draw from inside the tree.
    void (*drawOffered)();
    // The strong search begins the root move, the number-th of its
    // iteration (from 1), at the depth.
    void (*rootMoveStarted)(int move, int number, int depth) = nullptr;
};
extern const SearchReporter *searchReporter;

// The entry (entry.cpp): every mode starts its searches here. Whether the
// strong search is the one chosen (the setting strong_search_on), and the
// choice of it by a mode that searches with it by default; before
// a search for an engine move, the chosen search's tables (the classic
// search starts from empty ones, the strong search from the table it kept,
// see prepareStrongTables); and the chosen search of the position under the
// limits, which returns its move or 0 when it has none.
bool strongSearchChosen();
void chooseStrongSearch();
void prepareSearchTables();
int searchPosition(const SearchLimits &limits);

// The clock plan (clock_plan.cpp): every rule by which a search spends the
// time a front end gives it. What the front end has told for the move
// about to be searched:
struct MoveClock {
    long long remaining = -1;   // ms on the engine's clock; -1: not told
    long long increment = 0;    // ms the clock gains with each move
    int movesToGo = 0;          // moves until the clock is next filled; 0: not told
    long long moveTime = -1;    // ms for this move (xboard's "st", UCI's "movetime"); -1: not told
    bool exactMoveTime = false; // UCI's: the move takes that time to the millisecond
};
// The classic search's budgets from the console and xboard commands:
// "time" with the clock in centiseconds (in a ply where the aggressive
// setting spends more, or not), "level" with its moves, "st" with its
// seconds.
int classicTimeBudget(int clockCentis, bool aggressivePly);
int classicLevelBudget(int moves);
int classicMoveTimeBudget(int seconds);
// The clock guard of the classic search's game moves: the ms a move may
// take at most, or 0 when the front end has told neither a clock nor a
// move time (see clock_plan.cpp).
long long clockGuardAllowance(const MoveClock &clock);
// The budget and hard deadline of the chosen search for a move of the
// game under the console or xboard, starting now (the classic search keeps
// its budget and is guarded), and for UCI's "go", which started at start
// on the guard's clock.
void applyGameClock(SearchLimits &limits, const MoveClock &clock);
void applyUciClock(SearchLimits &limits, const MoveClock &clock, long long start);
// The strong xboard mode's searches without a clock, starting now: a move
// of a game with neither a clock nor a depth told (so that every search of
// a game ends), and a hint searched for its own sake.
void applyUntimedMove(SearchLimits &limits);
void applyHintTime(SearchLimits &limits);

// The node count and limits of one running search. The count wraps like
// the unsigned number the node rate reads it as, instead of overflowing a
// signed int in a very long search; nextCheck is the count at which the
// limits are read next (never reached when the search has none inside the
// tree). The strong search reads its limits here whenever it uses them, so
// a poll hook may change its budget and hard deadline while it runs,
// through runningMeter.
struct TreeMeter {
    int nodes;
    unsigned nextCheck;
    SearchLimits limits;
    long long startedAt; // the wall clock's reading when the search began
    unsigned interval;   // nodes between two readings of the limits; 0 for CHECK_INTERVAL
};
// Gives the running search (a ponder search when the expected move has
// come) the time limits of a timed one from now on: the budget (read
// between iterations as SearchLimits' budget) is budgetFromNow ms more than
// the search has spent, and the hard deadline is set (0 for none). Does
// nothing when no search runs. For the poll hook of either search.
void retimeRunningSearch(int budgetFromNow, long long hardDeadline);
// The classic search's meter, and the meter of the search running now
// (either kind), for whoever looks at a search from outside its tree.
extern TreeMeter classicMeter;
extern TreeMeter *runningMeter;
// What the last search leaves: the nodes it entered, its score when its
// last full iteration ended (rootScore) and the score of the move it
// returns (lastScore), and the ply it started at.
extern int nodeCount;
extern int rootScore;
extern int lastScore;
extern int startPly;

// The principal line of every node on the current path, by its distance
// from the root (ply - startPly): pvLines[i] holds pvLength[i] moves, the
// node's best move first, then the line of the child it leads to. Every node
// entered starts with an empty line; a node searched with an open window
// takes each new best move with the child's line behind it, so a line is
// always one of play from its node. Nodes more than PV_PLIES from the root
// keep none (a line ends there).
constexpr int PV_PLIES = 128;
extern int16_t pvLines[PV_PLIES][PV_PLIES];
extern int pvLength[PV_PLIES];

// The classic search (classic.cpp). quiesce is a quiescence search from a
// horizon, bounded in the nodes it opens (see classic.cpp).
int quiesce(int alpha, int beta);
int alphaBeta(int depth, int alpha, int beta);
int searchChild(int depth, int alpha, int beta, int *repetition);
int rootSearch(const SearchLimits &limits);
void updateHistory(int move, int depth);
uint16_t nodePriority(uint32_t n);
void clearSearchTables();

// The strong search (strong_tree.cpp, strong_order.cpp, strong_table.cpp),
// which runs in place of rootSearch when the setting strong_search_on is 1.
// It takes the same limits, reports through the same reporter and leaves
// searchEnd, rootScore and lastScore as rootSearch does; its budget is the
// time the search may take when its last iteration ends in time, and it
// begins no iteration that it does not expect to end by then. Its table is
// its own view of the arena and lasts from move to move: clearStrongTables
// empties it (and the histories of the program's search context),
// ageStrongTables marks the start of another search, and
// prepareStrongTables, before an engine search, does the one or the other:
// it clears the table when the arena has held something else since (the
// book, or the classic search's table).
int strongRootSearch(const SearchLimits &limits);
// The strong search's quiescence score of the position on the board, for
// the side to move, with an open window (the data tool's test of a quiet
// position: one where it is near the static evaluation). It uses the
// program's search context and table as a search does.
int strongQuiescence();
// The strong table's memory: megabytes (2^20 bytes each) of its own, or
// the arena for 0, as at start-up. The table is emptied, unless it is in
// the arena and stays there. False when the memory cannot be had: the
// table then stays as it was.
bool sizeStrongTable(long long megabytes);
// Whether the strong table is in the arena (it has no memory of its own).
bool strongTableInArena();
// How full the strong table is, in permille: the share of a sample of its
// entries that the current search's age wrote.
int strongTableFill();
// The threads of a strong search (1 to MAX_STRONG_THREADS, 1 by default):
// the main one, which reads the limits, polls and reports, and helpers that
// search the same root on copies of the board, sharing the table; a
// count outside the range is taken as its nearest end. The nodes of all
// threads count in the reports and in nodeCount.
constexpr int MAX_STRONG_THREADS = 256;
void setStrongThreads(int count);
int strongThreads();
void clearStrongTables();
void ageStrongTables();
void prepareStrongTables();
// Where in the arena the strong table keeps the position on the board: the
// byte offset of its bucket, STRONG_BUCKET_BYTES long. A search reads and
// writes a node's entry only there, so whoever must undo the table's writes
// (a test that clears only what a search touched) can find them.
constexpr size_t STRONG_BUCKET_BYTES = 64;
size_t strongBucketOffset();
// Whether the capture (or the move to its square) wins at least threshold
// centipawns when both sides go on capturing there with their cheapest
// piece and each may stop (exchange.cpp).
bool seeAtLeast(int move, int threshold);
// Whether the move, made in the position on the board, would check the king
// on the square king: by the piece itself or by a slider of its side that it
// uncovers. Castling, en passant and promotions count as checks, so that a
// false answer is always right (exchange.cpp).
bool givesCheck(int move, int king);
