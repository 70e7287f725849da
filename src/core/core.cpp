// The shared random generator, the output mode, the process end and the
// arena.
#include "core/core.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/arena.h"

int32_t randomSeed = 1;
int xboardMode;
int uciMode;
unsigned char *Arena;

namespace {

// Maps the arena's bytes, aligned, before every other initialiser of the
// program runs (the priority); mapped memory starts zeroed.
struct ArenaReservation {
    ArenaReservation() {
        size_t size = (size_t)ARENA_BYTES + ARENA_ALIGNMENT;
        void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            fprintf(stderr, "zarn: cannot get the %d bytes of memory its tables need: %s\n", ARENA_BYTES,
                    strerror(errno));
            exit(1);
        }
        uintptr_t start = ((uintptr_t)block + ARENA_ALIGNMENT - 1) & ~(uintptr_t)(ARENA_ALIGNMENT - 1);
        Arena = reinterpret_cast<unsigned char *>(start);
    }
};
ArenaReservation reservation __attribute__((init_priority(101)));

} // namespace

void clearArena() { memset(Arena, 0, ARENA_BYTES); }

void adviseArenaPages() {
#ifdef MADV_HUGEPAGE
    // The whole pages inside the arena, in case the loader placed it less
    // aligned than asked.
    uintptr_t start = (uintptr_t)Arena, end = start + ARENA_BYTES, page = ARENA_ALIGNMENT;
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
