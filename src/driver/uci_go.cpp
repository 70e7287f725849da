// UCI mode's "go": the limits a front end asks for (depth, nodes, mate,
// movetime, the clocks, infinite, ponder, searchmoves) handed to the clock
// plan, the book move or the search, the reports after each iteration and
// at the end, and the look at the input that the search takes every few
// thousand nodes to answer "isready", "ponderhit", "stop" and "quit".
#include <climits>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "book/book.h"
#include "config/settings.h"
#include "core/core.h"
#include "driver/driver.h"
#include "search/search.h"

namespace {

// The deepest iteration a UCI search starts; the table keeps depths in
// eight bits.
constexpr int MAX_UCI_DEPTH = 64;
bool readGoNumber(const char *name, const char *word, long long *value) {
    if (readUciNumber(word, value)) return true;
    printf("info string go: %s needs a number, not '%.20s'\n", name, word);
    return false;
}

const char *const GoWords[] = {"wtime", "btime", "winc",     "binc",     "movestogo", "depth",
                               "nodes", "mate",  "movetime", "infinite", "ponder",    "searchmoves"};

bool isGoWord(const char *word) {
    for (const char *w : GoWords)
        if (strcmp(w, word) == 0) return true;
    return false;
}

// The most moves a "searchmoves" list keeps: more than any position has.
constexpr int MAX_SEARCH_MOVES = 256;

struct GoRequest {
    long long clock[2] = {-1, -1}, increment[2] = {0, 0}, moveTime = -1, nodes = 0;
    int movesToGo = 0, depth = 0;
    bool infinite = false, ponder = false;
    // The legal moves of "searchmoves", without repeats; none when the line
    // names none.
    int searchMoves[MAX_SEARCH_MOVES];
    int searchMoveCount = 0;
};

// Reads the moves after "searchmoves" up to the next word of "go" into the
// request; a word that names no legal move is reported and left out.
const char *readSearchMoves(const char *p, GoRequest &go) {
    char word[UCI_WORD_SIZE];
    for (const char *q; *(q = nextUciWord(p, word, sizeof word)) || *word; p = q) {
        if (isGoWord(word)) break;
        int move = readUciMove(word);
        bool known = false;
        for (int i = 0; i < go.searchMoveCount; i++) known = known || go.searchMoves[i] == move;
        if (!move)
            printf("info string searchmoves: no legal move %.20s here, left out\n", word);
        else if (!known && go.searchMoveCount < MAX_SEARCH_MOVES)
            go.searchMoves[go.searchMoveCount++] = move;
    }
    return p;
}

GoRequest readGo(const char *line) {
    GoRequest go;
    char word[UCI_WORD_SIZE], number[32];
    const char *p = nextUciWord(line, word, sizeof word);
    for (p = nextUciWord(p, word, sizeof word); *word; p = nextUciWord(p, word, sizeof word)) {
        long long v;
        if (strcmp(word, "infinite") == 0) {
            go.infinite = true;
        } else if (strcmp(word, "ponder") == 0) {
            go.ponder = true;
        } else if (strcmp(word, "searchmoves") == 0) {
            p = readSearchMoves(p, go);
        } else if (isGoWord(word)) {
            p = nextUciWord(p, number, sizeof number);
            if (!readGoNumber(word, number, &v)) continue;
            if (strcmp(word, "wtime") == 0) go.clock[0] = v > 0 ? v : 0;
            if (strcmp(word, "btime") == 0) go.clock[1] = v > 0 ? v : 0;
            if (strcmp(word, "winc") == 0) go.increment[0] = v;
            if (strcmp(word, "binc") == 0) go.increment[1] = v;
            if (strcmp(word, "movestogo") == 0) go.movesToGo = (int)clampNumber(v, 0, INT_MAX);
            if (strcmp(word, "depth") == 0) go.depth = (int)clampNumber(v, 1, MAX_UCI_DEPTH);
            if (strcmp(word, "mate") == 0)
                go.depth = (int)clampNumber(2 * clampNumber(v, 1, INT_MAX), 1, MAX_UCI_DEPTH);
            if (strcmp(word, "nodes") == 0) go.nodes = clampNumber(v, 1, UINT_MAX);
            if (strcmp(word, "movetime") == 0) go.moveTime = v > 0 ? v : 0;
        } else {
            printf("info string go: unknown word '%.20s' ignored\n", word);
        }
    }
    return go;
}

long long goStart;    // guard clock at "go": the reports' time counts from it
long long clockStart; // where the clock of the go line starts: "go", or "ponderhit"
bool waitsForStop;    // "infinite", or "ponder" before "ponderhit": bestmove only after "stop"
bool pondering;       // "go ponder" before "ponderhit"
bool stopRequested;
GoRequest request;      // the "go" line of the search that runs
long long holdDeadline; // where "movetime" ends on the guard's clock, or 0
bool classicReportsOne; // MultiPV asked of the classic search, which has one line

long long elapsed() { return guardClockMillis() - goStart; }

void printScore(int score) {
    if (score >= MATE_SCORE - 999)
        printf("score mate %d", MATE_SCORE + 1 - score);
    else if (score <= -(MATE_SCORE - 999))
        printf("score mate %d", -(MATE_SCORE + 1 + score));
    else
        printf("score cp %d", score);
}

// " nodes N nps R [hashfull H] time T", or without the node rate for a
// report of the time and nodes alone.
void printCounts(unsigned nodes, int hashFull) {
    long long time = elapsed();
    printf(" nodes %u nps %lld", nodes, time > 0 ? nodes * 1000LL / time : 0);
    if (hashFull >= 0) printf(" hashfull %d", hashFull);
    printf(" time %lld", time);
}

// The last best line printed for this "go" (its first move and reply, and
// the line itself), or none; the numbers of its report; and the rank of
// the last line printed of any rank.
int lastLineMove, lastLineReply;
int lastLine[PV_PLIES], lastLineLength;
SearchReport lastReport;
int lastRankPrinted;

// The line as far as each move is legal in the position the moves before
// it reach: a front end checks every move of it.
void printLine(const SearchReport &r) {
    int played = 0;
    for (int i = 0; i < r.lineLength && roomForMove(); i++) {
        int move = r.line[i];
        if (!isLegalMove(move)) break;
        char text[6];
        formatUciMove(move, text);
        printf("%s %s", i ? "" : " pv", text);
        makeMove(move);
        played++;
    }
    for (int i = 0; i < played; i++) unmakeMove();
    lastRankPrinted = r.multiPv;
    if (r.multiPv != 1 || played == 0) return;
    lastLineMove = r.line[0];
    lastLineReply = played > 1 ? r.line[1] : 0;
    lastLineLength = played < PV_PLIES ? played : PV_PLIES;
    for (int i = 0; i < lastLineLength; i++) lastLine[i] = r.line[i];
}

// "info depth D [seldepth S] multipv K score ... nodes N nps R [hashfull H]
// time T pv ...": the strong search tells the height and the table's fill.
void printIteration(const SearchReport &r) {
    if (r.multiPv == 1) lastReport = r;
    printf("info depth %d", r.depth);
    if (r.selDepth > 0) printf(" seldepth %d", r.selDepth);
    printf(" multipv %d ", r.multiPv);
    printScore(r.score);
    printCounts((unsigned)r.nodes, r.hashFull);
    printLine(r);
    printf("\n");
    if (classicReportsOne) {
        printf("info string MultiPV: the classic search reports one line\n");
        classicReportsOne = false;
    }
}

// A search that ends on time: an iteration completed after the budget is
// reported in full, and so is one cut short inside the tree that holds a
// line (the one of the move it plays); one without a line only by its
// counts. The game goes on whatever the move number.
int searchEnded(const SearchReport &r) {
    if (searchEnd == END_BUDGET || r.lineLength > 0) {
        printIteration(r);
    } else {
        printf("info");
        printCounts((unsigned)r.nodes, r.hashFull);
        printf("\n");
    }
    return 0;
}

// Once a search has run a second, the root move it begins.
constexpr long long CURRMOVE_AFTER_MS = 1000;

void rootMoveStarted(int move, int number, int depth) {
    if (elapsed() < CURRMOVE_AFTER_MS) return;
    char text[6];
    formatUciMove(move, text);
    printf("info depth %d currmove %s currmovenumber %d\n", depth, text, number);
}

SearchLimits timedLimits(const GoRequest &go);

// "ponderhit": the expected move has come, and the ponder search becomes
// the search that the clock of its "go" line asks for, timed from now.
void ponderHit() {
    pondering = false;
    waitsForStop = request.infinite;
    clockStart = guardClockMillis();
    SearchLimits t = timedLimits(request);
    holdDeadline = request.moveTime >= 0 ? t.hardDeadline : 0;
    retimeRunningSearch(t.budget, t.hardDeadline);
    // A search whose new time is already spent ends at once, and so does
    // one that the go line gives no end (no clock, time, depth or nodes):
    // the move is due now.
    bool endless = !t.hardDeadline && !request.depth && !request.nodes && !request.infinite;
    if (endless || (t.hardDeadline && guardClockMillis() >= t.hardDeadline)) searchStopped = 1;
}

// Commands that a search answers at once; everything else waits in the
// queue for the command loop.
QueueScan answerDuringSearch(const char *line) {
    char word[16];
    for (const char *p = nextUciWord(line, word, sizeof word); *word; p = nextUciWord(p, word, sizeof word)) {
        if (strcmp(word, "isready") == 0) {
            printf("readyok\n");
            return SCAN_TAKEN;
        }
        if (strcmp(word, "ponderhit") == 0 && pondering) {
            ponderHit();
            return SCAN_TAKEN;
        }
        if (strcmp(word, "stop") == 0) {
            stopRequested = true;
            searchStopped = 1;
            return SCAN_STOP;
        }
        if (strcmp(word, "quit") == 0) {
            endProcess(0);
            return SCAN_STOP;
        }
        for (int i = 0; CommandTable[i]->name; i++)
            if (strcmp(CommandTable[i]->name, word) == 0) return SCAN_KEEP;
    }
    return SCAN_KEEP;
}

// Called from inside the tree every few thousand nodes: reads what has
// arrived without waiting. Once the input has ended nothing can stop an
// infinite search, so it stops itself; any other search stops once the end
// has lasted (the front end is gone), and the process then ends as at quit.
void pollDuringSearch() {
    readUciInput(0);
    scanQueuedLines(answerDuringSearch);
    if (uciInputEnded && (waitsForStop || endOfInputLasted(!uciLinesQueued()))) searchStopped = 1;
}

// An infinite or ponder search that has ended by itself holds its move
// until "stop" or "ponderhit" (or the end of the input, after the lines
// still queued).
void waitForStop() {
    while (waitsForStop) {
        scanQueuedLines(answerDuringSearch);
        if (stopRequested || uciInputEnded) return;
        if (!waitsForStop) return;
        readUciInput(-1);
    }
}

// The time limits of the "go" line from clockStart, as the clock plan
// gives them: the clock's share or the movetime (none when it names
// neither).
SearchLimits timedLimits(const GoRequest &go) {
    SearchLimits limits = {0, UNLIMITED_BUDGET, 0, 0, nullptr};
    int side = ply & 1;
    MoveClock clock;
    clock.remaining = go.clock[side];
    clock.increment = go.increment[side];
    clock.movesToGo = go.movesToGo;
    clock.moveTime = go.moveTime;
    clock.exactMoveTime = true;
    applyUciClock(limits, clock, clockStart);
    return limits;
}

// The limits of the search of "go": its depth and nodes, the root's moves
// and lines, and the clock's unless it waits for "stop" or "ponderhit".
SearchLimits limitsOf(const GoRequest &go) {
    SearchLimits limits = {go.depth ? go.depth : MAX_UCI_DEPTH, UNLIMITED_BUDGET, 0, (unsigned)go.nodes,
                           pollDuringSearch};
    limits.multiPv = multiPvOption;
    limits.rootMoves = go.searchMoves;
    limits.rootMoveCount = go.searchMoveCount;
    if (!waitsForStop) {
        SearchLimits t = timedLimits(go);
        limits.budget = t.budget;
        limits.hardDeadline = t.hardDeadline;
    }
    // The limited strength is a number of nodes, pondering too; analysis
    // searches at full strength.
    if (limitStrength && !go.infinite) {
        unsigned nodes = strengthNodes(uciElo);
        if (!limits.nodeLimit || nodes < limits.nodeLimit) limits.nodeLimit = nodes;
    }
    return limits;
}

void printBestMove(int move, int reply) {
    char text[6] = "0000", replyText[6];
    if (move) formatUciMove(move, text);
    if (!move || !reply || !roomForMove()) {
        printf("bestmove %s\n", text);
        return;
    }
    makeMove(move);
    bool legal = isLegalMove(reply);
    if (legal) formatUciMove(reply, replyText);
    unmakeMove();
    if (legal)
        printf("bestmove %s ponder %s\n", text, replyText);
    else
        printf("bestmove %s\n", text);
}

// Set when the classic search ran while the book held records (analysis of
// a book position): its table has taken the arena, so the book is read
// again before it answers.
bool bookSpoiled;

// The book move of the position when OwnBook is on and the book still
// holds it, or 0; the book is given up at the first position it cannot
// answer, as in the engine-move cycle.
int ownBookMove() {
    if (ownBook && bookSpoiled) reloadUciBook();
    bookSpoiled = false;
    int move = ownBook ? chooseBookMove() : 0;
    if (move && isLegalMove(move)) return move;
    bookSize = 0;
    return 0;
}

// "movetime" asks for a search of exactly that time: a search that has
// ended by itself before it (a single legal move, or the deepest iteration
// done) holds its move until then, answering what comes meanwhile, unless
// the input has ended.
void holdUntil(long long hardDeadline) {
    for (;;) {
        scanQueuedLines(answerDuringSearch);
        long long left = hardDeadline - guardClockMillis();
        if (stopRequested || uciInputEnded || left <= 0) return;
        readUciInput((int)clampNumber(left, 1, INT_MAX));
    }
}

int searchForMove(const GoRequest &go) {
    prepareSearchTables();
    restartQueueScan();
    stopRequested = false;
    SearchLimits limits = limitsOf(go);
    holdDeadline = go.moveTime >= 0 && !waitsForStop ? limits.hardDeadline : 0;
    lastLineMove = lastLineReply = lastLineLength = 0;
    lastRankPrinted = 1;
    lastReport = {0, 0, 0, 0, 0, nullptr, 0};
    classicReportsOne = !strongSearchChosen() && multiPvOption > 1;
    int move = searchPosition(limits);
    if (searchEnd == END_NO_SEARCH) {
        computeAttacks();
        printf("info depth 0 score %s\n", sideToMoveInCheck() ? "mate 0" : "cp 0");
    }
    if (!move) move = firstLegalMove();
    // The last line a front end reads starts with the move played: the
    // best line again after the further lines of MultiPV, or the move alone
    // when no line printed started with it.
    if (move && (move != lastLineMove || lastRankPrinted != 1)) {
        int line[PV_PLIES] = {move};
        SearchReport r = lastReport;
        if (r.depth < 1) r = {1, lastScore, 0, nodeCount, 0, nullptr, 0};
        r.lineLength = 1;
        if (move == lastLineMove) {
            r.lineLength = lastLineLength;
            for (int i = 0; i < lastLineLength; i++) line[i] = lastLine[i];
        }
        r.line = line;
        r.multiPv = 1;
        printIteration(r);
    }
    bool endedByItself = limitStrength || searchEnd == END_ONE_MOVE || (searchEnd == END_DEPTH && !go.depth);
    waitForStop();
    if (holdDeadline && endedByItself && !stopRequested) holdUntil(holdDeadline);
    return move;
}

// A move known without a search: the answer is held as a search's would be
// under "infinite" and "ponder".
void holdAnswer() {
    restartQueueScan();
    stopRequested = false;
    waitForStop();
}

} // namespace

int multiPvOption = 1;

const SearchReporter UciReporter = {printIteration, searchEnded, nullptr, rootMoveStarted};

void uciGoCommand(const char *line) {
    goStart = clockStart = guardClockMillis();
    request = readGo(line);
    const GoRequest &go = request;
    pondering = go.ponder;
    waitsForStop = go.infinite || go.ponder;
    if (positionRefused) {
        printf("info string no position to search: the last position command was refused\n");
        holdAnswer();
        printBestMove(0, 0);
        return;
    }
    // The book serves timed games: analysis searches every position.
    int move = waitsForStop || analyseMode ? 0 : ownBookMove();
    if (move && go.searchMoveCount > 0) {
        bool listed = false;
        for (int i = 0; i < go.searchMoveCount; i++) listed = listed || go.searchMoves[i] == move;
        if (!listed) move = 0;
    }
    int reply = 0;
    if (move) {
        char text[6];
        formatUciMove(move, text);
        printf("info string book move %s\n", text);
        printf("info pv %s\n", text);
    } else {
        if (bookSize > 0 && !strongSearchChosen()) bookSpoiled = true;
        move = searchForMove(go);
        reply = move == lastLineMove ? lastLineReply : 0;
    }
    printBestMove(move, reply);
}
