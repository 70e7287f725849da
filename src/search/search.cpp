// The quiescence search, the alpha-beta search with the hash table, and the
// root search with iterative deepening, aspiration and null windows.
#include "search/search.h"

#include <climits>
#include <cstring>

#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"
#include "eval/eval.h"
#include "search/tree.h"

HashEntry *const HashTable = reinterpret_cast<HashEntry *>(Arena);

int nodeCount;
int rootScore;
int lastScore;
int startPly;
long long deadline;
int16_t pvLines[PV_PLIES][PV_PLIES];
int pvLength[PV_PLIES];
int searchStopped;
SearchEnd searchEnd;
const SearchReporter *searchReporter;

constexpr int ASPIRATION = 33;

SearchLimits treeLimits;
unsigned nextCheck;

void clearSearchTables() {
    clearArena();
    memset(HistoryTable, 0, sizeof HistoryTable);
}

static void scheduleCheck() {
    nextCheck = (unsigned)nodeCount + CHECK_INTERVAL;
    if (treeLimits.nodeLimit && nextCheck > treeLimits.nodeLimit) nextCheck = treeLimits.nodeLimit;
}

void checkLimits() {
    if (treeLimits.nodeLimit && (unsigned)nodeCount >= treeLimits.nodeLimit) searchStopped = 1;
    if (treeLimits.hardDeadline && guardClockMillis() >= treeLimits.hardDeadline) searchStopped = 1;
    if (treeLimits.poll) treeLimits.poll();
    scheduleCheck();
}

void startTree(const SearchLimits &limits) {
    treeLimits = limits;
    searchStopped = 0;
    searchEnd = END_NO_SEARCH;
    nodeCount = 0;
    scheduleCheck();
}

// The distance of the current node from the root, as an index of the
// line table, or -1 beyond its end.
static inline int lineIndex() {
    unsigned i = (unsigned)(ply - startPly);
    return i < PV_PLIES ? (int)i : -1;
}

static inline void clearLine() {
    int i = lineIndex();
    if (i >= 0) pvLength[i] = 0;
}

// The current node's line becomes move, followed by the line of the child
// it led to when childLine is set (the child was searched and kept one).
static void takeLine(int move, bool childLine) {
    int i = lineIndex();
    if (i < 0) return;
    int n = childLine && i + 1 < PV_PLIES ? pvLength[i + 1] : 0;
    pvLines[i][0] = (int16_t)move;
    if (n) memcpy(&pvLines[i][1], pvLines[i + 1], n * sizeof pvLines[0][0]);
    pvLength[i] = 1 + n;
}

void updateHistory(int move, int depth) {
    int i = move & 0xFFF;
    uint16_t value = (uint16_t)(HistoryTable[i] + (unsigned)depth * (unsigned)depth);
    HistoryTable[i] = value;
    if (value > 511)
        for (uint16_t &entry : HistoryTable) entry >>= 4;
}

uint16_t nodePriority(uint32_t n) {
    uint32_t k = 0;
    while (n >= 2048) {
        n >>= 1;
        k += 2048;
    }
    return (uint16_t) ~(k + n);
}

// Takes moves in the order of the sorted frame that starts at base, best
// first, until one keeps its own king safe, and leaves that move made with
// the attack records of the new position; returns it, or 0 when the frame
// is used up.
static int playNextLegal(int base) {
    while (moveTop > base) {
        bringBestToTop(base);
        int move = MoveStack[--moveTop].move;
        makeMove(move);
        // The child's hash slot is loaded while its attack records are built.
        __builtin_prefetch(&HashTable[hashSlot(positionKey())]);
        if (standsLegal()) return move;
    }
    return 0;
}

int quiesce(int alpha, int beta) {
    countNode();
    if (searchStopped) return 0;
    uint32_t key = positionKey();
    KeyHistory[ply] = key;
    int best = evaluate(key);
    if (best >= beta || !roomToSearch()) return best;
    int base = moveTop;
    generateMoves(CAPTURE_BASE);
    for (int move; (move = playNextLegal(base));) {
        int v = -quiesce(-beta, -alpha);
        unmakeMove();
        if (searchStopped) {
            moveTop = base;
            return 0;
        }
        if (v <= best) continue;
        best = v;
        if (v > alpha) {
            alpha = v;
            if (v >= beta) {
                moveTop = base;
                break;
            }
        }
    }
    return best;
}

int searchChild(int depth, int alpha, int beta, int *repetition) {
    countNode();
    *repetition = 0;
    if (searchStopped) return 0;
    clearLine();
    uint32_t key = positionKey();
    KeyHistory[ply] = key;
    int seen = 0;
    for (int j = ply - 4; j >= Board[IRREVERSIBLE_PLY]; j -= 2) {
        if (KeyHistory[j] == key && ++seen >= 2) {
            *repetition = 1;
            return 0;
        }
    }
    return -alphaBeta(depth, -beta, -alpha);
}

// The search's own draw offer, once the game has gone long without a
// capture or a pawn move.
static bool offersDraw() {
    if (draw_on != 1 || drawMoveCount < drawlimitthreshold) return false;
    if (searchReporter && searchReporter->drawOffered) searchReporter->drawOffered();
    drawMoveCount -= 40;
    return true;
}

