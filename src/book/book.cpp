// Opening book: book files are read line by line, every line is played on
// the board from the position in which loading starts, and each (position,
// move) pair becomes one record in the shared arena. The records are sorted
// by key and move and duplicates merged into weights; a probe lists the
// moves of the current position and draws one in proportion to its weight.
#include "book/book.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "config/settings.h"
#include "core/arena.h"
#include "core/core.h"

BookEntry *const BookRecords = reinterpret_cast<BookEntry *>(Arena);
int bookSize;
int bookState = IN_BOOK;
void (*bookLoadStarted)();
void (*bookLoadEnded)(long movesRecorded);
void (*bookMissing)(const char *fileName);

static_assert(sizeof(BookEntry) == 8 && BOOK_CAPACITY * sizeof(BookEntry) <= ARENA_BYTES);

constexpr int BOOK_LINE_SIZE = 1024; // 1023 characters and the terminator
// A file that fails this many reads in a row is treated as ended, so a
// broken stream cannot keep the loader printing errors for ever.
constexpr int MAX_READ_ERRORS = 100;

// Records [0, sortedCount) are sorted and merged. While loading, a move
// already held there only adds to its weight instead of taking a new slot;
// the table ends up the same as with appending, but a nearly full table
// does not have to be re-sorted for every repeated move.
static int sortedCount;
static long movesRecorded;

// The order of the records: key ascending (unsigned), then move ascending
// (signed); the weight takes no part. Both in one number: the key above
// the move with its sign bit flipped.
static inline uint64_t orderOf(const BookEntry &r) {
    return (uint64_t)r.key << 16 | (uint16_t)(r.move ^ 0x8000);
}
constexpr auto recordBefore = [](const BookEntry &x, const BookEntry &y) { return orderOf(x) < orderOf(y); };
static inline bool sameRecord(const BookEntry &x, const BookEntry &y) {
    return x.key == y.key && x.move == y.move;
}

// Records appended after the sorted part, up to this many, are merged into
// it through this buffer instead of sorting the whole table again.
constexpr int MERGE_BUFFER_RECORDS = 65536;
static BookEntry MergeBuffer[MERGE_BUFFER_RECORDS];

// Sorts the records appended after the sorted part of a load and merges
// them into it, from the top down; a longer tail is sorted with the rest.
static void sortTail() {
    int tail = bookSize - sortedCount;
    if (tail > MERGE_BUFFER_RECORDS || sortedCount <= 0 || tail < 0) {
        std::sort(BookRecords, BookRecords + bookSize, recordBefore);
        return;
    }
    std::sort(BookRecords + sortedCount, BookRecords + bookSize, recordBefore);
    memcpy(MergeBuffer, BookRecords + sortedCount, tail * sizeof(BookEntry));
    int i = sortedCount - 1, j = tail - 1, k = bookSize - 1;
    while (j >= 0) {
        if (i >= 0 && recordBefore(MergeBuffer[j], BookRecords[i]))
            BookRecords[k--] = BookRecords[i--];
        else
            BookRecords[k--] = MergeBuffer[j--];
    }
}

// Merges equal (key, move) pairs of the sorted records into one, their
// weights added; the table is then sorted and merged throughout.
static void mergeEqualRecords() {
    int out = 0;
    for (int i = 0; i < bookSize; i++) {
        if (out > 0 && sameRecord(BookRecords[out - 1], BookRecords[i]))
            BookRecords[out - 1].weight = (uint16_t)(BookRecords[out - 1].weight + BookRecords[i].weight);
        else
            BookRecords[out++] = BookRecords[i];
    }
    bookSize = out;
    sortedCount = out;
}

// Equal (key, move) pairs are merged after sorting, so any correct sort
// gives the same table; these work in place, allocating nothing.
void sortBook() {
    std::sort(BookRecords, BookRecords + bookSize, recordBefore);
    mergeEqualRecords();
}

// The same while loading, where only the records after the sorted part
// need sorting.
static void sortLoadedBook() {
    sortTail();
    mergeEqualRecords();
}

// Index of the record (key, move) within the sorted part, or -1.
static int findSorted(uint32_t key, int16_t move) {
    BookEntry probe = {key, move, 0};
    const BookEntry *found = std::lower_bound(BookRecords, BookRecords + sortedCount, probe, recordBefore);
    return found < BookRecords + sortedCount && sameRecord(*found, probe) ? (int)(found - BookRecords) : -1;
}

static void recordMove(uint32_t key, int move) {
    if (bookSize >= BOOK_CAPACITY) return;
    movesRecorded++;
    int held = findSorted(key, (int16_t)move);
    if (held >= 0) {
        BookRecords[held].weight = (uint16_t)(BookRecords[held].weight + 1);
        return;
    }
    BookRecords[bookSize++] = {key, (int16_t)move, 1};
    if (bookSize == BOOK_CAPACITY) sortLoadedBook();
}

