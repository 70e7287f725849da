// The harnesses' shared set-up, budgets and invariant checks.
#include "fuzz_common.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "book/book.h"
#include "config/settings.h"
#include "driver/driver.h"
#include "search/common.h"
#include "search/search.h"
#include "search/strong_table.h"

// Eleven engine functions and two of the C library are wrapped at link time
// (--wrap): every call of
// evaluate or strongEvaluate from the search (one evaluation each, the
// classic evaluation that strongEvaluate may build on not counted again)
// and of the table preparation of an engine search
// (clearSearchTables, or the strong search's prepareStrongTables) from the
// engine-move cycle passes through the budget counters below first,
// computeKey, clearArena, rootSearch and strongRootSearch serve the cheap
// clearing of the arena and count the positions either search looks at
// against the budget, and parseMove can be recorded for a replay;
// sizeStrongTable, with the mmap and munmap calls made while it runs, keeps
// the strong table's own memory small and mapped from input to input, and
// setStrongThreads keeps the strong search to one thread.
extern "C" int __real__Z8evaluatej(uint32_t key);
extern "C" int __real__Z14strongEvaluatej(uint32_t key);
extern "C" void __real__Z17clearSearchTablesv();
extern "C" void __real__Z19prepareStrongTablesv();
extern "C" int __real__Z16strongRootSearchRK12SearchLimits(const SearchLimits &limits);
extern "C" int __real__Z10rootSearchRK12SearchLimits(const SearchLimits &limits);
extern "C" uint32_t __real__Z10computeKeyv();
extern "C" void __real__Z10clearArenav();
extern "C" int __real__Z9parseMovePKcPi(const char *text, int *consumed);
extern "C" bool __real__Z15sizeStrongTablex(long long megabytes);
extern "C" void __real__Z16setStrongThreadsi(int count);
extern "C" void *__real_mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset);
extern "C" int __real_munmap(void *address, size_t length);

// The wraps run inside the search, at every node: their branches and
// comparisons are the harness's plumbing, nothing for the fuzzer to follow.
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))

