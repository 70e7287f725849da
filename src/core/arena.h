// The one large table: 16,000,000 bytes that hold the opening book's
// records from a load until the first search, and the transposition table
// from then on. The book and the search each view it through their own
// record type.
#pragma once

constexpr int ARENA_BYTES = 16000000;
alignas(8) extern unsigned char Arena[ARENA_BYTES];
// Zeroes the whole arena. Every clearing goes through here, so that the
// fuzz harnesses can replace it with clearing only what was written.
void clearArena();
