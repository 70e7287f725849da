// The harnesses' shared set-up, budgets and invariant checks.
#include "fuzz_common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "book/book.h"
#include "config/settings.h"
#include "driver/driver.h"
#include "search/search.h"

// The budgets wrap two engine functions at link time (--wrap): every call
// of evaluate from the search and of clearSearchTables from the engine-move
// cycle passes through the counters below first.
extern "C" int __real__Z8evaluatej(uint32_t key);
extern "C" void __real__Z17clearSearchTablesv();

namespace {

long evaluations, evaluationBudget = 1L << 40;
int engineSearches, engineSearchBudget = 1 << 30;
std::string scratch, home;

[[noreturn]] void throwingEnd(int status) { throw fuzz::ProcessEnded{status}; }

// The wraps only work while the engine calls the two functions across
// object files; one engine move, with a budget of no further searches,
// proves that both counters see the engine's calls.
void checkWrapsActive() {
    int mode = uciMode      ? UCI_MODE
               : xboardMode ? XBOARD_MODE
                            : CONSOLE_MODE,
        depth = maxDepth, time = moveTime;
    setOutputMode(1);
    maxDepth = 1;
    moveTime = UNLIMITED_BUDGET;
    setupFen(START_FEN);
    fuzz::setBudgets(1L << 40, 0);
    computerSide[0] = 1;
    computerSide[1] = 1;
    engineMoveCycle();
    FUZZ_CHECK(engineSearches == 1 && evaluations > 0 && ply == 1 && !computerSide[0] && !computerSide[1]);
    fuzz::setBudgets(1L << 40, 1 << 30);
    setupFen(START_FEN);
    bookState = 1;
    setOutputMode(mode);
    maxDepth = depth;
    moveTime = time;
}

void removeScratch() {
    if (scratch.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
}

} // namespace

extern "C" int __wrap__Z8evaluatej(uint32_t key) {
    if (++evaluations > evaluationBudget) throw fuzz::BudgetSpent{};
    return __real__Z8evaluatej(key);
}

extern "C" void __wrap__Z17clearSearchTablesv() {
    if (++engineSearches > engineSearchBudget) computerSide[0] = computerSide[1] = 0;
    __real__Z17clearSearchTablesv();
}

namespace fuzz {

void fail(const char *what, const char *file, int line) {
    fprintf(stderr, "\ninvariant broken: %s (%s:%d)\n", what, file, line);
    fflush(stderr);
    abort();
}

void quietStart() {
    static bool started;
    if (started) return;
    started = true;
    setenv("ZARN_TEST_TIME", "1000+200", 1);
    initClock();
    FUZZ_CHECK(freopen("/dev/null", "w", stdout) != nullptr);
    FUZZ_CHECK(freopen("/dev/null", "r", stdin) != nullptr);
    fillKeyTable();
    resetSettings();
    endProcess = throwingEnd;
    std::string name = (std::filesystem::temp_directory_path() / "zarn-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(name.data()) != nullptr);
    scratch = name;
    atexit(removeScratch);
    char *start = getcwd(nullptr, 0);
    FUZZ_CHECK(start != nullptr);
    home = start;
    free(start);
    checkWrapsActive();
}

const std::string &scratchDir() { return scratch; }

const std::string &homeDir() { return home; }

std::string writeScratchFile(const char *name, const uint8_t *data, size_t size) {
    std::string path = scratch + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data), (std::streamsize)size);
    FUZZ_CHECK(out.good());
    return path;
}

static void writeFile(const std::string &path, const char *text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

const std::string &bookDir(int which) {
    static std::string dirs[3];
    if (dirs[0].empty()) {
        const char *bigBook = "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6\nd2d4 d7d5 c2c4 e7e6\ne2e4 c7c5 g1f3\nc2c4\n";
        const char *tournamentBook = "d2d4 g8f6 c2c4 e7e6 b1c3\ne2e4 e7e5\n";
        const char *names[3] = {"books", "no-tournament", "empty"};
        for (int i = 0; i < 3; i++) {
            dirs[i] = scratch + "/" + names[i];
            FUZZ_CHECK(mkdir(dirs[i].c_str(), 0700) == 0);
        }
        writeFile(dirs[0] + "/big.bk", bigBook);
        writeFile(dirs[0] + "/tournament.bk", tournamentBook);
        writeFile(dirs[1] + "/big.bk", bigBook);
        writeFile(dirs[2] + "/big.bk", "");
        writeFile(dirs[2] + "/tournament.bk", "");
    }
    return dirs[which];
}

void setBudgets(long evaluationLimit, int engineSearchLimit) {
    evaluations = 0;
    evaluationBudget = evaluationLimit;
    engineSearches = 0;
    engineSearchBudget = engineSearchLimit;
}

long evaluationsDone() { return evaluations; }

void take(Snapshot &s) {
    memcpy(s.board, Board, sizeof Board);
    s.ply = ply;
    s.moveTop = moveTop;
    s.undoTop = undoTop;
    if (undoTop > 0 && undoTop <= UNDO_LOG_SIZE) memcpy(s.log, UndoLog, (size_t)undoTop);
}

bool same(const Snapshot &a, const Snapshot &b) {
    return memcmp(a.board, b.board, sizeof a.board) == 0 && a.ply == b.ply && a.moveTop == b.moveTop &&
           a.undoTop == b.undoTop && (a.undoTop <= 0 || memcmp(a.log, b.log, (size_t)a.undoTop) == 0);
}

void restore(const Snapshot &s) {
    memcpy(Board, s.board, sizeof Board);
    ply = s.ply;
    moveTop = s.moveTop;
    undoTop = s.undoTop;
    if (s.undoTop > 0) memcpy(UndoLog, s.log, (size_t)s.undoTop);
}

void checkBoardCodes() {
    for (int s = 0; s < 64; s++) FUZZ_CHECK(Board[s] <= BPAWN);
    FUZZ_CHECK(Board[CASTLE_RIGHTS] <= 15);
    int ep = Board[EP_SQUARE];
    FUZZ_CHECK(ep <= 63);
    FUZZ_CHECK(ep == 0 || (ep & 7) == 3 || (ep & 7) == 4);
}

int checkUndoFrames() {
    int top = undoTop;
    FUZZ_CHECK(top >= 0 && top < UNDO_LOG_SIZE);
    int frames = 0;
    while (top > 0) {
        int start = top;
        while (UndoLog[top - 1] != UNDO_MARKER) {
            FUZZ_CHECK(top >= 3); // a pair and a marker below it
            FUZZ_CHECK(UndoLog[top - 1] < BOARD_BYTES);
            top -= 2;
        }
        top--;
        frames++;
        FUZZ_CHECK(start - top <= UNDO_FRAME_MAX);
    }
    return frames;
}

void checkState(Snapshot *bottom, bool keys) {
    static Snapshot saved;
    checkBoardCodes();
    FUZZ_CHECK(moveTop == 0);
    FUZZ_CHECK(ply >= 0 && ply <= MAX_GAME_PLY);
    int frames = checkUndoFrames();
    FUZZ_CHECK(ply - frames == 0 || ply - frames == 1);
    take(saved);
    for (int i = 0; i < frames; i++) {
        if (keys) FUZZ_CHECK(KeyHistory[ply] == computeKey());
        unmakeMove();
        checkBoardCodes();
    }
    if (keys) FUZZ_CHECK(KeyHistory[ply] == computeKey());
    FUZZ_CHECK(undoTop == 0);
    FUZZ_CHECK(ply == saved.ply - frames);
    if (bottom) take(*bottom);
    restore(saved);
}

// Output capture: standard output is swapped for a stream over one static
// buffer (output past its end is dropped).
static char captureBuffer[1 << 16];

FILE *beginCapture() {
    fflush(stdout);
    FILE *saved = stdout;
    FILE *memory = fmemopen(captureBuffer, sizeof captureBuffer, "w");
    FUZZ_CHECK(memory != nullptr);
    stdout = memory;
    return saved;
}

std::string endCapture(FILE *saved) {
    FILE *memory = stdout;
    fflush(memory);
    long length = ftell(memory);
    stdout = saved;
    fclose(memory);
    if (length < 0) length = 0;
    if (length > (long)sizeof captureBuffer) length = sizeof captureBuffer;
    return std::string(captureBuffer, (size_t)length);
}

} // namespace fuzz
