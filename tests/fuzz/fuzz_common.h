// Shared by the fuzz harnesses: a quiet set-up of the engine's global state,
// the budgets that keep every input fast, the interception of the process
// end, and the invariant checks run after every step. clearArena, whoever
// calls it, zeroes only what was written into the arena since it was last
// clear (see fuzz_common.cpp). A broken invariant prints what broke to
// standard error and aborts, so libFuzzer reports it as a crash with the
// input that caused it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/board.h"
#include "config/settings.h"

#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) fuzz::fail(#condition, __FILE__, __LINE__);                                        \
    } while (0)

namespace fuzz {

[[noreturn]] void fail(const char *what, const char *file, int line);

// Thrown by the replaced endProcess: the program would have ended here.
struct ProcessEnded {
    int status;
    bool inSearch; // it ended from inside a search, with the tree's moves on the board
};
// Thrown from inside a search when the input has used up its evaluations.
struct BudgetSpent {};

// Once per process: the fixed test clock (every wall-clock reading advances
// by 200 ms, so a time budget ends a search after a few iterations), standard
// output and input on /dev/null, the key table, the default settings, the
// replaced endProcess, and a scratch directory for the files the harnesses
// write (removed at exit). libFuzzer's LLVMFuzzerInitialize (in
// fuzz_common.cpp) runs it and then startHarness, the harness's own
// once-per-process set-up, which every harness defines.
void quietStart();
void startHarness();
// The scratch directory made by quietStart.
const std::string &scratchDir();
// Working directories in the scratch directory for the harnesses that load
// books by their plain names: 0 holds both books, 1 a big book and no
// tournament book, 2 both books empty, made on the first call.
// enterBookDir makes the one of which the working directory, and
// leaveBookDir goes back to the directory the harness started in, at the
// end of each input.
void enterBookDir(int which);
void leaveBookDir();
// Writes bytes to the file in memory of the given name (made at the first
// call, rewritten at every further one); returns a path that opens it.
std::string writeScratchFile(const char *name, const uint8_t *data, size_t size);

// Budgets for one input. Evaluations beyond the budget (or strong-search
// nodes beyond twice it, or positions made by the classic search beyond
// twice its usual keys to an evaluation) throw BudgetSpent from inside the
// search; engine searches beyond theirs make the program play neither side
// from then on (as "force" would), so the cycle returns.
void setBudgets(long evaluations, int engineSearches);
// After setBudgets: a search that has used this many evaluations of its own
// (or the strong search's nodes or the classic search's positions in the
// same proportion) is stopped, as a front end stops it to have the move at
// once; it plays or returns its best move so far, and the input goes on. A
// search with limits inside its tree reads them once before it is stopped:
// with limitsFirst at its second node (the engine reads them every
// CHECK_INTERVAL nodes), otherwise that first reading is moved to the node
// after the one that reached the share, and the search is stopped after it.
// After fullSearches searches of the input, each further one gets a share
// of laterEvaluations.
void setSearchShare(long evaluations, bool limitsFirst, int fullSearches = 1 << 30,
                    long laterEvaluations = 0);

// A replay of parseMove's calls, for a check that parses again what the
// engine parsed. Between startRecordingParses and stopRecordingParses every
// call of parseMove is recorded with the position it was made in, its text
// and its results. replayedParse(text, consumed) stands for parseMove(text,
// consumed): when the oldest recorded call not yet replayed was made in the
// same position (Board, ply and moveTop) with the same text (as far as
// parseMove reads it: its length and the characters up to a few past what
// it consumed), it returns that call's results, since parseMove depends on
// nothing else; otherwise it calls parseMove.
void startRecordingParses();
void stopRecordingParses();
int replayedParse(const char *text, int *consumed);
// Whether every recorded call has been replayed.
bool allParsesReplayed();

// The range each setting is held to, whichever way its value arrives:
// switches (keys ending in "_on", and show_nodes_per_sec) take any value,
// the phase move numbers 0 to 800, the draw thresholds 0 to 1,026, the
// strong evaluation's weights 0 to 400, and every other value or term plus
// or minus 1,000,000.
void settingRangeOf(const char *key, int &low, int &high);

// Every setting's key and variable, in the order of the settings list.
struct SettingVariable {
    const char *key;
    int *value;
};
extern const SettingVariable SettingVariables[SETTING_COUNT];
// Checks that setting k holds expected (saying which and what it holds
// when it does not).
void checkSettingHolds(int k, int expected);

// The position, the counters, the undo log and the pieces' key (which
// taking moves back on the way to a check changes), for comparisons and
// restores.
struct Snapshot {
    uint8_t board[BOARD_BYTES];
    uint32_t pieceKey;
    int ply, moveTop, undoTop;
    uint8_t log[UNDO_LOG_SIZE];
};
void take(Snapshot &s);
bool same(const Snapshot &a, const Snapshot &b);
void restore(const Snapshot &s);

// Every square holds a piece code 0..12, castleRights is 0..15, epSquare is
// 0 or a square on the rank a double step ends on.
void checkBoardCodes();
// Walks the undo log from the top down: frames of (value, index) pairs
// under a marker, indices within the Board, at most UNDO_FRAME_MAX bytes a
// frame, a marker at the bottom. Returns the number of frames.
int checkUndoFrames();
// Takes back every frame of the undo log (checking the codes of each
// position on the way, and with keys the key history's key of each),
// stopping early where the last such walk's log and position show that the
// rest would repeat it (see fuzz_common.cpp); leaves the position at the
// bottom of the log and returns the number of frames.
int walkToBottom(bool keys);
// The whole set: codes, an empty move stack, ply within the key history and
// one frame per ply above the set-up ply, and taking back every frame (on a
// copy that is restored afterwards) reaches the bottom of the log with valid
// codes all the way. With bottom given, it receives the position found
// there (the position the game's moves started from). With keys set, the
// key history must hold the key of every position on the way down, the
// current one included. The set-up ply is 0 or 1 (the side to move) where
// the console's and the classic xboard mode's FEN reader set the position
// up; with fullMoveSetUp any ply, as UCI's FEN reader (which the strong
// xboard mode's "setboard" uses too) counts it from the full-move number.
void checkState(Snapshot *bottom = nullptr, bool keys = false, bool fullMoveSetUp = false);

// Runs f with standard output sent to a memory buffer; returns the text.
// Standard output is put back also when f throws.
FILE *beginCapture();
std::string endCapture(FILE *saved);
template <typename F> std::string printed(F f) {
    FILE *saved = beginCapture();
    try {
        f();
    } catch (...) {
        endCapture(saved);
        throw;
    }
    return endCapture(saved);
}

} // namespace fuzz
