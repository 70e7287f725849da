// Game driver: start-up, the command loop and the command table, the console
// commands, the xboard protocol with its time control, the engine-move cycle
// and game end, move entry and undo. Owns the mode, the sides the program
// plays, the search limits, the shared random generator and the clocks.
#pragma once

#include <cstdint>

extern int xboardMode;
extern int computerSide[2];
extern int maxDepth;
extern int moveTime;
extern int depthLimited;
extern int32_t randomSeed;
extern int resignCount;

// The minimal standard generator; advances randomSeed and returns it.
int32_t nextRandom();

// Clocks. Both read the real time unless the environment variable
// ZARN_TEST_TIME is set (see clock.cpp), which tests use to make every run
// exact.
long calendarSeconds();
long long wallClockMillis();
void initClock();

typedef void (*Handler)(const char *line);
struct Command {
    const char *name; // nullptr on the terminator
    Handler handler;
    const char *help;
};
extern const Command CommandTable[];
extern const int CommandCount; // rows including the terminator

// Ends the process. Replaceable so that in-process harnesses can intercept
// "quit" and the missing-book exit.
extern void (*endProcess)(int status);

void startUp();
// Dispatches one input line (NUL-terminated, at most 255 characters) and then
// runs the engine-move cycle while the program is to move.
void processLine(const char *line);
void commandLoop();
void engineMoveCycle();
void endOfInputAdjudication();

// Handlers.
void newCommand(const char *line);
void fenCommand(const char *line);
void whiteCommand(const char *line);
void blackCommand(const char *line);
void moveEntry(const char *line);
void undoCommand(const char *line);
