// The one large table: 16,000,000 bytes that hold the opening book's
// records from a load until the first search, and the transposition table
// from then on. The book and the search each view it through their own
// record type.
#pragma once

constexpr int ARENA_BYTES = 16000000;
// Aligned to the 2 MB pages it may be backed by (see adviseArenaPages).
constexpr int ARENA_ALIGNMENT = 1 << 21;
// Taken from the system before any other initialisation of the program
// (so that the views of it in other files see it), not with the program's
// image: where the memory cannot be had, the program says so on standard
// error and exits with status 1 before it starts (a table in the image
// would make the system kill it at load without a word).
extern unsigned char *Arena;
// Zeroes the whole arena. Every clearing goes through here, so that the
// fuzz harnesses can replace it with clearing only what was written.
void clearArena();
// Asks the system to back the arena with 2 MB pages where it allows them on
// request: the tables' probes land anywhere in it, and with small pages
// nearly every probe also misses the processor's cache of address
// translations. Only a hint (nothing changes where it is refused), and only
// worth giving before the arena is first written.
void adviseArenaPages();
