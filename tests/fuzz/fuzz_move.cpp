// Fuzzes move text: the first line of the input is a FEN, every further line
// a text for parseMove. Each parse must leave the position as it was and
// return 0 or a legal move, which is then played. In the first and in the
// last position (when it is another) every legal move must survive the
// round trip through its SAN and its coordinate text, and the SAN check mark
// must agree with the replies the position has. Taking all played moves
// back must restore the position set up.
#include <cstring>
#include <string>

#include "board/board.h"
#include "driver/driver.h"
#include "fuzz_common.h"

namespace {

constexpr int MAX_TEXTS = 64;

fuzz::Snapshot before, after;

bool legalHere(int move) {
    makeMove(move);
    computeAttacks();
    bool legal = !moverLeftInCheck();
    unmakeMove();
    return legal;
}

// Whether the move keeps its own king safe and, when it does, the mark its
// SAN must end in: '+' when it gives check and the other side can answer
// it, '#' when it cannot, 0 when it gives no check.
bool tryMove(int move, char &mark) {
    makeMove(move);
    computeAttacks();
    bool legal = !moverLeftInCheck();
    mark = 0;
    if (legal && sideToMoveInCheck()) {
        int base = moveTop;
        generateMoves(0);
        mark = '#';
        for (int i = base; i < moveTop && mark == '#'; i++)
            if (legalHere(MoveStack[i].move)) mark = '+';
        moveTop = base;
    }
    unmakeMove();
    return legal;
}

void checkReadsBack(const std::string &text, int move) {
    int consumed = -1;
    FUZZ_CHECK(parseMove(text.c_str(), &consumed) == move);
    FUZZ_CHECK(consumed == (int)text.size());
}

void checkRoundTrips() {
    computeAttacks();
    int base = moveTop;
    generateMoves(0);
    int top = moveTop;
    for (int i = base; i < top; i++) {
        int move = MoveStack[i].move;
        char mark;
        if (!tryMove(move, mark)) continue;
        fuzz::take(before);
        std::string san = fuzz::printed([&] { writeSan(move); });
        std::string coordinates = fuzz::printed([&] { writeCoordinates(move); });
        fuzz::take(after);
        FUZZ_CHECK(fuzz::same(before, after));
        FUZZ_CHECK(!san.empty());
        char last = san.back();
        FUZZ_CHECK(mark ? last == mark : (last != '+' && last != '#'));
        checkReadsBack(san, move);
        checkReadsBack(coordinates, move);
        fuzz::take(after);
        FUZZ_CHECK(fuzz::same(before, after));
    }
    moveTop = base;
}

} // namespace

void fuzz::startHarness() { setOutputMode(0); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t end = input.find('\n');
    std::string fen = input.substr(0, end);
    // A placement the reader cannot read leaves the squares it read on an
    // otherwise empty board, and a position no game reaches leaves the start
    // position: either is as good a position to parse moves in as any.
    setupFen(START_FEN);
    setupFen(fen.c_str());
    fuzz::checkState();
    fuzz::Snapshot start;
    fuzz::take(start);
    checkRoundTrips();

    int made = 0, texts = 0;
    while (end != std::string::npos && texts++ < MAX_TEXTS) {
        size_t next = input.find('\n', end + 1);
        std::string text =
            input.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
        end = next;
        fuzz::take(before);
        int consumed = -1;
        int move = parseMove(text.c_str(), &consumed);
        fuzz::take(after);
        FUZZ_CHECK(fuzz::same(before, after));
        FUZZ_CHECK(consumed >= 0 && consumed <= (int)strlen(text.c_str()));
        if (!move) continue;
        FUZZ_CHECK(isLegalMove(move));
        if (!roomForMove()) continue;
        makeMove(move);
        KeyHistory[ply] = computeKey();
        made++;
        fuzz::checkState();
    }
    // With no move made this is the first position again, whose texts
    // have been checked: what they read back to does not depend on what
    // was looked at in between.
    if (made > 0) checkRoundTrips();
    for (int i = 0; i < made; i++) unmakeMove();
    fuzz::take(after);
    FUZZ_CHECK(fuzz::same(start, after));
    return 0;
}