// Plays the moves of one line from the current position, recording each,
// and takes back exactly the moves it made.
static void playLine(const char *text) {
    int length = (int)strlen(text), position = 0, made = 0;
    while (position < length && roomForMove()) {
        int consumed = 0;
        int move = parseMove(text + position, &consumed);
        if (move == 0 || consumed <= 0) break;
        position += consumed;
        recordMove(positionKey(), move);
        makeMove(move);
        made++;
    }
    while (made-- > 0) unmakeMove();
}

constexpr int READ_BLOCK = 65536;

void printBookReadError(const char *reason) { printf("error: %s\n", reason); }
void (*bookReadFailed)(const char *reason) = printBookReadError;

// Reads the file a block at a time and plays every complete line. Of a line
// the first BOOK_LINE_SIZE - 1 characters are kept; a last line without a
// newline is not played. The first read that fails is reported; reading goes
// on, except from a directory, which no read can take.
static void readLines(FILE *file) {
    static char block[READ_BLOCK];
    char line[BOOK_LINE_SIZE];
    int length = 0, errors = 0;
    bool reported = false;
    for (;;) {
        errno = 0;
        size_t got = fread(block, 1, sizeof block, file);
        if (got == 0) {
            if (!ferror(file) || errno == 0 || ++errors >= MAX_READ_ERRORS) return;
            if (!reported && bookReadFailed) bookReadFailed(strerror(errno));
            reported = true;
            if (errno == EISDIR) return;
            clearerr(file);
            continue;
        }
        errors = 0;
        for (size_t i = 0; i < got; i++) {
            char c = block[i];
            if (c == '\n') {
                line[length] = '\0';
                playLine(line);
                length = 0;
            } else if (length < BOOK_LINE_SIZE - 1) {
                line[length++] = c;
            }
        }
    }
}

void loadBook(const char *fileName) {
    bookSize = 0;
    sortedCount = 0;
    movesRecorded = 0;
    FILE *file = openDataFile(fileName, "r");
    if (!file) {
        if (bookMissing) bookMissing(fileName);
        return;
    }
    // readLines reads in blocks of its own: stdio's buffer would only add a
    // copy.
    setvbuf(file, nullptr, _IONBF, 0);
    if (bookLoadStarted) bookLoadStarted();
    resetPositionKey();
    readLines(file);
    fclose(file);
    if (bookLoadEnded) bookLoadEnded(movesRecorded);
    sortLoadedBook();
}

// Book listings name a move in SAN only when it is legal here: a record can
// come from a position that differs only in castling rights or en passant.
static void writeBookMove(int move, int san) {
    if (san && isLegalMove(move))
        writeSan(move);
    else
        writeCoordinates(move);
}

// The weighted draw among the records of the current position, one step of
// the generator per record; with list set, each record is printed as the
// probe lists it, and a line end after them.
static int drawBookMove(bool list) {
    uint32_t key = computeKey();
    int lo = 0, hi = bookSize;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (key < BookRecords[mid].key)
            hi = mid;
        else
            lo = mid;
    }
    const char *prefix = "\nzarn from opening book:";
    uint32_t sum = 0;
    int chosen = 0;
    for (int i = lo; i >= 0 && BookRecords[i].key == key; i--) {
        unsigned weight = BookRecords[i].weight;
        int move = BookRecords[i].move;
        if (list) {
            printf("%s (%d)", prefix, (int)weight);
            writeBookMove(move, san_on == 1);
            prefix = ",";
        }
        sum += weight;
        uint32_t draw = (uint32_t)nextRandom();
        // A weight that has wrapped to 0 is taken only while nothing of
        // positive weight has been seen, and never divides.
        if (weight > 0 ? weight > draw % sum : chosen == 0) chosen = move;
    }
    if (list) printf("\n");
    return chosen;
}

int probeBook() {
    if (bookSize == 0) {
        if (bookState == IN_BOOK) {
            printf("\nzarn out of book\n");
            bookState = LEFT_BOOK;
        } else {
            printf("\n");
        }
        return 0;
    }
    return drawBookMove(true);
}

int chooseBookMove() { return bookSize > 0 ? drawBookMove(false) : 0; }

void bookCommand(const char *) {
    printf("%ld moves in book\n", (long)bookSize);
    int move = probeBook();
    if (move) {
        writeBookMove(move, 1);
        printf(" selected\n");
    }
}

static void announceTournamentBook() { printf("zarn using 'tournament' book.\n\n"); }

void bkCommand(const char *line) {
    if (strcmp(line, "bk") != 0) return;
    if (tournament_book_on) {
        announceTournamentBook();
        loadBook("tournament.bk");
    } else {
        printf("zarn using 'big' book.\n\n");
        loadBook("big.bk");
    }
    printf("\t%ld moves in book\n", (long)bookSize);
    int move = probeBook();
    if (move) {
        writeBookMove(move, 1);
        printf(" selected\n \n");
    }
}

void reloadAfterWhite() {
    if (!tournament_book_on) return;
    announceTournamentBook();
    loadBook("tournament.bk");
}
