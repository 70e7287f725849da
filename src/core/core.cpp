// The shared random generator, the output mode, the process end and the
// arena.
#include "core/core.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/arena.h"

int32_t randomSeed = 1;
int xboardMode;
int uciMode;
alignas(ARENA_ALIGNMENT) unsigned char Arena[ARENA_BYTES];

void clearArena() { memset(Arena, 0, sizeof Arena); }

void adviseArenaPages() {
#ifdef MADV_HUGEPAGE
    // The whole pages inside the arena, in case the loader placed it less
    // aligned than asked.
    uintptr_t start = (uintptr_t)Arena, end = start + sizeof Arena, page = ARENA_ALIGNMENT;
    uintptr_t first = (start + page - 1) & ~(page - 1), last = end & ~(page - 1);
    if (last > first) madvise((void *)first, last - first, MADV_HUGEPAGE);
#endif
}

static void exitProcess(int status) { exit(status); }
void (*endProcess)(int status) = exitProcess;

int32_t nextRandom() {
    int32_t s = randomSeed;
    int32_t next = 16807 * (s % 127773) - 2836 * (s / 127773);
    if (next < 0) next += 2147483647;
    randomSeed = next;
    return next;
}
