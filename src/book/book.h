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
extern int bookState;

void loadBook(const char *fileName);
void sortBook();
int probeBook();

void bookCommand(const char *line);
void bkCommand(const char *line);
void reloadAfterWhite();
