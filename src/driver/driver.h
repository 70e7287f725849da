// Game driver: start-up, the command loop, the command table of each
// protocol (console.cpp, xboard.cpp) over the shared rows and the one
// engine-move service (game.cpp): the engine's moves from book and search,
// the rules of the game around them (resignation, draws by move number,
// game end), move entry and undo. Owns the sides the program plays and the
// search limits the protocols set.
#pragma once

#include <array>

#include "core/core.h"
#include "search/search.h"

extern int computerSide[2];
extern int maxDepth;
extern int moveTime;
extern int depthLimited;
extern int resignCount;
// What the front end has told of the clock, for the guard that keeps a
// search from endangering it: ZARN's remaining time from "time"
// (centiseconds; -1 when not told in this game), the time of every move from
// "st" (ms; 0 when the front end does not count moves), and the session of
// "level": moves per session (0 for the whole game), base and increment.
extern int clockCentis;
extern int stMillis;
extern int levelMoves, levelBaseMillis, levelIncrementMillis;
// Set when the last search's move was withheld because the game was
// declared drawn by move number.
extern int drawAdjudicated;

typedef void (*Handler)(const char *line);
struct Command {
    const char *name; // nullptr on the terminator
    Handler handler;
    const char *help;
};

// A protocol's table: pointers to its rows in lookup and "help" order,
// ending with the terminator (no name), whose handler enters a move. The
// rows that behave alike in every protocol are shared.
enum SharedRow {
    HELP_ROW,
    LS_ROW,
    NEW_ROW,
    GO_ROW,
    TEST_ROW,
    QUIT_ROW,
    SD_ROW,
    BOTH_ROW,
    FORCE_ROW,
    WHITE_ROW,
    BLACK_ROW,
    BOOK_ROW,
    UNDO_ROW,
    XBOARD_ROW,
    FEN_ROW,
    LEVEL_ROW,
    ST_ROW,
    POST_ROW,
    NOPOST_ROW,
    DOT_ROW,
    COMPUTER_ROW,
    HARD_ROW,
    QUESTION_ROW,
    RANDOM_ROW,
    RESULT_ROW,
    SETBOARD_ROW,
    MOVE_ROW,
    SHARED_ROW_COUNT
};
extern const Command SharedRows[SHARED_ROW_COUNT];

// The rows whose handlers differ between the console and xboard. Both
// tables lay them out among the shared rows in one order, so that "help"
// reads the same in both modes.
struct ModeRows {
    Command bd, bk, draw, protover, ping, otim, time, easy, accepted, rejected;
};
constexpr int MODE_TABLE_ROWS = 38;
typedef std::array<const Command *, MODE_TABLE_ROWS> ModeTable;
constexpr ModeTable layOutTable(const ModeRows &m) {
    const Command *s = SharedRows;
    return {&s[HELP_ROW],     &m.bd,         &s[LS_ROW],       &s[NEW_ROW],
            &s[GO_ROW],       &s[TEST_ROW],  &s[QUIT_ROW],     &s[SD_ROW],
            &s[BOTH_ROW],     &s[FORCE_ROW], &s[WHITE_ROW],    &s[BLACK_ROW],
            &s[BOOK_ROW],     &s[UNDO_ROW],  &s[QUIT_ROW],     &s[XBOARD_ROW],
            &s[FEN_ROW],      &s[LEVEL_ROW], &s[ST_ROW],       &m.bk,
            &m.draw,          &s[POST_ROW],  &s[NOPOST_ROW],   &s[DOT_ROW],
            &m.protover,      &m.ping,       &s[COMPUTER_ROW], &m.otim,
            &m.time,          &s[HARD_ROW],  &m.easy,          &s[QUESTION_ROW],
            &s[RANDOM_ROW],   &m.accepted,   &m.rejected,      &s[RESULT_ROW],
            &s[SETBOARD_ROW], &s[MOVE_ROW]};
}
extern const ModeTable ConsoleTable;
extern const ModeTable XboardTable;
// The table of the protocol in use, and its number of rows with the
// terminator.
extern const Command *const *CommandTable;
extern int CommandCount;

// Switches the output mode: 0 the console, 1 xboard. Sets the command table,
// the search's reporter and the output hooks of the lower modules.
void setOutputMode(int mode);
void installConsole();
void installXboard();

// Puts the engine back in the state of a program just loaded, as start-up
// finds it before the settings file and the book: console mode, the key
// table from seed 1, the start position, default settings and limits, no
// book, and every game counter and score at 0. The arena is not cleared
// (every engine search clears it first).
void resetEngineState();

void startUp();
// Dispatches one input line (NUL-terminated, at most 255 characters) and then
// runs the engine-move cycle while the program is to move.
void processLine(const char *line);
void commandLoop();

// The engine-move service (game.cpp).
// Searches the position to the depth under the current limits (moveTime,
// and the clock guard) and applies the rules of the game to how the search
// ended: returns the move, or 0 when there is none or the game was declared
// drawn by move number.
int searchMove(int depth);
// The same for a move of the game: the search is also stopped inside the
// tree before it could endanger the clock the front end has told.
int searchGameMove(int depth);
// The deadline on the guard's clock for a move starting now, or 0 when the
// front end has told no clock (see game.cpp).
long long clockGuardDeadline();
// The limits of the strong search for a move of the game starting now: a
// budget from the clock the front end has told and a hard deadline inside
// the guard's (see game.cpp).
SearchLimits strongGameLimits(int depth);
void engineMoveCycle();
void endOfInputAdjudication();
// The thinking output shared by the console and xboard.
extern const SearchReporter ThinkingReporter;
// Shows the board where a person reads the output (console mode only).
void showPosition();

// Handlers shared by more than one file.
void newCommand(const char *line);
void fenCommand(const char *line);
void whiteCommand(const char *line);
void blackCommand(const char *line);
void moveEntry(const char *line);
void undoCommand(const char *line);
void testCommand(const char *line);
void ignoreCommand(const char *line);
void sdCommand(const char *line);
void levelCommand(const char *line);
void stCommand(const char *line);
void resultCommand(const char *line);
void missingBookPrompt(const char *fileName);
