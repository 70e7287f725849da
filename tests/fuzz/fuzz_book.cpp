// Fuzzes the book file: the input is written to a file and loaded with
// loadBook from the start position. Loading must leave the position, the
// move stack and the undo log as they were; the records must be sorted by
// key and move with no two alike, and must be exactly the (position, move)
// pairs of the file with their counts as weights, worked out here by
// playing every line again. The replay must ask parseMove for exactly the
// texts, in exactly the positions, the loader asked for; it takes the
// loader's results for them instead of parsing everything a second time. A
// probe of the start position must return 0 or a legal move.
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "board/board.h"
#include "book/book.h"
#include "driver/driver.h"
#include "fuzz_common.h"

namespace {

constexpr size_t BOOK_LINE_LIMIT = 1023;

using Pair = std::pair<uint32_t, int16_t>;

// Plays one line from the current position as the loader reads it: moves
// until the first text that is no legal move, each counted against the
// position before it; then takes the moves back.
void countLine(const std::string &line, std::map<Pair, unsigned> &counts) {
    const char *text = line.c_str();
    int length = (int)strlen(text), position = 0, made = 0;
    while (position < length && roomForMove()) {
        int consumed = 0;
        int move = fuzz::replayedParse(text + position, &consumed);
        if (move == 0 || consumed <= 0) break;
        position += consumed;
        counts[{computeKey(), (int16_t)move}]++;
        makeMove(move);
        made++;
    }
    while (made-- > 0) unmakeMove();
}

// Every line that a newline ends, cut to the loader's line buffer; a last
// line without a newline is not read.
std::map<Pair, unsigned> expectedRecords(const uint8_t *data, size_t size) {
    std::map<Pair, unsigned> counts;
    std::string line;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\n') {
            countLine(line, counts);
            line.clear();
        } else if (line.size() < BOOK_LINE_LIMIT) {
            line += (char)data[i];
        }
    }
    return counts;
}

fuzz::Snapshot before, after;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quietStart();
    setOutputMode(1); // the loader reports its work
    return 0;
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
    std::map<Pair, unsigned> expected = expectedRecords(data, size);
    FUZZ_CHECK(fuzz::allParsesReplayed());
    FUZZ_CHECK((size_t)bookSize == expected.size());
    for (int i = 0; i < bookSize; i++) {
        auto found = expected.find({BookRecords[i].key, BookRecords[i].move});
        FUZZ_CHECK(found != expected.end());
        FUZZ_CHECK(BookRecords[i].weight == (uint16_t)found->second);
    }
    int move = probeBook();
    FUZZ_CHECK(move == 0 || isLegalMove(move));
    fuzz::take(after);
    FUZZ_CHECK(fuzz::same(before, after));
    fuzz::checkState();
    return 0;
}
