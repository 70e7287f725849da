// The shared random generator, the output mode, the process end and the
// arena.
#include "core/core.h"

#include <cstdlib>
#include <cstring>

#include "core/arena.h"

int32_t randomSeed = 1;
int xboardMode;
int uciMode;
alignas(8) unsigned char Arena[ARENA_BYTES];

void clearArena() { memset(Arena, 0, sizeof Arena); }

static void exitProcess(int status) { exit(status); }
void (*endProcess)(int status) = exitProcess;

int32_t nextRandom() {
    int32_t s = randomSeed;
    int32_t next = 16807 * (s % 127773) - 2836 * (s / 127773);
    if (next < 0) next += 2147483647;
    randomSeed = next;
    return next;
}