int alphaBeta(int depth, int alpha, int beta) {
    const int alpha0 = alpha, beta0 = beta;
    clearLine();
    if (offersDraw()) return 0;
    uint32_t key = KeyHistory[ply];
    HashEntry &slot = HashTable[hashSlot(key)];
    int tableMove = 0;
    if (slot.lock == (key & 0xFFFF)) {
        if (slot.depth >= depth) {
            int s = slot.score;
            if (slot.bound <= 0 && s < beta) beta = s;
            if (slot.bound >= 0 && s > alpha) alpha = s;
            if (alpha >= beta) return s;
        }
        tableMove = slot.move & 0xFFF;
    }
    if (!roomToSearch()) return evaluate(key);
    bool inCheck = sideToMoveInCheck();
    int base = moveTop;
    HistoryTable[tableMove] |= 0xC000;
    generateMoves(0);
    HistoryTable[tableMove] &= 0x3FFF;
    int newDepth = inCheck ? depth : depth - 1;
    int best = -INFINITE_SCORE, bestMove = 0;
    for (int move; (move = playNextLegal(base));) {
        int v, repetition = 0;
        if (newDepth > 0)
            v = searchChild(newDepth, alpha, beta, &repetition);
        else
            v = -quiesce(-beta, -alpha);
        if (!repetition && v <= -(MATE_SCORE - 999)) v++;
        unmakeMove();
        if (searchStopped) {
            moveTop = base;
            return 0;
        }
        if (v <= best) continue;
        best = v;
        bestMove = move;
        if (beta0 - alpha0 > 1) takeLine(move, newDepth > 0 && !repetition);
        if (v > alpha) {
            alpha = v;
            if (v >= beta) {
                moveTop = base;
                break;
            }
        }
    }
    bool hadMove = best != -INFINITE_SCORE;
    if (!hadMove) best = inCheck ? -MATE_SCORE : 0;
    updateHistory(bestMove, depth);
    slot.lock = (uint16_t)(key & 0xFFFF);
    slot.move = (uint16_t)bestMove;
    slot.score = (int16_t)best;
    slot.depth = (int8_t)depth;
    slot.bound = (int8_t)((alpha0 < best ? 1 : 0) - (best < beta0 ? 1 : 0));
    return best;
}

int nodeRate(double x) {
    double rate = (double)(unsigned)nodeCount * 1000.0 / x;
    return rate >= (double)INT_MAX ? INT_MAX : (int)rate;
}

// The root's line, as the report hands it on.
static int reportLine[PV_PLIES];

static SearchReport makeReport(int d, int score, double x) {
    for (int i = 0; i < pvLength[0]; i++) reportLine[i] = pvLines[0][i];
    return {d, score, (int)(x / 10), nodeCount, nodeRate(x), reportLine, pvLength[0]};
}

// Tells the reporter that the search ends on time; true when the game's
// rules end the game here.
bool reportDone(const SearchReport &r) {
    return searchReporter && searchReporter->searchDone && searchReporter->searchDone(r);
}

int rootSearch(const SearchLimits &searchLimits) {
    startTree(searchLimits);
    startPly = ply;
    pvLength[0] = 0;
    resetPositionKey();
    computeAttacks();
    preparePieceSquares();
    long long start = wallClockMillis();
    deadline = start + treeLimits.budget;
    int base = moveTop;
    generateMoves(0);
    sortFrame(base);
    if (treeLimits.depth <= 0 || !roomToSearch()) {
        moveTop = base;
        return 0;
    }
    int count = moveTop - base;
    int alpha = -INFINITE_SCORE, beta = INFINITE_SCORE, bestMove = 0, best = INT_MIN;
    for (int d = 1; d <= treeLimits.depth; d++) {
        best = INT_MIN;
        unsigned mark = (unsigned)nodeCount;
        for (int i = 0; i < count;) {
            MoveEntry &entry = MoveStack[base + i];
            int move = entry.move;
            if (!makeLegalMove(move)) {
                entry = MoveStack[base + --count];
                moveTop = base + count;
                continue;
            }
            KeyHistory[ply] = positionKey();
            int v, repetition = 0;
            if (d == 1) {
                v = -quiesce(-beta, -alpha);
            } else {
                v = searchChild(d - 1, alpha, beta, &repetition);
            }
            unmakeMove();
            if (searchStopped) {
                // The best move proved so far, or the move under search
                // when none has been proved yet (it is legal).
                if (!bestMove) bestMove = move;
                if (best != INT_MIN) lastScore = best;
                searchEnd = END_STOPPED;
                moveTop = base;
                double x = (double)(wallClockMillis() - start) + 0.5;
                return reportDone(makeReport(d, lastScore, x)) ? 0 : bestMove;
            }
            if (v >= beta || (v <= alpha && i == 0)) {
                alpha = -INFINITE_SCORE;
                beta = INFINITE_SCORE;
                continue;
            }
            entry.priority = nodePriority((unsigned)nodeCount - mark);
            if (v > best) {
                beta = v + 1;
                best = v;
                bestMove = move;
                MoveEntry first = MoveStack[base];
                MoveStack[base] = entry;
                entry = first;
                takeLine(move, d > 1 && !repetition);
                alpha = v;
            }
            mark = (unsigned)nodeCount;
            i++;
        }
        if (count < 2) {
            searchEnd = count ? END_ONE_MOVE : END_NO_SEARCH;
            break;
        }
        long long now = wallClockMillis();
        double x = (double)(now - start) + 0.5;
        rootScore = best;
        long long now2 = wallClockMillis();
        SearchReport r = makeReport(d, rootScore, x);
        if (deadline <= now2) {
            searchEnd = END_BUDGET;
            moveTop = base;
            if (reportDone(r)) return 0;
            lastScore = best;
            return bestMove;
        }
        if (searchReporter && searchReporter->iterationDone) searchReporter->iterationDone(r);
        sortFrame(base + 1);
        lastScore = best;
        alpha = best - ASPIRATION;
        beta = best + ASPIRATION;
        searchEnd = END_DEPTH;
    }
    moveTop = base;
    lastScore = best;
    return bestMove;
}
