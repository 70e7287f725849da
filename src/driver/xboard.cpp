// The xboard protocol commands and the time-control commands.
#include <climits>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "config/settings.h"
#include "driver/driver.h"
#include "search/search.h"

constexpr int DEPTH_ONLY_BUDGET = 33554432;

// Budgets are computed in 64 bits and saturated to the int range; a
// negative budget means no time at all.
static int budget(long long value) {
    if (value < 0) return 0;
    return value > INT_MAX ? INT_MAX : (int)value;
}

static bool readNumber(const char *line, int *number) { return sscanf(line, "%*s %d", number) == 1; }

void sdCommand(const char *line) {
    int depth;
    if (sscanf(line, "sd %d", &depth) != 1) return;
    moveTime = DEPTH_ONLY_BUDGET;
    maxDepth = depth;
    printf("maximum search depth is %d plies\n", depth);
    depthLimited = 1;
}

void levelCommand(const char *line) {
    int moves;
    if (!readNumber(line, &moves)) return;
    printf("level command\ntournament time control\n%s\n", line);
    moveTime = budget(moves * 3600LL);
}

void stCommand(const char *line) {
    int seconds;
    if (!readNumber(line, &seconds)) return;
    maxDepth = 32;
    moveTime = budget(seconds * 1000LL);
}

// Plies in which the aggressive setting spends a larger share of the clock.
static bool aggressivePly(int p) { return p <= 35 || (p >= 68 && p <= 115) || (p >= 158 && p <= 195); }

void timeCommand(const char *line) {
    if (xboardMode) {
        int clock;
        if (!readNumber(line, &clock)) return;
        printf("%s", line);
        long long share = 36;
        if (aggressive_on && aggressivePly(ply)) {
            if (ply <= 3) printf(" (a.t.m on)\n");
            share = 80;
        }
        moveTime = budget(clock * share / 300);
    } else {
        moveTime = moveTime / 300;
    }
    if (!depthLimited) maxDepth = 32;
}

void drawCommand(const char *line) {
    if (!draw_on || strcmp(line, "draw") != 0 || !xboardMode) return;
    if (rootScore < -2399)
        printf("zarn's last score was so low that\n your draw offer is accepted.\n"
               "1/2-1/2 {Draw by mutual agreement}\n");
    if (rootScore > 499)
        printf("zarn's last score was so high that\n your draw offer is scorned upon.\n"
               "zarn will play on to victory!\n");
    if (drawmovelimit_on && drawMoveCount >= drawlimitthreshold)
        printf("zarn accepts your draw offer\n1/2-1/2 {Draw by mutual agreement}\n");
}

void protoverCommand(const char *line) {
    if (!xboardMode || strcmp(line, "protover 2") != 0) return;
    printf("feature draw=1 ping=1 myname=\"ZARN 1.6h\""
           " time=1 variants=normal random=0 setboard=1 "
           "pause=0 done=1\n");
}

void pingCommand(const char *line) {
    int number;
    if (xboardMode && readNumber(line, &number)) printf("pong %d\n", number);
}

void otimCommand(const char *line) {
    if (xboardMode && strcmp(line, "otim") == 0) printf("\n");
}

void easyCommand(const char *line) {
    if (xboardMode && strcmp(line, "easy") == 0) printf("zarn - (easy mode) not pondering\n");
}

void acceptedCommand(const char *line) {
    if (xboardMode && strcmp(line, "accepted") == 0) printf("feature accepted\n");
}

void rejectedCommand(const char *line) {
    if (xboardMode && strcmp(line, "rejected") == 0) printf("feature rejected\n");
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
