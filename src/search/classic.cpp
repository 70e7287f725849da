// The classic search: the quiescence search, the alpha-beta search with the
// hash table, and the root search with iterative deepening, aspiration and
// null windows. Its state is global: the hash table, the history table, the
// principal lines and its meter.
#include "search/search.h"

#include <climits>
#include <cstring>

#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"
#include "eval/eval.h"
#include "search/common.h"

HashEntry *const HashTable = reinterpret_cast<HashEntry *>(Arena);

int16_t pvLines[PV_PLIES][PV_PLIES];
int pvLength[PV_PLIES];
TreeMeter classicMeter;

constexpr int ASPIRATION = 33;

void clearSearchTables() {
    clearArena();
    memset(HistoryTable, 0, sizeof HistoryTable);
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
static void takeClassicLine(int move, bool childLine) {
    int i = lineIndex();
    if (i >= 0) takeLine(pvLines, pvLength, i, move, childLine);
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

// Takes the move of a child back; true when the search was stopped in the
// child's tree, the node's frame (from base) then dropped so that the node
// unwinds at once.
static inline bool takeBackStopped(int base) {
    unmakeMove();
    if (!searchStopped) return false;
    moveTop = base;
    return true;
}

// The quiescence search's bound. In a promotion race with many pawns a
// side (promotions count as captures here, each in four pieces) one
// quiescence search can grow without end. One that has passed
// QUIESCENCE_NODE_LIMIT nodes, nearly twice the most any search of the bench
// or the transcripts needs (43,511 and 53,131 nodes, the latter of
// thinking_line_of_play), stops opening nodes: each further node answers its
// standing score. From then on the search is in such a position, and each of
// its later quiescence searches stops after EXPLOSIVE_QUIESCENCE_LIMIT nodes.
constexpr unsigned QUIESCENCE_NODE_LIMIT = 100000;
constexpr unsigned EXPLOSIVE_QUIESCENCE_LIMIT = 200;
static unsigned quiescenceNodes, quiescenceLimit = QUIESCENCE_NODE_LIMIT;

static int quiescenceNode(int alpha, int beta) {
    countNode(classicMeter);
    if (searchStopped) return 0;
    uint32_t key = positionKey();
    KeyHistory[ply] = key;
    int best = evaluate(key);
    quiescenceNodes++;
    if (best >= beta || !roomToSearch()) return best;
    if (quiescenceNodes > quiescenceLimit) {
        quiescenceLimit = EXPLOSIVE_QUIESCENCE_LIMIT;
        return best;
    }
    int base = moveTop;
    generateMoves(CAPTURE_BASE);
    for (int move; (move = playNextLegal(base));) {
        int v = -quiescenceNode(-beta, -alpha);
        if (takeBackStopped(base)) return 0;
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

int quiesce(int alpha, int beta) {
    quiescenceNodes = 0;
    return quiescenceNode(alpha, beta);
}

int searchChild(int depth, int alpha, int beta, int *repetition) {
    countNode(classicMeter);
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

int alphaBeta(int depth, int alpha, int beta) {
    const int alpha0 = alpha, beta0 = beta;
    clearLine();
    if (offerDrawWhenDue()) return 0;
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
        if (takeBackStopped(base)) return 0;
        if (v <= best) continue;
        best = v;
        bestMove = move;
        if (beta0 - alpha0 > 1) takeClassicLine(move, newDepth > 0 && !repetition);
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

// The root's line, as the report hands it on.
static int reportLine[PV_PLIES];

static SearchReport rootReport(int depth, int score, double millis) {
    for (int i = 0; i < pvLength[0]; i++) reportLine[i] = pvLines[0][i];
    return makeReport(depth, score, millis, classicMeter.nodes, reportLine, pvLength[0]);
}

static int searchFromRoot(const SearchLimits &limits);

// Keeps, of the root's moves from base on, only those the limits name,
// in their order.
static void keepRootMoves(int base, const SearchLimits &limits) {
    int kept = base;
    for (int i = base; i < moveTop; i++) {
        bool named = false;
        for (int k = 0; k < limits.rootMoveCount && !named; k++)
            named = limits.rootMoves[k] == MoveStack[i].move;
        if (named) MoveStack[kept++] = MoveStack[i];
    }
    moveTop = kept;
}

int rootSearch(const SearchLimits &limits) {
    int move = searchFromRoot(limits);
    nodeCount = classicMeter.nodes;
    return move;
}

static int searchFromRoot(const SearchLimits &limits) {
    pvLength[0] = 0;
    quiescenceLimit = QUIESCENCE_NODE_LIMIT;
    long long start = setUpRoot(classicMeter, limits);
    int base = moveTop;
    generateMoves(0);
    sortFrame(base);
    if (limits.rootMoveCount > 0) keepRootMoves(base, limits);
    if (limits.depth <= 0 || !roomToSearch()) {
        moveTop = base;
        return 0;
    }
    int count = moveTop - base;
    int alpha = -INFINITE_SCORE, beta = INFINITE_SCORE, bestMove = 0, best = INT_MIN;
    for (int d = 1; d <= limits.depth; d++) {
        best = INT_MIN;
        unsigned mark = (unsigned)classicMeter.nodes;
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
                return reportDone(rootReport(d, lastScore, millisSince(start))) ? 0 : bestMove;
            }
            if (v >= beta || (v <= alpha && i == 0)) {
                alpha = -INFINITE_SCORE;
                beta = INFINITE_SCORE;
                continue;
            }
            entry.priority = nodePriority((unsigned)classicMeter.nodes - mark);
            if (v > best) {
                beta = v + 1;
                best = v;
                bestMove = move;
                MoveEntry first = MoveStack[base];
                MoveStack[base] = entry;
                entry = first;
                takeClassicLine(move, d > 1 && !repetition);
                alpha = v;
            }
            mark = (unsigned)classicMeter.nodes;
            i++;
        }
        if (count < 2) {
            searchEnd = count ? END_ONE_MOVE : END_NO_SEARCH;
            break;
        }
        double millis = millisSince(start);
        rootScore = best;
        // The budget is judged on a reading of its own, after the report's.
        long long now = wallClockMillis();
        SearchReport r = rootReport(d, rootScore, millis);
        // The budget as it stands now: a ponder search is given one when
        // the expected move comes (retimeRunningSearch).
        if (start + classicMeter.limits.budget <= now) {
            searchEnd = END_BUDGET;
            moveTop = base;
            if (reportDone(r)) return 0;
            lastScore = best;
            return bestMove;
        }
        reportIteration(r);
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