namespace {

long evaluations, evaluationBudget = 1L << 40, strongNodes;
// The strong search reuses stored evaluations and cuts on its table in the
// quiescence search as well, so a long search of a small position may
// evaluate little: its nodes (the keys computeKey gives while it runs)
// count against the budget too, this many to an evaluation (before the
// table reached the quiescence search, nearly every node evaluated).
constexpr long STRONG_NODES_PER_EVALUATION = 2;
// The classic search evaluates at every node of its quiescence search but
// not where a side has no legal move: a position without kings, or with
// kings in reach of many pieces, can make a large tree of moves taken back
// unplayed and of mated nodes at almost no evaluations. Each move it makes
// reads the child's key (for the table's prefetch) and each node its own,
// so about two keys go to a node of an ordinary tree and one evaluation;
// the budget allows twice that.
constexpr long CLASSIC_KEYS_PER_EVALUATION = 4;
long classicKeys;
// A search's own share of the budget (setSearchShare): beyond it the search
// is stopped as a front end's "move now" stops it, and the input goes on.
// The counts at the start of the running search.
long searchShare = 1L << 40;
// After this many searches of an input, each further one gets laterShare:
// a long stream of "go" lines costs a few searches' time, not one each.
int fullShareSearches = 1 << 30, searchesStarted;
long laterShare, runningShare = 1L << 40;
long evaluationsAtStart, strongNodesAtStart, classicKeysAtStart;
bool readLimitsFirst;
bool searchStarting; // no position of the running search has been keyed yet
int engineSearches, engineSearchBudget = 1 << 30;
std::string scratch, home;

// Clearing the 16,000,000-byte arena would cost most of an input's time,
// so the harnesses zero only what was written into it since it was last
// clear. Its writers: the book loader fills records from the start,
// one after another, each with a move that is not 0; the search stores a
// slot only in alphaBeta, at the slot of the key KeyHistory holds for the
// node, which searchChild (or rootSearch, for the root's children) has just
// taken from positionKey. positionKey asserts that its incremental key
// equals computeKey's, so with assertions on every such key has come out of
// computeKey, whose wrapper below records its slot (a few slots more do no
// harm). The third writer, the strong search, writes a node's entry only in
// the bucket strongBucketOffset names for the position, and it too takes
// every node's key from positionKey first (in its search and its quiescence
// search alike), so while a strong search runs the wrapper records that
// bucket as well. So the written part is a run of non-zero words from the
// start, the recorded slots and buckets, and the strong table's mark in the
// first bucket; a full tracking list clears the whole arena. The dependence
// on the assertion is checked at compile time (NDEBUG must not be defined)
// and at start-up (a real search of either kind must leave every byte it
// wrote among the recorded ones); and every so many
// clearings the whole arena is checked to be zero afterwards, so that a
// writer this reasoning misses (a change in the engine) fails the run
// instead of leaking one input's table into the next.
#ifdef NDEBUG
#error                                                                                                       \
    "the fuzz harnesses need assertions: the arena's clearing finds the search's slots through positionKey's"
#endif
constexpr int TRACKED_KEYS = 1 << 18;
// A whole check reads the 16,000,000 bytes: every 64th clearing cost a tenth
// of the command harness's time.
constexpr int FULL_CHECK_INTERVAL = 1024;
uint32_t trackedSlots[TRACKED_KEYS];
int trackedCount;
uint32_t trackedBuckets[TRACKED_KEYS];
int trackedBucketCount;
bool trackingFull, strongRunning, classicRunning;
long arenaClearings;

// The recorded calls of parseMove, their texts one after another in one
// pool. A call that does not fit is not recorded (its replay parses). A
// call's text is the rest of the line it is in, of which parseMove reads
// what it consumes and at most two characters more (the character that
// ends the move, and the fifth of a castling text it compares with
// "O-O-O"): a call keeps its text's length and its first
// PARSE_LOOKAHEAD characters past what it consumed, which hold all it can
// have read. Every character of a line that a parse reads is so compared
// at the replay, without copying the rest of the line at every move.
struct ParseCall {
    uint8_t board[BOARD_BYTES];
    int ply, moveTop, move, consumed;
    size_t text, length, kept;
};
constexpr size_t PARSE_LOOKAHEAD = 8;
constexpr int MAX_PARSE_CALLS = 1 << 16;
constexpr size_t PARSE_TEXT_POOL = 1 << 24;
ParseCall parseCalls[MAX_PARSE_CALLS];
char parseTexts[PARSE_TEXT_POOL];
int parseCallCount, parsesReplayed;
size_t parseTextUsed;
bool recordingParses;

void recordParse(const char *text, int move, int consumed) {
    size_t length = strlen(text), kept = consumed < 0 ? 0 : (size_t)consumed + PARSE_LOOKAHEAD;
    if (kept > length) kept = length;
    if (parseCallCount == MAX_PARSE_CALLS || kept > PARSE_TEXT_POOL - parseTextUsed) return;
    ParseCall &call = parseCalls[parseCallCount++];
    memcpy(call.board, Board, sizeof Board);
    call.ply = ply;
    call.moveTop = moveTop;
    call.move = move;
    call.consumed = consumed;
    call.text = parseTextUsed;
    call.length = length;
    call.kept = kept;
    memcpy(parseTexts + parseTextUsed, text, kept);
    parseTextUsed += kept;
}

NO_COVERAGE bool arenaIsZero() {
    const uint64_t *words = reinterpret_cast<const uint64_t *>(Arena);
    uint64_t any = 0;
    for (int i = 0; i < ARENA_BYTES / 8; i++) any |= words[i];
    return any == 0;
}

[[noreturn]] void throwingEnd(int status) {
    throw fuzz::ProcessEnded{status, strongRunning || classicRunning};
}

// The wraps only work while the engine calls the functions across object
// files; one engine move, with a budget of no further searches, proves that
// the counters see the engine's calls and that clearing the arena finds
// every slot the search wrote.
void checkWrapsActive() {
    int mode = uciMode      ? UCI_MODE
               : xboardMode ? XBOARD_MODE
                            : CONSOLE_MODE,
        depth = maxDepth, time = moveTime, strong = strong_search_on;
    setOutputMode(1);
    maxDepth = 4; // deep enough to store table entries of both searches
    moveTime = UNLIMITED_BUDGET;
    for (int kind = 0; kind < 2; kind++) {
        strong_search_on = kind;
        setupFen(START_FEN);
        fuzz::setBudgets(1L << 40, 0);
        computerSide[0] = 1;
        computerSide[1] = 1;
        long clearings = arenaClearings;
        engineMoveCycle();
        FUZZ_CHECK(engineSearches == 1 && evaluations > 0 && ply == 1 && !computerSide[0] &&
                   !computerSide[1]);
        FUZZ_CHECK(arenaClearings == clearings + 1 && (kind ? trackedBucketCount : trackedCount) > 0);
        // The search has written entries, and clearing what was tracked
        // finds every one of them.
        FUZZ_CHECK(!trackingFull && !arenaIsZero());
        clearArena();
        FUZZ_CHECK(arenaIsZero());
    }
    strong_search_on = strong;
    fuzz::setBudgets(1L << 40, 1 << 30);
    setupFen(START_FEN);
    bookState = IN_BOOK;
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

// A search with limits inside its tree (a clock's deadline, a node limit,
// the poll for input) reads them every CHECK_INTERVAL nodes, more than most
// searches here make before their share stops them. So that every such
// search reads them at least once, either its first reading is moved to its
// second node (readLimitsFirst), or, when the search reaches its share
// before its first reading, that reading is moved to the next node and the
// search is stopped after it (as a front end's "stop" arriving then would
// be read): it no longer runs on to the 4,096th node, which cost the UCI
// harness most of its time. shareReadingAt is that node (0: none moved).
static unsigned shareReadingAt;

static inline __attribute__((always_inline)) void stopAtShare() {
    if (evaluations - evaluationsAtStart <= runningShare &&
        strongNodes - strongNodesAtStart <= STRONG_NODES_PER_EVALUATION * runningShare &&
        classicKeys - classicKeysAtStart <= CLASSIC_KEYS_PER_EVALUATION * runningShare)
        return;
    TreeMeter &meter = *runningMeter;
    unsigned nodes = (unsigned)meter.nodes;
    if (readLimitsFirst || !checksInsideTree(meter) || nodes > CHECK_INTERVAL ||
        (shareReadingAt && nodes >= shareReadingAt)) {
        searchStopped = 1;
    } else if (!shareReadingAt) {
        shareReadingAt = nodes + 1;
        if (meter.nextCheck > shareReadingAt) meter.nextCheck = shareReadingAt;
    }
}

static inline __attribute__((always_inline)) void readLimitsSoon() {
    if (!searchStarting) return;
    searchStarting = false;
    // Only ever earlier: a node limit nearer than that keeps its reading.
    TreeMeter &meter = *runningMeter;
    if (readLimitsFirst && checksInsideTree(meter) && meter.nextCheck > (unsigned)meter.nodes + 1)
        meter.nextCheck = (unsigned)meter.nodes + 1;
}

static bool inStrongEvaluate;

static inline __attribute__((always_inline)) void countEvaluation() {
    if (++evaluations > evaluationBudget) throw fuzz::BudgetSpent{};
    if (classicRunning || strongRunning) stopAtShare();
}

extern "C" NO_COVERAGE int __wrap__Z8evaluatej(uint32_t key) {
    if (!inStrongEvaluate) countEvaluation();
    return __real__Z8evaluatej(key);
}

extern "C" NO_COVERAGE int __wrap__Z14strongEvaluatej(uint32_t key) {
    countEvaluation();
    inStrongEvaluate = true;
    int value = __real__Z14strongEvaluatej(key);
    inStrongEvaluate = false;
    return value;
}

namespace {

// Marks a search of either kind as running while it lasts (the budget's
// exception may end it early) and takes the counts at its start, for its
// share.
struct Running {
    bool &flag;
    explicit Running(bool &running) : flag(running) {
        flag = true;
        evaluationsAtStart = evaluations;
        strongNodesAtStart = strongNodes;
        classicKeysAtStart = classicKeys;
        searchStarting = true;
        shareReadingAt = 0;
        runningShare = ++searchesStarted > fullShareSearches ? laterShare : searchShare;
    }
    ~Running() { flag = false; }
};

} // namespace

extern "C" NO_COVERAGE void __wrap__Z17clearSearchTablesv() {
    if (++engineSearches > engineSearchBudget) computerSide[0] = computerSide[1] = 0;
    __real__Z17clearSearchTablesv();
}

// The strong search's engine moves prepare its table with this instead.
extern "C" NO_COVERAGE void __wrap__Z19prepareStrongTablesv() {
    if (++engineSearches > engineSearchBudget) computerSide[0] = computerSide[1] = 0;
    __real__Z19prepareStrongTablesv();
}

// While a strong search runs, the keys computeKey gives are those of its
// nodes, whose buckets are recorded too (the budget's exception may end the
// search early).
extern "C" NO_COVERAGE int __wrap__Z16strongRootSearchRK12SearchLimits(const SearchLimits &limits) {
    Running running(strongRunning);
    return __real__Z16strongRootSearchRK12SearchLimits(limits);
}

// While the classic search runs, the keys computeKey gives count against
// the budget.
extern "C" NO_COVERAGE int __wrap__Z10rootSearchRK12SearchLimits(const SearchLimits &limits) {
    Running running(classicRunning);
    return __real__Z10rootSearchRK12SearchLimits(limits);
}

static inline __attribute__((always_inline)) void track(uint32_t *list, int &count, uint32_t value) {
    if (count > 0 && list[count - 1] == value) return;
    if (count < TRACKED_KEYS)
        list[count++] = value;
    else
        trackingFull = true;
}

// The strong table of its own memory (UCI's Hash, xboard's memory): the
// buckets written into the one mapped now, recorded as the arena's are, so
// that its release can give the mapping back zero without unmapping it.
static uint32_t ownBuckets[TRACKED_KEYS];
static int ownBucketCount;
static bool ownTrackingFull;

extern "C" NO_COVERAGE uint32_t __wrap__Z10computeKeyv() {
    uint32_t key = __real__Z10computeKeyv();
    track(trackedSlots, trackedCount, hashSlot(key));
    if (strongRunning || classicRunning) readLimitsSoon();
    if (strongRunning) {
        if (strongTableInArena())
            track(trackedBuckets, trackedBucketCount, (uint32_t)strongBucketOffset());
        else if (ownBucketCount < TRACKED_KEYS)
            track(ownBuckets, ownBucketCount, (uint32_t)strongBucketOffset());
        else
            ownTrackingFull = true;
        if (++strongNodes > STRONG_NODES_PER_EVALUATION * evaluationBudget) throw fuzz::BudgetSpent{};
        stopAtShare();
    } else if (classicRunning) {
        if (++classicKeys > CLASSIC_KEYS_PER_EVALUATION * evaluationBudget) throw fuzz::BudgetSpent{};
        stopAtShare();
    }
    return key;
}

extern "C" NO_COVERAGE int __wrap__Z9parseMovePKcPi(const char *text, int *consumed) {
    int move = __real__Z9parseMovePKcPi(text, consumed);
    if (recordingParses) recordParse(text, move, *consumed); // the position is as before the call
    return move;
}

// The strong table's own memory. Every input of the UCI harness maps a
// table of 16 MB at its "uci" and unmaps it at the next input's reset, and
// the pages of a fresh mapping fault in one by one as the search touches
// them, a third of the harness's time. So the harness keeps the mappings:
// while sizeStrongTable runs, an unmapping of the table is kept back
// (the buckets written cleared, the whole of it when more were written
// than were recorded, or with helper threads, whose keys are not all
// recorded), and a mapping of a size kept back is given that one. Every
// so many returns the mapping is checked to be zero. The tables are held
// to a few megabytes (Hash 16384 followed by "ucinewgame" clears 16 GB, a
// memory blow-up of the harness, not of the input's path): the size a
// command asks for still goes through the driver's checks and the
// mapping's path, and the table's size changes with it.
namespace {
struct KeptMapping {
    void *address;
    size_t length;
};
constexpr int KEPT_MAPPINGS = 4;
KeptMapping keptMappings[KEPT_MAPPINGS];
bool sizingTable;
long mappingReturns;

long long smallTableMegabytes(long long megabytes) {
    if (megabytes <= 0 || megabytes == HASH_DEFAULT_MB) return megabytes <= 0 ? megabytes : 1;
    return 1 + megabytes % KEPT_MAPPINGS;
}

NO_COVERAGE bool isZero(const void *memory, size_t length) {
    const uint64_t *words = static_cast<const uint64_t *>(memory);
    uint64_t any = 0;
    for (size_t i = 0; i < length / 8; i++) any |= words[i];
    return any == 0;
}
} // namespace

// The strong search runs with one thread whatever UCI's Threads or xboard's
// "cores" asks for (the driver's reading and answer are unchanged): the
// budget's counters, the records of the arena's and the table's writes and
// the budget's exception are the main thread's, and a helper's node would
// race them (a lost record leaves a bucket uncleared for the next input; the
// exception thrown on a helper ends the process). The threads are tested
// under ThreadSanitizer.
extern "C" NO_COVERAGE void __wrap__Z16setStrongThreadsi(int) { __real__Z16setStrongThreadsi(1); }

extern "C" NO_COVERAGE bool __wrap__Z15sizeStrongTablex(long long megabytes) {
    sizingTable = true;
    bool sized = __real__Z15sizeStrongTablex(smallTableMegabytes(megabytes));
    sizingTable = false;
    return sized;
}

extern "C" NO_COVERAGE void *__wrap_mmap(void *address, size_t length, int protection, int flags, int fd,
                                         off_t offset) {
    if (sizingTable) {
        for (KeptMapping &kept : keptMappings)
            if (kept.address && kept.length == length) {
                void *mapping = kept.address;
                kept.address = nullptr;
                return mapping;
            }
    }
    return __real_mmap(address, length, protection, flags, fd, offset);
}

extern "C" NO_COVERAGE int __wrap_munmap(void *address, size_t length) {
    if (!sizingTable) return __real_munmap(address, length);
    // The table starts inside its mapping (on a huge page); the one being
    // released is still the table in use.
    uint8_t *mapping = static_cast<uint8_t *>(address);
    uint8_t *table = reinterpret_cast<uint8_t *>(strongTable.buckets);
    FUZZ_CHECK(table >= mapping &&
               table + (size_t)strongTable.bucketCount * STRONG_BUCKET_BYTES <= mapping + length);
    if (ownTrackingFull || strongThreads() > 1) {
        memset(mapping, 0, length);
    } else {
        memset(table, 0, STRONG_BUCKET_BYTES); // the table's mark
        for (int k = 0; k < ownBucketCount; k++) memset(table + ownBuckets[k], 0, STRONG_BUCKET_BYTES);
    }
    ownBucketCount = 0;
    ownTrackingFull = false;
    if (++mappingReturns % FULL_CHECK_INTERVAL == 0) FUZZ_CHECK(isZero(mapping, length));
    for (KeptMapping &kept : keptMappings)
        if (!kept.address) {
            kept = {address, length};
            return 0;
        }
    return __real_munmap(address, length);
}

extern "C" NO_COVERAGE void __wrap__Z10clearArenav() {
    arenaClearings++;
    if (trackingFull) {
        __real__Z10clearArenav();
    } else {
        uint64_t *words = reinterpret_cast<uint64_t *>(Arena);
        for (int i = 0; i < ARENA_BYTES / 8 && words[i]; i++) words[i] = 0;
        for (int k = 0; k < trackedCount; k++) HashTable[trackedSlots[k]] = HashEntry{};
        memset(Arena, 0, STRONG_BUCKET_BYTES); // the strong table's mark
        for (int k = 0; k < trackedBucketCount; k++)
            memset(Arena + trackedBuckets[k], 0, STRONG_BUCKET_BYTES);
        if (arenaClearings % FULL_CHECK_INTERVAL == 0) FUZZ_CHECK(arenaIsZero());
    }
    trackedCount = 0;
    trackedBucketCount = 0;
    trackingFull = false;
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
    adviseArenaPages(); // as the program does at start-up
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

void leaveBookDir() { FUZZ_CHECK(chdir(home.c_str()) == 0); }

// The files written for every input are files in memory (memfd), opened by
// their /proc/self/fd names: rewriting a file on a disk's file system costs
// a flush of its blocks at every close.
std::string writeScratchFile(const char *name, const uint8_t *data, size_t size) {
    constexpr int MAX_FILES = 4;
    static std::string names[MAX_FILES];
    static int descriptors[MAX_FILES], count;
    int i = 0;
    while (i < count && names[i] != name) i++;
    if (i == count) {
        FUZZ_CHECK(count < MAX_FILES);
        descriptors[i] = memfd_create(name, 0);
        FUZZ_CHECK(descriptors[i] >= 0);
        names[count++] = name;
    }
    // Written over the old contents and then cut to the new size, so that
    // the file keeps its pages from input to input.
    int fd = descriptors[i];
    for (size_t done = 0; done < size;) {
        ssize_t n = pwrite(fd, data + done, size - done, (off_t)done);
        FUZZ_CHECK(n > 0);
        done += (size_t)n;
    }
    FUZZ_CHECK(ftruncate(fd, (off_t)size) == 0);
    return "/proc/self/fd/" + std::to_string(fd);
}

static void writeFile(const std::string &path, const char *text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void enterBookDir(int which) {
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
    FUZZ_CHECK(chdir(dirs[which].c_str()) == 0);
}

void setBudgets(long evaluationLimit, int engineSearchLimit) {
    evaluations = 0;
    strongNodes = 0;
    classicKeys = 0;
    evaluationBudget = evaluationLimit;
    engineSearches = 0;
    engineSearchBudget = engineSearchLimit;
    searchShare = 1L << 40;
    readLimitsFirst = false;
    fullShareSearches = 1 << 30;
    searchesStarted = 0;
}

void setSearchShare(long evaluationsLimit, bool limitsFirst, int fullSearches, long laterEvaluations) {
    searchShare = evaluationsLimit;
    readLimitsFirst = limitsFirst;
    fullShareSearches = fullSearches;
    laterShare = laterEvaluations;
}

void startRecordingParses() {
    parseCallCount = 0;
    parsesReplayed = 0;
    parseTextUsed = 0;
    recordingParses = true;
}

void stopRecordingParses() { recordingParses = false; }

int replayedParse(const char *text, int *consumed) {
    if (parsesReplayed < parseCallCount) {
        const ParseCall &call = parseCalls[parsesReplayed];
        if (call.ply == ply && call.moveTop == moveTop && memcmp(call.board, Board, sizeof Board) == 0 &&
            strlen(text) == call.length && memcmp(parseTexts + call.text, text, call.kept) == 0) {
            parsesReplayed++;
            *consumed = call.consumed;
            return call.move;
        }
    }
    return parseMove(text, consumed);
}

bool allParsesReplayed() { return parsesReplayed == parseCallCount; }

void take(Snapshot &s) {
    memcpy(s.board, Board, sizeof Board);
    s.pieceKey = PieceKey;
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
    PieceKey = s.pieceKey;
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

// The last walk down the undo log that reached its bottom: the log and the
// position it started from, the key history it was checked against, the
// frames it took back and the position at the bottom. Taking back a frame
// restores the bytes the frame holds, so a later walk whose log begins with
// that log and that reaches its top in the same position (with the same
// key history below) would repeat the rest of that walk exactly: it stops
// there and takes the bottom found then. A long game is so walked back
// only as far as the lines since the last walk changed it, where the whole
// walk at every line cost most of the time of an input with a long game.
struct WalkedLog {
    bool valid, keys;
    int undoTop, ply, frames;
    uint8_t board[BOARD_BYTES];
    uint8_t log[UNDO_LOG_SIZE];
    uint32_t keyHistory[KEY_HISTORY_SIZE];
    uint8_t bottomBoard[BOARD_BYTES];
    int bottomPly;
};
static WalkedLog walked;

static bool atWalkedTop(bool keys) {
    return walked.valid && (walked.keys || !keys) && undoTop == walked.undoTop && ply == walked.ply &&
           memcmp(Board, walked.board, sizeof Board) == 0 &&
           memcmp(UndoLog, walked.log, (size_t)undoTop) == 0 &&
           (!keys || memcmp(KeyHistory, walked.keyHistory, sizeof(uint32_t) * (size_t)(ply + 1)) == 0);
}

int walkToBottom(bool keys) {
    int frames = checkUndoFrames(), taken = 0;
    int top = undoTop, topPly = ply;
    uint8_t topBoard[BOARD_BYTES];
    memcpy(topBoard, Board, sizeof Board);
    bool reused = false;
    while (taken < frames && !(reused = atWalkedTop(keys))) {
        if (keys) FUZZ_CHECK(KeyHistory[ply] == computeKey());
        unmakeMove();
        checkBoardCodes();
        taken++;
    }
    if (reused) {
        FUZZ_CHECK(taken + walked.frames == frames);
        memcpy(Board, walked.bottomBoard, sizeof Board);
        ply = walked.bottomPly;
        undoTop = 0;
    } else if (keys) {
        FUZZ_CHECK(KeyHistory[ply] == computeKey());
    }
    FUZZ_CHECK(undoTop == 0);
    walked.valid = ply >= 0 && topPly < KEY_HISTORY_SIZE;
    walked.keys = keys;
    walked.undoTop = top;
    walked.ply = topPly;
    walked.frames = frames;
    memcpy(walked.board, topBoard, sizeof topBoard);
    if (top > 0) memcpy(walked.log, UndoLog, (size_t)top);
    if (keys && walked.valid) memcpy(walked.keyHistory, KeyHistory, sizeof(uint32_t) * (size_t)(topPly + 1));
    memcpy(walked.bottomBoard, Board, sizeof Board);
    walked.bottomPly = ply;
    return frames;
}

void checkState(Snapshot *bottom, bool keys, bool fullMoveSetUp) {
    static Snapshot saved;
    checkBoardCodes();
    FUZZ_CHECK(moveTop == 0);
    FUZZ_CHECK(ply >= 0 && ply <= MAX_GAME_PLY);
    take(saved);
    int frames = walkToBottom(keys);
    FUZZ_CHECK(saved.ply - frames == 0 || saved.ply - frames == 1 || (fullMoveSetUp && saved.ply > frames));
    FUZZ_CHECK(ply == saved.ply - frames);
    if (bottom) take(*bottom);
    restore(saved);
}

// Output capture: standard output is swapped for a stream over one static
// buffer, opened once and rewound for every capture. An answer of one line
// per word of a long line (UCI's "unknown word ... ignored" for every word
// of a "go" line of 22,000 bytes) is half a megabyte; output past the
// buffer's end would be dropped and its cut last line read as a wrong one,
// so the buffer has room for far more than any input makes, and a capture
// that fills it fails the run as a limit of the harness.
static char captureBuffer[1 << 24];
static FILE *captureStream;

FILE *beginCapture() {
    fflush(stdout);
    FUZZ_CHECK(stdout != captureStream); // captures do not nest
    if (!captureStream) captureStream = fmemopen(captureBuffer, sizeof captureBuffer, "w");
    FUZZ_CHECK(captureStream != nullptr);
    FUZZ_CHECK(fseek(captureStream, 0, SEEK_SET) == 0);
    FILE *saved = stdout;
    stdout = captureStream;
    return saved;
}

std::string endCapture(FILE *saved) {
    FILE *memory = stdout;
    fflush(memory);
    long length = ftell(memory);
    stdout = saved;
    if (length < 0) length = 0;
    if (length >= (long)sizeof captureBuffer) fprintf(stderr, "the output capture is full\n");
    FUZZ_CHECK(length < (long)sizeof captureBuffer);
    return std::string(captureBuffer, (size_t)length);
}

void settingRangeOf(const char *key, int &low, int &high) {
    auto oneOf = [&](std::initializer_list<const char *> keys) {
        for (const char *k : keys)
            if (strcmp(key, k) == 0) return true;
        return false;
    };
    size_t n = strlen(key);
    low = -1000000, high = 1000000;
    if (strcmp(key, "show_nodes_per_sec") == 0 || (n > 3 && strcmp(key + n - 3, "_on") == 0))
        low = INT_MIN, high = INT_MAX;
    if (oneOf({"middle_game", "middle_endgame", "end_game"})) low = 0, high = 800;
    if (oneOf({"drawforcethreshold", "drawlimitthreshold"})) low = 0, high = 1026;
    if (oneOf({"strong_bishop_pair", "strong_passed_pawns", "strong_king_attacks"})) low = 0, high = 400;
    if (strcmp(key, "strong_evaluation_kind") == 0) low = 0, high = STRONG_EVALUATION_KINDS - 1;
}

#define ZARN_SETTING_VARIABLE(key, value) {#key, &key},
const SettingVariable SettingVariables[SETTING_COUNT] = {ZARN_SETTINGS(ZARN_SETTING_VARIABLE)};
#undef ZARN_SETTING_VARIABLE

void checkSettingHolds(int k, int expected) {
    if (*SettingVariables[k].value != expected)
        fprintf(stderr, "\n%s is %d, expected %d\n", SettingVariables[k].key, *SettingVariables[k].value,
                expected);
    FUZZ_CHECK(*SettingVariables[k].value == expected);
}

} // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quietStart();
    fuzz::startHarness();
    return 0;
}
