// Opening book: loading a book file of move lines into sorted, merged records
// keyed by position (in the shared arena), the weighted random choice of a
// book move, and the book commands.
#pragma once

#include <cstdint>

struct BookEntry {
    uint32_t key;
    int16_t move;
    uint16_t weight;
};
constexpr int BOOK_CAPACITY = 2000000;
extern BookEntry *const BookRecords;
extern int bookSize;
// Whether the game has left the book: the first probe that finds the book
// empty says so, once (bookState goes from IN_BOOK to LEFT_BOOK).
enum BookState { IN_BOOK = 1, LEFT_BOOK = 3 };
extern int bookState;

// Output that only some protocols want, set by the driver: the loader's
// report to a front end (its start, and its end with the number of moves
// recorded), and what happens when a book file cannot be opened (the book is
// then empty if the handler returns). Null entries are silent.
extern void (*bookLoadStarted)();
extern void (*bookLoadEnded)(long movesRecorded);
extern void (*bookMissing)(const char *fileName);
// A book file that opened but cannot be read (a directory, say) is reported
// once a load, with the system's reason; by default as "error: REASON".
extern void (*bookReadFailed)(const char *reason);
void printBookReadError(const char *reason);

void loadBook(const char *fileName);
void sortBook();
// Lists the book moves of the current position and draws one in
// proportion to its weight; returns it, or 0 (after announcing the end of
// the book once) when there is none.
int probeBook();
// The same draw, with the same steps of the generator, printing nothing and
// leaving the out-of-book announcement alone.
int chooseBookMove();

// The book commands: "book" lists and chooses without playing; "bk" (a
// front end's command) reloads a book and lists its moves for the position.
void bookCommand(const char *line);
void bkCommand(const char *line);
void reloadAfterWhite();
