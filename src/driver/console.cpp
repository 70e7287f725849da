// The console: the command table a person types into, the board shown
// after set-up, after each move entered and in ambiguity reports, and the
// console's form of the "time" command.
#include <cstdio>

#include "board/board.h"
#include "book/book.h"
#include "core/core.h"
#include "driver/driver.h"

static void bdCommand(const char *) { showBoard(); }

// Without a clock to read, "time" at the console divides the budget as the
// front end's rule would divide a clock.
static void consoleTimeCommand(const char *) {
    moveTime = moveTime / 300;
    if (!depthLimited) maxDepth = 32;
}

static void consoleAmbiguity(const char *text) {
    printf("ambiguous!\n");
    showBoard();
    printf("%s\n", text);
}

static const ModeRows ConsoleRows = {
    {"bd", bdCommand, "display board"},    {"bk", ignoreCommand, ""},    {"draw", ignoreCommand, ""},
    {"protover", ignoreCommand, ""},       {"ping", ignoreCommand, ""},  {"otim", ignoreCommand, ""},
    {"time", consoleTimeCommand, ""},      {"easy", ignoreCommand, ""},  {"accepted", ignoreCommand, ""},
    {"rejected", ignoreCommand, ""},       {"uci", uciCommand, nullptr}, {"option", moveEntry, nullptr},
    {nullptr, moveEntry, MOVE_ENTRY_HELP},
};

constinit const ModeTable ConsoleTable = layOutTable(ConsoleRows);

void installConsole() {
    installHooks({ConsoleTable.data(), &ThinkingReporter, consoleAmbiguity, printFenError, nullptr, nullptr,
                  missingBookPrompt, printBookReadError});
}

void showPosition() {
    if (!xboardMode && !uciMode) showBoard();
}
