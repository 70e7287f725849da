// The xboard protocol: its command table, the protocol commands, the
// time-control commands (which the console shares) and the book loader's
// reports to the front end.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "book/book.h"
#include "config/settings.h"
#include "core/core.h"
#include "driver/driver.h"

// Budgets are computed in 64 bits and saturated to the int range; a
// negative budget means no time at all.
static int budget(long long value) {
    if (value < 0) return 0;
    return value > INT_MAX ? INT_MAX : (int)value;
}

// The number after the command word, as sscanf's "%*s %d" reads it but held
// to the int range.
static bool readNumber(const char *line, int *number) {
    const char *p = line;
    while (isspace((unsigned char)*p)) p++;
    while (*p && !isspace((unsigned char)*p)) p++;
    return readInt(p, number);
}

bool readInt(const char *text, int *number, const char **end) {
    char *stop;
    errno = 0;
    long long value = strtoll(text, &stop, 10);
    if (stop == text) return false;
    *number = value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : (int)value;
    if (end) *end = stop;
    return true;
}

int searchDepth(long long depth) { return depth > DEEPEST_SEARCH ? DEEPEST_SEARCH : (int)depth; }

void sdCommand(const char *line) {
    int depth;
    if (strncmp(line, "sd", 2) != 0 || !readNumber(line, &depth)) return;
    moveTime = UNLIMITED_BUDGET;
    maxDepth = searchDepth(depth);
    printf("maximum search depth is %d plies\n", depth);
    depthLimited = 1;
}

// The session of "level MOVES BASE INCREMENT" as the front end's clock
// runs it: BASE in minutes or minutes:seconds, INCREMENT in seconds.
static void readSession(const char *line, int moves) {
    char base[32];
    int minutes = 0, seconds = 0;
    double increment = 0;
    levelMoves = moves < 0 ? 0 : moves;
    levelBaseMillis = levelIncrementMillis = 0;
    if (sscanf(line, "%*s %*s %31s %lf", base, &increment) < 1) return;
    const char *colon;
    if (!readInt(base, &minutes, &colon)) return;
    if (*colon == ':') readInt(colon + 1, &seconds);
    levelBaseMillis = budget(minutes * 60000LL + seconds * 1000LL);
    if (increment > 0 && increment < 86400) levelIncrementMillis = (int)(increment * 1000);
}

void levelCommand(const char *line) {
    int moves;
    if (!readNumber(line, &moves)) return;
    printf("level command\ntournament time control\n%s\n", line);
    moveTime = classicLevelBudget(moves);
    readSession(line, moves);
    stMillis = 0;
}

void stCommand(const char *line) {
    int seconds;
    if (!readNumber(line, &seconds)) return;
    maxDepth = 32;
    moveTime = classicMoveTimeBudget(seconds);
    stMillis = moveTime;
}

// The echo of "time" leaves its line open (the next line the front end
// reads begins with it) until a line other than "otim" or "ping" comes.
static bool timeEchoOpen;

// Plies in which the aggressive setting spends a larger share of the clock.
static bool aggressivePly(int p) { return p <= 35 || (p >= 68 && p <= 115) || (p >= 158 && p <= 195); }

static void timeCommand(const char *line) {
    int clock;
    if (!readNumber(line, &clock)) return;
    clockCentis = clock < 0 ? 0 : clock;
    printf("%s", line);
    timeEchoOpen = true;
    bool aggressive = aggressive_on && aggressivePly(ply);
    if (aggressive && ply <= 3) printf(" (a.t.m on)\n");
    moveTime = classicTimeBudget(clock, aggressive);
    if (!depthLimited) maxDepth = 32;
}

// A draw offer is accepted when the last score was at most
// DRAW_ACCEPT_SCORE, scorned when it was at least DRAW_SCORN_SCORE.
constexpr int DRAW_ACCEPT_SCORE = -2400;
constexpr int DRAW_SCORN_SCORE = 500;

static void drawCommand(const char *line) {
    if (!draw_on || strcmp(line, "draw") != 0) return;
    if (rootScore <= DRAW_ACCEPT_SCORE)
        printf("zarn's last score was so low that\n your draw offer is accepted.\n"
               "1/2-1/2 {Draw by mutual agreement}\n");
    if (rootScore >= DRAW_SCORN_SCORE)
        printf("zarn's last score was so high that\n your draw offer is scorned upon.\n"
               "zarn will play on to victory!\n");
    if (drawmovelimit_on && drawMoveCount >= drawlimitthreshold)
        printf("zarn accepts your draw offer\n1/2-1/2 {Draw by mutual agreement}\n");
}

