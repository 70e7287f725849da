// Fuzzes the book file: the input is written to a file and loaded with
// loadBook from the start position. Loading must leave the position, the
// move stack and the undo log as they were; the records must be sorted by
// key and move with no two alike, and must be exactly the (position, move)
// pairs of the file with their counts as weights, worked out here by
// playing every line again. The replay must ask parseMove for exactly the
// texts, in exactly the positions, the loader asked for; it takes the
// loader's results for them instead of parsing everything a second time. A
// probe of the start position must return 0 or a legal move.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "book/book.h"
#include "driver/driver.h"
#include "fuzz_common.h"

namespace {

constexpr size_t BOOK_LINE_LIMIT = 1023;

// The (position, move) pairs the lines play, one for each move played, in
// a table kept from input to input (no allocation per input).
struct Played {
    uint32_t key;
    int16_t move;
};
std::vector<Played> played;

// Plays one line from the current position as the loader reads it: moves
// until the first text that is no legal move, each counted against the
// position before it; then takes the moves back.
void playLine(const char *text) {
    int length = (int)strlen(text), position = 0, made = 0;
    while (position < length && roomForMove()) {
        int consumed = 0;
        int move = fuzz::replayedParse(text + position, &consumed);
        if (move == 0 || consumed <= 0) break;
        position += consumed;
        played.push_back({computeKey(), (int16_t)move});
        makeMove(move);
        made++;
    }
    while (made-- > 0) unmakeMove();
}

// Every line that a newline ends, cut to the loader's line buffer; a last
// line without a newline is not read. The pairs come out in the records'
// order: key, then move (signed).
void playAllLines(const uint8_t *data, size_t size) {
    static char line[BOOK_LINE_LIMIT + 1];
    size_t length = 0;
    played.clear();
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\n') {
            line[length] = '\0';
            playLine(line);
            length = 0;
        } else if (length < BOOK_LINE_LIMIT) {
            line[length++] = (char)data[i];
        }
    }
    std::sort(played.begin(), played.end(), [](const Played &a, const Played &b) {
        return a.key < b.key || (a.key == b.key && a.move < b.move);
    });
}

// The records are exactly the distinct pairs, in order, each weighted by
// the times it was played (in 16 bits).
bool recordsArePlayed() {
    int record = 0;
    for (size_t i = 0; i < played.size();) {
        size_t next = i;
        while (next < played.size() && played[next].key == played[i].key &&
               played[next].move == played[i].move)
            next++;
        if (record >= bookSize) return false;
        const BookEntry &r = BookRecords[record++];
        if (r.key != played[i].key || r.move != played[i].move || r.weight != (uint16_t)(next - i))
            return false;
        i = next;
    }
    return record == bookSize;
}

fuzz::Snapshot before, after;

} // namespace

void fuzz::startHarness() {
    setOutputMode(1); // the loader reports its work
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = fuzz::writeScratchFile("fuzz.bk", data, size);
    setupFen(START_FEN);
    fuzz::take(before);
    fuzz::startRecordingParses();
    loadBook(path.c_str());
    fuzz::stopRecordingParses();
    fuzz::take(after);
    FUZZ_CHECK(fuzz::same(before, after));
    FUZZ_CHECK(bookSize >= 0 && bookSize <= BOOK_CAPACITY);
    for (int i = 1; i < bookSize; i++) {
        const BookEntry &a = BookRecords[i - 1], &b = BookRecords[i];
        FUZZ_CHECK(a.key < b.key || (a.key == b.key && a.move < b.move));
    }
    playAllLines(data, size);
    FUZZ_CHECK(fuzz::allParsesReplayed());
    FUZZ_CHECK(recordsArePlayed());
    int move = probeBook();
    FUZZ_CHECK(move == 0 || isLegalMove(move));
    fuzz::take(after);
    FUZZ_CHECK(fuzz::same(before, after));
    fuzz::checkState();
    return 0;
}
