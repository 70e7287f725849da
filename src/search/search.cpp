// The quiescence search, the alpha-beta search with the hash table, and the
// root search with iterative deepening, aspiration and null windows.
#include <climits>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "book/book.h"
#include "config/settings.h"
#include "driver/driver.h"
#include "eval/eval.h"
#include "search/search.h"

alignas(8) unsigned char Arena[ARENA_BYTES];
HashEntry *const HashTable = reinterpret_cast<HashEntry *>(Arena);

int nodeCount;
int rootScore;
int lastScore;
int startPly;
long long deadline;
int drawAdjudicated;
int pvLine[PV_SIZE];
int pvTop;

constexpr int QUIESCENCE_THRESHOLD = 5632;
constexpr int ASPIRATION = 33;

void clearSearchTables() {
    memset(Arena, 0, sizeof Arena);
    memset(HistoryTable, 0, sizeof HistoryTable);
}

// The count wraps like the unsigned number the node rate reads it as,
// instead of overflowing a signed int in a very long search.
static inline void countNode() { nodeCount = (int)((unsigned)nodeCount + 1u); }

static inline void appendPv(int move) {
    if (pvTop < PV_SIZE) pvLine[pvTop++] = move;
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
        computeAttacks();
        if (!moverLeftInCheck()) return move;
        unmakeMove();
    }
    return 0;
}

int quiesce(int alpha, int beta) {
    countNode();
    uint32_t key = positionKey();
    KeyHistory[ply] = key;
    int best = evaluate(key);
    if (best >= beta || !roomToSearch()) return best;
    int base = moveTop;
    generateMoves(QUIESCENCE_THRESHOLD);
    for (int move; (move = playNextLegal(base));) {
        int v = -quiesce(-beta, -alpha);
        unmakeMove();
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
    if (beta - alpha > 1) pvTop = 0;
    uint32_t key = positionKey();
    KeyHistory[ply] = key;
    int seen = 0;
    for (int j = ply - 4; j >= Board[IRREVERSIBLE_PLY]; j -= 2) {
        if (KeyHistory[j] == key && ++seen >= 2) {
            *repetition = 1;
            return 0;
        }
    }
    *repetition = 0;
    return -alphaBeta(depth, -beta, -alpha);
}

static bool offersDraw() {
    if (draw_on != 1 || drawMoveCount < drawlimitthreshold) return false;
    printf("I (zarn) think this game is going nowhere\nI (zarn) offer my opponent a draw\noffer draw\n");
    drawMoveCount -= 40;
    return true;
}

int alphaBeta(int depth, int alpha, int beta) {
    const int alpha0 = alpha, beta0 = beta;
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
        if (v <= best) continue;
        best = v;
        bestMove = move;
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
    if (beta0 - alpha0 > 1 && hadMove) appendPv(bestMove);
    return best;
}

static void writeMove(int move) {
    if (san_on)
        writeSan(move);
    else
        writeCoordinates(move);
}

// Prints the collected line, root move first, playing each move so the next
// one is written from its own position, then takes them all back.
static void printLine() {
    while (pvTop > 0) {
        int move = pvLine[--pvTop];
        writeMove(move);
        printf(" ");
        if (!roomForMove()) break;
        makeMove(move);
    }
    pvTop = 0;
    while (ply > startPly) unmakeMove();
    printf("\n");
}

static int nodeRate(double x) {
    double rate = (double)(unsigned)nodeCount * 1000.0 / x;
    return rate >= (double)INT_MAX ? INT_MAX : (int)rate;
}

// The budget is spent: report, maybe offer or declare a draw, and return the
// move to play (0 when the game is declared drawn).
static int finishOnTime(int d, int timeField, double x, int best, int bestMove, int base) {
    printf("%i %i %i %i ", d, rootScore, timeField, nodeCount);
    if (show_nodes_per_sec) printf("\nzarn %i.000 Nodes/sec\n", nodeRate(x));
    int moveNumber = ply / 2 + 1;
    if (draw_on == 1 && drawmovelimit_on == 1 && moveNumber >= drawlimitthreshold)
        printf("I (zarn) think this game is going nowhere\nI (zarn) offer my opponent a draw\noffer draw\n");
    moveTop = base;
    if (drawmovelimit_on == 1 && moveNumber >= drawforcethreshold) {
        printf("zarn adjudicates\ngame is a draw \nmove limit for draw reached\n1/2-1/2 {Draw forced by "
               "zarn.ini}\n");
        drawAdjudicated = 1;
        return 0;
    }
    lastScore = best;
    return bestMove;
}

int rootSearch(int depthLimit) {
    nodeCount = 0;
    startPly = ply;
    drawAdjudicated = 0;
    pvTop = 0;
    resetPositionKey();
    computeAttacks();
    preparePieceSquares();
    long long start = wallClockMillis();
    deadline = start + moveTime;
    int base = moveTop;
    generateMoves(0);
    sortFrame(base);
    if (depthLimit <= 0 || !roomToSearch()) {
        moveTop = base;
        return 0;
    }
    int count = moveTop - base;
    int alpha = -INFINITE_SCORE, beta = INFINITE_SCORE, bestMove = 0, best = INT_MIN;
    for (int d = 1; d <= depthLimit; d++) {
        best = INT_MIN;
        unsigned mark = (unsigned)nodeCount;
        for (int i = 0; i < count;) {
            MoveEntry &entry = MoveStack[base + i];
            int move = entry.move;
            makeMove(move);
            computeAttacks();
            if (moverLeftInCheck()) {
                unmakeMove();
                entry = MoveStack[base + --count];
                moveTop = base + count;
                continue;
            }
            KeyHistory[ply] = positionKey();
            int v, repetition;
            if (d == 1) {
                pvTop = 0;
                v = -quiesce(-beta, -alpha);
            } else {
                v = searchChild(d - 1, alpha, beta, &repetition);
            }
            unmakeMove();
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
                appendPv(move);
                alpha = v;
            }
            mark = (unsigned)nodeCount;
            i++;
        }
        if (count < 2) break;
        long long now = wallClockMillis();
        double x = (double)(now - start) + 0.5;
        rootScore = best;
        int timeField = (int)(x / 10);
        long long now2 = wallClockMillis();
        if (deadline <= now2) return finishOnTime(d, timeField, x, best, bestMove, base);
        printf("%i %i %i %i ", d, rootScore, timeField, nodeCount);
        printLine();
        sortFrame(base + 1);
        lastScore = best;
        alpha = best - ASPIRATION;
        beta = best + ASPIRATION;
    }
    moveTop = base;
    lastScore = best;
    return bestMove;
}

void testCommand(const char *line) {
    int depth = 2 * maxDepth;
    int number;
    if (sscanf(line, "%*s%d", &number) == 1) depth = number;
    // Book records read as table slots are noise: start from a clean table.
    if (bookSize > 0) memset(Arena, 0, sizeof Arena);
    bookSize = 0;
    rootSearch(depth);
}