static void protoverCommand(const char *line) {
    if (strcmp(line, "protover 2") != 0) return;
    printf("feature draw=1 ping=1 myname=\"ZARN 1.6h\""
           " time=1 variants=normal random=0 setboard=1 "
           "pause=0 analyze=0 done=1\n");
}

// The answer holds the argument as written; a pong right after the echo of
// "time" ends that echo's line first.
static void pingCommand(const char *line) {
    char argument[256];
    if (sscanf(line, "%*s %255s", argument) != 1) return;
    if (timeEchoOpen) printf("\n");
    timeEchoOpen = false;
    printf("pong %s\n", argument);
}

void noteXboardLine(const char *word) {
    if (strcmp(word, "ping") != 0 && strcmp(word, "otim") != 0) timeEchoOpen = false;
}

static void otimCommand(const char *line) {
    if (strcmp(line, "otim") != 0) return;
    printf("\n");
    timeEchoOpen = false;
}

static void easyCommand(const char *line) {
    if (strcmp(line, "easy") == 0) printf("zarn - (easy mode) not pondering\n");
}

static void acceptedCommand(const char *line) {
    if (strcmp(line, "accepted") == 0) printf("feature accepted\n");
}

static void rejectedCommand(const char *line) {
    if (strcmp(line, "rejected") == 0) printf("feature rejected\n");
}

struct ResultText {
    const char *line, *answer;
};
static constexpr ResultText Results[] = {
    {"result 1-0", "1-0 {White Mates}"},
    {"result 0-1", "0-1 {Black Mates}"},
    {"result 1/2-1/2", "1/2-1/2 {Draw}"},
    {"result *", "* {Game unfinished}"},
};

void resultCommand(const char *line) {
    for (const ResultText &r : Results) {
        if (strcmp(line, r.line) == 0) {
            printf("%s\n", r.answer);
            return;
        }
    }
}

// The classic mode has no options but the one that leaves it: every other
// "option" line reaches move entry, as an unknown word does.
static void optionCommand(const char *line) {
    if (strcmp(line, "option strong_search_on=1") != 0) {
        moveEntry(line);
        return;
    }
    chooseStrongSearch();
    switchToStrongXboard();
}

static void bookLoading() { printf("\nLoading book...\n"); }

static void bookLoaded(long movesRecorded) {
    printf("zarn loaded %copening book'\n", 96);
    printf("%ld moves in book\n", movesRecorded);
}

// "remove": the user takes back a move of each side, and the program goes
// on playing its colour.
static void removeCommand(const char *line) {
    if (undoFramesKept(2) < 2) {
        printf("Error (cannot remove): %s\n", line);
        return;
    }
    unmakeMove();
    unmakeMove();
}

// The protocol's commands that the shared table does not carry: "remove",
// and those that ask for what this mode does not do (a hint, the number of
// cores, tablebases, memory, the opponent's name and rating, leaving
// analysis), which are passed over. None is ever read as a move.
constexpr Command XboardOnlyRows[] = {
    {"remove", removeCommand, nullptr}, {"hint", ignoreCommand, nullptr},
    {"cores", ignoreCommand, nullptr},  {"egtpath", ignoreCommand, nullptr},
    {"memory", ignoreCommand, nullptr}, {"name", ignoreCommand, nullptr},
    {"rating", ignoreCommand, nullptr}, {"ics", ignoreCommand, nullptr},
    {"exit", ignoreCommand, nullptr},
};

static void xboardEntry(const char *line) {
    char word[16];
    if (sscanf(line, "%15s", word) == 1) {
        for (const Command &row : XboardOnlyRows) {
            if (strcmp(word, row.name) == 0) {
                row.handler(line);
                return;
            }
        }
    }
    moveEntry(line);
}

static const ModeRows XboardRows = {
    {"bd", ignoreCommand, "display board"},
    {"bk", bkCommand, ""},
    {"draw", drawCommand, ""},
    {"protover", protoverCommand, ""},
    {"ping", pingCommand, ""},
    {"otim", otimCommand, ""},
    {"time", timeCommand, ""},
    {"easy", easyCommand, ""},
    {"accepted", acceptedCommand, ""},
    {"rejected", rejectedCommand, ""},
    // No command in xboard mode: the line reaches move entry.
    {"uci", moveEntry, nullptr},
    {"option", optionCommand, nullptr},
    {nullptr, xboardEntry, MOVE_ENTRY_HELP},
};

constinit const ModeTable XboardTable = layOutTable(XboardRows);

void installXboard() {
    installHooks({XboardTable.data(), &ThinkingReporter, printAmbiguity, printFenError, bookLoading,
                  bookLoaded, missingBookPrompt, printBookReadError});
}
