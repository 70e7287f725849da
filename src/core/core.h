// Base services below every other module: the shared random generator, the
// clocks with their test seam, the output mode, the end of the process, and
// the lookup of the data files.
// Nothing here includes another module.
#pragma once

#include <cstdint>
#include <cstdio>

// The minimal standard generator shared by the key table, the book's choice
// and the evaluation's noise; nextRandom advances randomSeed and returns it.
extern int32_t randomSeed;
int32_t nextRandom();

// Clocks. Both read the real time unless the environment variable
// ZARN_TEST_TIME is set (see clock.cpp), which tests use to make every run
// exact. wallClockMillis is the reading the search's budget is judged by;
// guardClockMillis is the cheap reading taken inside the tree, which never
// advances the test clock, so a guard cannot change a test's output.
long calendarSeconds();
long long wallClockMillis();
long long guardClockMillis();
void initClock();

// The output mode: the console at start-up, xboard once "xboard" has been
// read, UCI once "uci" has been read at the console. xboardMode is 1 in
// xboard mode and uciMode 1 in UCI mode; both are 0 at the console.
// Printing that depends on them belongs to the driver: lower modules do not
// read them.
enum OutputMode { CONSOLE_MODE, XBOARD_MODE, UCI_MODE };
extern int xboardMode;
extern int uciMode;

// Ends the process. Replaceable so that in-process harnesses can intercept
// "quit" and the missing-book exit.
extern void (*endProcess)(int status);

// Opens a data file (zarn.ini, the books) as fopen does. A plain name is
// looked up in the working directory, then in the program's data
// directory: the one the environment's ZARN_DATA_DIR names when it is set,
// else share/zarn beside the program's bin directory (an installed tree),
// else the data directory of the source tree it was built from (see
// data_files.cpp). A name with a '/' in it is opened as it stands.
FILE *openDataFile(const char *name, const char *mode);
