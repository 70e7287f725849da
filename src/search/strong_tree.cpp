// The strong search's tree and root: principal-variation search with
// null-move pruning, late-move reductions and pruning, futility and
// exchange pruning near the leaves, check extension and mate-distance
// pruning; a quiescence search
// that drops losing captures and answers checks; iterative deepening with
// aspiration windows and a clock read inside the tree. It plays on the same
// board as the classic search, with the generator and the legality tests of
// the piece sets (board/legality.cpp): a move is tested before it is made,
// and no node rebuilds the attack records. It reports through the same
// reporter and keeps what it changes in the context it is given.
#include <cmath>
#include <thread>

#include "board/bitboard.h"
#include "core/core.h"
#include "search/strong_order.h"
#include "search/strong_table.h"

StrongContext mainContext;

namespace {

// A mate score of the tree in the classic scale.
int reportedScore(int score) {
    if (score >= MATE_BOUND) return MATE_SCORE + 1 - (MATE_SCORE - score + 1) / 2;
    if (score <= -MATE_BOUND) return -(MATE_SCORE + 1 - (MATE_SCORE + score) / 2);
    return score;
}

// makeMove for a legal move, keeping the new position's full key and
// loading its bucket. The load starts before the move is made, from the key
// a plain move gives, so that it runs while the board changes (the new
// node's first wait is for that bucket). That key is exact when the move
// was plain: no special flag, no castling right lost, no en-passant square
// set; other moves take theirs from the undo frame.
void makeTreeMove(StrongContext &c, int move) {
    uint64_t before = keyAtPly(c), likely = likelyKeyAfter(before, move);
    __builtin_prefetch(bucketOf(likely));
    int rights = Board[CASTLE_RIGHTS];
    makeMove(move);
    if (!(move & SPECIAL_FLAG) && Board[CASTLE_RIGHTS] == rights && !Board[EP_SQUARE]) {
        keyAtPly(c) = likely;
        return;
    }
    uint64_t key = keyAtPly(c) = fullKeyAfterMove(before);
    if (key != likely) __builtin_prefetch(bucketOf(key));
}

uint64_t nodeFullKey(StrongContext &c) {
    uint64_t key = keyAtPly(c);
    assert(key == fullKey());
    return key;
}

// The node's moves: the legal evasions in check, else the captures and
// promotions, and with quiets the other moves too (pseudo-legal: isLegal
// tests each before it is made).
void generateNodeMoves(const NodeSets &n, bool quiets) {
    if (n.checkers) {
        generateEvasions(n);
        return;
    }
    generateNoisy(n);
    if (quiets) generateQuiets(n);
}

// --- the tree -------------------------------------------------------------
//
// No node reads the attack records (the classic evaluation, with
// strong_evaluation_on 0, rebuilds them for itself): a node learns its
// checkers, pins and the squares the enemy attacks from computeNodeSets,
// once, when it comes to its moves.

// The node's line becomes move and the line of the child it led to.
inline void updatePv(StrongContext &c, int height, int move) {
    takeLine(c.lines, c.lineLength, height, move, true);
}

// A draw by repetition (any earlier occurrence since the last capture, pawn
// move or pass counts inside the tree) or by the fifty-move rule, judged
// from the plies since then at any ply count.
bool drawnByRule(uint32_t key) {
    int since = lastIrreversiblePly();
    if (ply - since >= 100) return true;
    for (int j = ply - 4; j >= since && j >= 0; j -= 2)
        if (KeyHistory[j] == key) return true;
    return false;
}

// The side to move has a piece besides its king and pawns: without one a
// pass can be the best move (zugzwang), and the null-move test is wrong.
bool hasPieces() {
    int low = sideToMove() ? BQUEEN : WQUEEN, high = sideToMove() ? BKNIGHT : WKNIGHT;
    for (uint64_t occupied = occupiedSquares(); occupied; occupied &= occupied - 1) {
        int piece = Board[__builtin_ctzll(occupied)];
        if (piece >= low && piece <= high) return true;
    }
    return false;
}

int Reduction[64][64];

void fillReductions() {
    for (int d = 1; d < 64; d++)
        for (int m = 1; m < 64; m++) Reduction[d][m] = (int)(0.75 + std::log(d) * std::log(m) / 2.25);
}

constexpr int FutilityMargin[4] = {0, 150, 300, 450};
// Late-move pruning: the quiet moves a node near the leaves tries, by
// depth, when its evaluation is falling and when it is improving.
constexpr int LATE_MOVE_DEPTH = 7;
constexpr int LateMoveCount[2][LATE_MOVE_DEPTH + 1] = {{0, 3, 4, 6, 10, 14, 19, 25},
                                                       {0, 5, 8, 12, 18, 26, 36, 48}};
constexpr int REVERSE_FUTILITY_DEPTH = 6;
constexpr int REVERSE_FUTILITY_MARGIN = 90;
// Moves that lose more than this much material a ply of depth, by the
// exchange on their square, are dropped near the leaves: quiet moves to an
// attacked square and losing captures.
constexpr int SEE_PRUNE_DEPTH = 6;
constexpr int QUIET_SEE_MARGIN = 60;
constexpr int CAPTURE_SEE_MARGIN = 100;
constexpr int NO_EVAL = -WINDOW_LIMIT;
// The singular test: from this depth, against the table's score less this
// much a ply of depth.
constexpr int SINGULAR_DEPTH = 8;
constexpr int SINGULAR_MARGIN = 2;
// A quiet move's history moves its reduction by a ply for every this much.
constexpr int HISTORY_REDUCTION_SCALE = 16000;

// The quiescence search's bound, as the classic search's (classic.cpp): one
// quiescence search that has passed QUIESCENCE_NODE_LIMIT nodes (the bench's
// largest needs 873, the transcripts' 42; a promotion race with many pawns a
// side grows without end) opens no further node, and the search's later ones
// stop after EXPLOSIVE_QUIESCENCE_LIMIT nodes.
constexpr unsigned QUIESCENCE_NODE_LIMIT = 20000;
constexpr unsigned EXPLOSIVE_QUIESCENCE_LIMIT = 200;

// pieces: the board's piece sets, read once for the node's check test and
// its move sets; checkers: the pieces that give check, from them.
int quiescenceNode(StrongContext &c, int alpha, int beta, int height, const PieceSets &pieces,
                   uint64_t checkers) {
    countNode(c.meter);
    c.quiescenceNodes++;
    if (height > c.selDepth) c.selDepth = height;
    if (searchStopped) return 0;
    c.lineLength[height] = 0;
    uint32_t key = positionKey();
    KeyHistory[ply] = key;
    bool inCheck = checkers != 0;
    if (height >= MAX_HEIGHT || !roomToSearch()) return strongEvaluate(key);
    // The table cuts here too, outside principal lines, and keeps the
    // evaluation.
    uint64_t nodeKey = nodeFullKey(c);
    StrongRecord entry = probe(nodeKey);
    if (entry.found() && beta - alpha == 1) {
        int cut = tableCut(entry, alpha, beta, height);
        if (cut != NO_CUT) return cut;
    }
    int alpha0 = alpha, best = -WINDOW_LIMIT, staticEval = -WINDOW_LIMIT;
    if (!inCheck) {
        best = staticEval = staticEvaluation(entry, key);
        if (best >= beta) {
            if (!entry.found()) store(nodeKey, 0, best, staticEval, 0, LOWER, height);
            return best;
        }
        if (best > alpha) alpha = best;
    }
    if (c.quiescenceNodes > c.quiescenceLimit) {
        c.quiescenceLimit = EXPLOSIVE_QUIESCENCE_LIMIT;
        return inCheck ? strongEvaluate(key) : best;
    }
    NodeSets n;
    computeNodeSetsFrom(n, pieces, checkers);
    int base = moveTop;
    MovePicker picker;
    startMoves(picker, c, n, entry.found() ? entry.move : 0, height, 0, true);
    int legal = 0, bestMove = 0;
    for (int move; (move = nextMove(picker, c));) {
        if (!inCheck && !isLegal(move, n)) continue;
        int moved = pieceTo(move);
        makeTreeMove(c, move);
        legal++;
        c.moveAtHeight[height + 1] = move;
        c.pieceToAtHeight[height + 1] = moved;
        PieceSets childPieces;
        readPieceSets(childPieces);
        int v = -quiescenceNode(c, -beta, -alpha, height + 1, childPieces, checkersIn(childPieces));
        unmakeMove();
        if (searchStopped) break;
        if (v <= best) continue;
        best = v;
        if (v > alpha) {
            alpha = v;
            bestMove = move;
            updatePv(c, height, move);
            if (v >= beta) break;
        }
    }
    moveTop = base;
    if (searchStopped) return 0;
    if (inCheck && !legal) best = -(MATE_SCORE - height);
    int bound = best >= beta ? LOWER : best > alpha0 ? EXACT : UPPER;
    if (!entry.found() || entry.depth == 0) store(nodeKey, bestMove, best, staticEval, 0, bound, height);
    return best;
}

int quiesce(StrongContext &c, int alpha, int beta, int height, const PieceSets &pieces, uint64_t checkers) {
    c.quiescenceNodes = 0;
    return quiescenceNode(c, alpha, beta, height, pieces, checkers);
}

// excluded: a move the node leaves out, for the singular test of the
// table's move (the node then neither cuts on nor writes the table, and
// prunes nothing before its moves).
int search(StrongContext &c, int depth, int alpha, int beta, int height, bool cutNode, int excluded = 0) {
    bool pvNode = beta - alpha > 1;
    PieceSets pieces;
    readPieceSets(pieces);
    uint64_t checkers = checkersIn(pieces);
    bool inCheck = checkers != 0;
    if (inCheck) depth++;
    if (depth <= 0) return quiesce(c, alpha, beta, height, pieces, checkers);
    countNode(c.meter);
    if (searchStopped) return 0;
    c.lineLength[height] = 0;
    uint32_t key = positionKey();
    KeyHistory[ply] = key;
    if (drawnByRule(key)) return 0;
    if (height >= MAX_HEIGHT || !roomToSearch()) return strongEvaluate(key);

    // Mate-distance pruning: no line from here can beat a mate already
    // found nearer the root.
    if (alpha < -(MATE_SCORE - height)) alpha = -(MATE_SCORE - height);
    if (beta > MATE_SCORE - height - 1) beta = MATE_SCORE - height - 1;
    if (alpha >= beta) return alpha;

    uint64_t nodeKey = nodeFullKey(c);
    StrongRecord entry = probe(nodeKey);
    int tableMove = 0;
    if (entry.found() && !excluded) {
        tableMove = entry.move;
        int cut = !pvNode && entry.depth >= depth ? tableCut(entry, alpha, beta, height) : NO_CUT;
        if (cut != NO_CUT) return cut;
    }

    // Without a table move the node's ordering is poor: a shallower search
    // costs less and fills the table for the next iteration.
    if (!tableMove && !excluded && depth >= 4 && (pvNode || cutNode)) depth--;

    int staticEval = inCheck ? NO_EVAL : staticEvaluation(entry, key);
    c.evalAtHeight[height] = staticEval;
    bool improving = !inCheck && height >= 2 && staticEval > c.evalAtHeight[height - 2];
    if (!pvNode && !inCheck && !excluded) {
        // Reverse futility: far enough above beta that a few plies cannot
        // bring the score back.
        if (depth <= REVERSE_FUTILITY_DEPTH &&
            staticEval - REVERSE_FUTILITY_MARGIN * (depth - improving) >= beta && !isMateScore(beta))
            return staticEval;
        // Null move: if passing still holds beta, a real move will too.
        if (depth >= 2 && staticEval >= beta && c.moveAtHeight[height] != 0 && !isMateScore(beta) &&
            hasPieces()) {
            int reduction = 3 + depth / 4 + ((staticEval - beta) / 200 > 3 ? 3 : (staticEval - beta) / 200);
            uint64_t before = keyAtPly(c);
            makeNullMove();
            keyAtPly(c) = fullKeyAfterMove(before);
            c.moveAtHeight[height + 1] = 0;
            c.pieceToAtHeight[height + 1] = 0;
            int v = -search(c, depth - 1 - reduction, -beta, -beta + 1, height + 1, !cutNode);
            unmakeMove();
            if (searchStopped) return 0;
            if (v >= beta) return isMateScore(v) ? beta : v;
        }
    }

    NodeSets n;
    computeNodeSetsFrom(n, pieces, checkers);
    int base = moveTop;
    int previous = c.moveAtHeight[height];
    MovePicker picker;
    startMoves(picker, c, n, tableMove, height, previous, false);

    int best = -WINDOW_LIMIT, bestMove = 0, legal = 0, quietCount = 0;
    int tried[64];
    int triedCount = 0;
    bool futile = !pvNode && !inCheck && depth <= 3 && staticEval + FutilityMargin[depth] <= alpha;
    int enemyKing = n.enemyKing < 0 ? 0 : n.enemyKing;
    for (int move; (move = nextMove(picker, c));) {
        bool quiet = !isCapture(move) && !isPromotion(move);
        if (quiet) quietCount++;
        // Near the leaves, quiet moves past the node's count are dropped
        // (the picker skips the rest of them), quiet moves that cannot
        // change the score enough unless they check, and moves that lose
        // material by the exchange on their square.
        if (quiet && !pvNode && !inCheck && legal > 0 && !isMateScore(best) && depth <= LATE_MOVE_DEPTH &&
            quietCount > LateMoveCount[improving][depth]) {
            picker.skipQuiets = true;
            continue;
        }
        if (quiet && futile && legal > 0 && !isMateScore(best) && !givesCheck(move, enemyKing)) continue;
        if (!pvNode && !inCheck && legal > 0 && !isMateScore(best) && depth <= SEE_PRUNE_DEPTH &&
            (quiet ? (n.enemyAttacks >> moveTo(move)) & 1 : lastPickedBadCapture(picker)) &&
            !seeAtLeast(move, quiet ? -QUIET_SEE_MARGIN * depth : -CAPTURE_SEE_MARGIN * depth))
            continue;
        if (move == excluded || (!inCheck && !isLegal(move, n))) continue;
        // Singular extension: the table's move is searched a ply deeper
        // when every other move, searched shallower, falls well short of
        // its score; when they too hold a bound above beta, the node cuts.
        int extension = 0;
        if (move == tableMove && !excluded && depth >= SINGULAR_DEPTH && entry.depth >= depth - 3 &&
            (entry.ageBound & 3) != UPPER && !isMateScore(fromTable(entry.score, height))) {
            int singularBeta = fromTable(entry.score, height) - SINGULAR_MARGIN * depth;
            int v = search(c, (depth - 1) / 2, singularBeta - 1, singularBeta, height, cutNode, move);
            if (searchStopped) {
                moveTop = base;
                return 0;
            }
            if (v < singularBeta)
                extension = 1;
            else if (singularBeta >= beta) {
                moveTop = base;
                return singularBeta;
            }
            c.lineLength[height] = 0;
        }
        // The history is read from this node's side, before the move is
        // made, and only where a reduction may follow.
        bool reducible = depth >= 3 && quiet && !inCheck && legal > 0;
        int moveHistory = reducible ? quietScore(c, move, height) : 0, moved = pieceTo(move);
        makeTreeMove(c, move);
        legal++;
        c.moveAtHeight[height + 1] = move;
        c.pieceToAtHeight[height + 1] = moved;
        int newDepth = depth - 1 + extension, v;
        if (legal == 1) {
            v = -search(c, newDepth, -beta, -alpha, height + 1, !pvNode && !cutNode);
        } else {
            int reduction = 0;
            if (reducible && !kingAttackedBySets()) {
                reduction = Reduction[depth < 64 ? depth : 63][legal < 64 ? legal : 63];
                if (pvNode) reduction--;
                if (cutNode) reduction++;
                if (pickedEarly(picker)) reduction--;
                if (!improving) reduction++;
                reduction -= moveHistory / HISTORY_REDUCTION_SCALE;
                if (reduction > newDepth - 1) reduction = newDepth - 1;
                if (reduction < 0) reduction = 0;
            }
            v = -search(c, newDepth - reduction, -alpha - 1, -alpha, height + 1, true);
            if (v > alpha && reduction > 0 && !searchStopped)
                v = -search(c, newDepth, -alpha - 1, -alpha, height + 1, !cutNode);
            if (v > alpha && v < beta && !searchStopped)
                v = -search(c, newDepth, -beta, -alpha, height + 1, false);
        }
        unmakeMove();
        if (searchStopped) {
            moveTop = base;
            return 0;
        }
        if (v > best) {
            best = v;
            if (v > alpha) {
                bestMove = move;
                alpha = v;
                if (pvNode) updatePv(c, height, move);
                if (v >= beta) {
                    if (quiet) rewardQuiet(c, move, depth, height, previous, tried, triedCount);
                    break;
                }
            }
        }
        if (quiet && triedCount < 64) tried[triedCount++] = move;
    }
    moveTop = base;
    if (!legal) return excluded ? alpha : inCheck ? -(MATE_SCORE - height) : 0;
    // Every move was pruned as hopeless but one: the node is worth no more
    // than alpha.
    if (best == -WINDOW_LIMIT) best = alpha;
    int bound = best >= beta ? LOWER : bestMove ? EXACT : UPPER;
    if (!excluded) store(nodeKey, bestMove, best, staticEval, depth, bound, height);
    return best;
}

// --- the root -------------------------------------------------------------

void keepLine(StrongContext &c) {
    c.bestLineLength = c.lineLength[0];
    for (int i = 0; i < c.bestLineLength; i++) c.bestLine[i] = c.lines[0][i];
}

// The legal root moves, ordered as an interior node orders its moves.
void collectRootMoves(StrongContext &c) {
    c.rootCount = 0;
    NodeSets n;
    computeNodeSets(n);
    int base = moveTop;
    generateNodeMoves(n, true);
    int top = moveTop;
    uint64_t key = keyAtPly(c) = fullKey();
    StrongRecord entry = probe(key);
    scoreMoves(c, base, top, entry.move, 0, 0);
    const SearchLimits &limits = c.meter.limits;
    for (int i = base; i < top; i++) {
        int move = pickMove(c, i, top);
        bool named = limits.rootMoveCount == 0;
        for (int k = 0; k < limits.rootMoveCount && !named; k++) named = limits.rootMoves[k] == move;
        if (named && isLegal(move, n) && c.rootCount < ROOT_CAPACITY) c.rootMoves[c.rootCount++] = {move, 0};
    }
    moveTop = base;
}

// Moves the root move at index to place first, keeping the order of those
// between.
void promoteRootMove(StrongContext &c, int index, int first) {
    RootMove chosen = c.rootMoves[index];
    for (int j = index; j > first; j--) c.rootMoves[j] = c.rootMoves[j - 1];
    c.rootMoves[first] = chosen;
}

// One pass over the root moves from first on with the window; returns the
// best score (a bound when it falls outside the window). The best move
// comes to place first; the moves before it (the better lines of MultiPV)
// are left out.
int searchRoot(StrongContext &c, int depth, int alpha, int beta, int first) {
    int best = -WINDOW_LIMIT;
    c.lineLength[0] = 0;
    for (int i = first; i < c.rootCount; i++) {
        int move = c.rootMoves[i].move;
        unsigned mark = (unsigned)c.meter.nodes;
        if (searchReporter && searchReporter->rootMoveStarted)
            searchReporter->rootMoveStarted(move, i + 1, depth);
        c.pieceToAtHeight[1] = pieceTo(move);
        makeTreeMove(c, move);
        c.moveAtHeight[1] = move;
        int v;
        if (i == first) {
            v = -search(c, depth - 1, -beta, -alpha, 1, false);
        } else {
            v = -search(c, depth - 1, -alpha - 1, -alpha, 1, true);
            if (v > alpha && !searchStopped) v = -search(c, depth - 1, -beta, -alpha, 1, false);
        }
        unmakeMove();
        c.rootMoves[i].nodes += (unsigned)c.meter.nodes - mark;
        if (searchStopped) return best;
        if (i == first || v > alpha) {
            best = v;
            updatePv(c, 0, move);
            promoteRootMove(c, i, first);
            if (first == 0) keepLine(c);
            if (v <= alpha || v >= beta) return v;
            alpha = v;
        }
    }
    return best;
}

// Orders the moves after the best one by the size of their trees.
void sortRootMoves(StrongContext &c) {
    for (int i = 2; i < c.rootCount; i++) {
        RootMove m = c.rootMoves[i];
        int j = i;
        while (j > 1 && c.rootMoves[j - 1].nodes < m.nodes) {
            c.rootMoves[j] = c.rootMoves[j - 1];
            j--;
        }
        c.rootMoves[j] = m;
    }
    for (int i = 0; i < c.rootCount; i++) c.rootMoves[i].nodes = 0;
}

// --- the helper threads ---------------------------------------------------
//
// With strongThreads above 1 the main search has helpers: threads that
// search the same root on their own copy of the board, each with its own
// context, filling the shared table for one another. They leave reports,
// the clock and the input to the main search, which ends them when it ends
// (they stop with it on searchStopped) and plays its own move. A helper
// passes over some depths, by its index, so that the helpers spread over
// the next iterations instead of repeating the main search's.

int strongThreadCount = 1;
struct alignas(64) Helper {
    StrongContext *context;
    std::atomic<unsigned> nodes; // the helper's count, published every CHECK_INTERVAL nodes
    std::thread thread;
};
Helper Helpers[MAX_STRONG_THREADS];
int helperCount; // the helpers of the running (or the last) search
bool helpersRunning;
BoardCopy RootBoard;
// The helper's meter and slot, for its poll hook.
thread_local Helper *ownHelper;

void publishNodes() {
    ownHelper->nodes.store((unsigned)ownHelper->context->meter.nodes, std::memory_order_relaxed);
}

// Helper i (from 1) passes over the depths d for which (d + phase) / size
// is odd: with sizes 1 to 4 and every phase of each, the helpers' next
// iterations differ from one another and from the main search's.
constexpr int SKIP_CYCLE = 20;
constexpr int SkipSize[SKIP_CYCLE] = {1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
constexpr int SkipPhase[SKIP_CYCLE] = {0, 1, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 6, 7};
bool helperPasses(int index, int depth) {
    int slot = (index - 1) % SKIP_CYCLE;
    return (depth + SkipPhase[slot]) / SkipSize[slot] % 2 != 0;
}

void collectRootMoves(StrongContext &c);
void sortRootMoves(StrongContext &c);
int aspirate(StrongContext &c, int depth, int previous);

// A helper takes the main search's depth and root moves, and neither its
// clock nor its node limit nor its further lines: it ends when the main
// search stops it.
void runHelper(int index, SearchLimits limits) {
    Helper &h = Helpers[index];
    ownHelper = &h;
    StrongContext &c = *h.context;
    loadBoard(RootBoard);
    limits.budget = UNLIMITED_BUDGET;
    limits.hardDeadline = 0;
    limits.nodeLimit = 0;
    limits.poll = publishNodes;
    limits.multiPv = 1;
    int maxDepth = limits.depth;
    startMeter(c.meter, limits);
    c.bestLineLength = 0;
    collectRootMoves(c);
    c.moveAtHeight[0] = -1;
    c.pieceToAtHeight[0] = 0;
    c.evalAtHeight[0] = NO_EVAL;
    int completedScore = 0;
    for (int depth = 1; depth <= maxDepth && depth < MAX_HEIGHT && c.rootCount; depth++) {
        if (helperPasses(index, depth)) continue;
        int score = aspirate(c, depth, completedScore);
        if (searchStopped) break;
        completedScore = score;
        sortRootMoves(c);
    }
    publishNodes();
}

void stopHelpers();

// Starts the helpers on the position on the board (the main search's root,
// set up). A program that exits during a search (quit) ends them first:
// a thread still running when the program's objects are destroyed would
// abort it.
void startHelpers(const SearchLimits &limits) {
    static bool endedAtExit;
    if (!endedAtExit) atexit(stopHelpers);
    endedAtExit = true;
    saveBoard(RootBoard);
    for (int i = 1; i < strongThreadCount; i++) {
        Helper &h = Helpers[i];
        if (!h.context) {
            h.context = new StrongContext;
            clearOrdering(*h.context);
        }
        h.nodes.store(0, std::memory_order_relaxed);
        h.thread = std::thread(runHelper, i, limits);
    }
    helperCount = strongThreadCount - 1;
    helpersRunning = helperCount > 0;
}

// Ends the helpers: searchStopped stops them, and is put back as it was.
void stopHelpers() {
    if (!helpersRunning) return;
    int stopped = searchStopped;
    searchStopped = 1;
    for (int i = 1; i <= helperCount; i++) Helpers[i].thread.join();
    helpersRunning = false;
    searchStopped = stopped;
}

// The nodes of the main search and of its helpers.
int allNodes(const StrongContext &c) {
    unsigned total = (unsigned)c.meter.nodes;
    for (int i = 1; i <= helperCount; i++) total += Helpers[i].nodes.load(std::memory_order_relaxed);
    return (int)total;
}

SearchReport reportOf(StrongContext &c, int depth, int score, long long start) {
    SearchReport r = makeReport(depth, reportedScore(score), millisSince(start), allNodes(c), c.bestLine,
                                c.bestLineLength);
    r.selDepth = c.selDepth;
    r.hashFull = strongTableFill();
    return r;
}

int aspirateFrom(StrongContext &c, int depth, int previous, int first);

// The number of best lines the search looks for.
int linesWanted(const StrongContext &c) {
    int k = c.meter.limits.multiPv;
    if (k > c.rootCount) k = c.rootCount;
    if (k > MAX_MULTI_PV) k = MAX_MULTI_PV;
    return k < 1 ? 1 : k;
}

// The lines after the first (MultiPV): each is the best of the moves not in
// a better line, searched around its score of the iteration before. The
// first line (bestLine) is left as it is. Stops when the search is stopped.
void searchFurtherLines(StrongContext &c, int depth, bool firstIteration) {
    int wanted = linesWanted(c);
    for (int k = 1; k < wanted && !searchStopped; k++) {
        int previous = firstIteration ? 0 : c.multiScore[k];
        int v = aspirateFrom(c, depth, previous, k);
        if (searchStopped) return;
        c.multiScore[k] = v;
        c.multiLineLength[k] = c.lineLength[0];
        for (int i = 0; i < c.lineLength[0]; i++) c.multiLines[k][i] = c.lines[0][i];
    }
}

// Reports the lines after the first, in their order.
void reportFurtherLines(StrongContext &c, int depth, long long start) {
    for (int k = 1; k < linesWanted(c); k++) {
        SearchReport r = reportOf(c, depth, c.multiScore[k], start);
        r.line = c.multiLines[k];
        r.lineLength = c.multiLineLength[k];
        r.multiPv = k + 1;
        reportIteration(r);
    }
}

constexpr int ASPIRATION_DEPTH = 4;
constexpr int ASPIRATION_WINDOW = 25;

// One iteration with an aspiration window around the last score, widened
// on the side it fails until the score falls inside.
int aspirateFrom(StrongContext &c, int depth, int previous, int first) {
    int delta = ASPIRATION_WINDOW;
    int alpha = -WINDOW_LIMIT, beta = WINDOW_LIMIT;
    if (depth >= ASPIRATION_DEPTH && !isMateScore(previous)) {
        alpha = previous - delta;
        beta = previous + delta;
    }
    for (;;) {
        int v = searchRoot(c, depth, alpha, beta, first);
        if (searchStopped) return v;
        if (v <= alpha && alpha > -WINDOW_LIMIT) {
            beta = (alpha + beta) / 2;
            alpha = v - delta < -WINDOW_LIMIT ? -WINDOW_LIMIT : v - delta;
        } else if (v >= beta && beta < WINDOW_LIMIT) {
            beta = v + delta > WINDOW_LIMIT ? WINDOW_LIMIT : v + delta;
        } else {
            return v;
        }
        delta += delta;
        if (delta > 1000) delta = WINDOW_LIMIT;
    }
}

int aspirate(StrongContext &c, int depth, int previous) { return aspirateFrom(c, depth, previous, 0); }

// The time of the next iteration, judged from the last one's: about twice
// it. An iteration is not begun when it cannot end inside the budget.
bool nextIterationFits(const StrongContext &c, long long elapsed, long long lastIteration) {
    if (c.meter.limits.budget >= UNLIMITED_BUDGET) return true;
    return elapsed + 2 * lastIteration < c.meter.limits.budget;
}

// Iterative deepening from the root, in the context.
int searchFromRoot(StrongContext &c, const SearchLimits &limits) {
    static bool reductionsFilled;
    if (!reductionsFilled) fillReductions();
    reductionsFilled = true;
    helperCount = 0;
    c.bestLineLength = 0;
    c.quiescenceLimit = QUIESCENCE_NODE_LIMIT;
    // With helpers the main thread has less of the machine to itself: it
    // reads the input and the clock four times as often, so that a stop
    // or isready is answered as soon.
    c.meter.interval = strongThreadCount > 1 ? CHECK_INTERVAL / 4 : 0;
    prepareNetwork();
    long long start = setUpRoot(c.meter, limits);
    KeyHistory[ply] = positionKey();
    if (limits.depth <= 0 || !roomToSearch()) return 0;
    collectRootMoves(c);
    if (c.rootCount == 0) return 0;
    // Without an evaluation in the driver's draw offer, the search offers a
    // draw once the game has gone long without a capture or a pawn move (at
    // most once a move).
    offerDrawWhenDue();
    c.moveAtHeight[0] = -1;
    c.pieceToAtHeight[0] = 0;
    c.evalAtHeight[0] = NO_EVAL;
    if (c.rootCount > 1) startHelpers(limits);
    int score = 0, completedScore = 0;
    long long iterationStart = start;
    for (int depth = 1; depth <= limits.depth && depth < MAX_HEIGHT; depth++) {
        c.selDepth = 0;
        score = aspirate(c, depth, completedScore);
        if (!searchStopped) searchFurtherLines(c, depth, depth == 1);
        if (searchStopped) {
            stopHelpers();
            searchEnd = END_STOPPED;
            // The first root move is the last iteration's best or one this
            // iteration has proved better.
            if (c.bestLineLength == 0) c.bestLine[c.bestLineLength++] = c.rootMoves[0].move;
            lastScore = reportedScore(completedScore);
            return reportDone(reportOf(c, depth, completedScore, start)) ? 0 : c.rootMoves[0].move;
        }
        completedScore = score;
        lastScore = reportedScore(score);
        if (c.rootCount < 2) {
            searchEnd = END_ONE_MOVE; // (no helpers were started)
            return c.rootMoves[0].move;
        }
        rootScore = reportedScore(score);
        long long now = wallClockMillis();
        SearchReport r = reportOf(c, depth, score, start);
        if (!nextIterationFits(c, now - start, now - iterationStart) && depth < limits.depth) {
            stopHelpers();
            r.nodes = allNodes(c);
            searchEnd = END_BUDGET;
            reportFurtherLines(c, depth, start);
            return reportDone(r) ? 0 : c.rootMoves[0].move;
        }
        reportIteration(r);
        reportFurtherLines(c, depth, start);
        searchEnd = END_DEPTH;
        iterationStart = now;
        sortRootMoves(c);
    }
    stopHelpers();
    return c.rootMoves[0].move;
}

} // namespace

void clearStrongTables() {
    clearStrongTable();
    clearOrdering(mainContext);
    for (Helper &h : Helpers)
        if (h.context) clearOrdering(*h.context);
}

void setStrongThreads(int count) {
    strongThreadCount = count < 1 ? 1 : count > MAX_STRONG_THREADS ? MAX_STRONG_THREADS : count;
}
int strongThreads() { return strongThreadCount; }

void prepareStrongTables() {
    if (strongTableMarked())
        ageStrongTables();
    else
        clearStrongTables();
}

void ageStrongTables() {
    ageStrongTable();
    ageOrdering(mainContext);
    for (Helper &h : Helpers)
        if (h.context) ageOrdering(*h.context);
}

// The driver and the classic search read the attack records of the root,
// which the tree leaves alone but for the classic evaluation's rebuilds:
// they are made for the root again at every exit.
int strongRootSearch(const SearchLimits &limits) {
    int move = searchFromRoot(mainContext, limits);
    nodeCount = allNodes(mainContext);
    computeAttacks();
    return move;
}

int strongQuiescence() {
    StrongContext &c = mainContext;
    setUpRoot(c.meter, depthAndBudget(1, UNLIMITED_BUDGET));
    keyAtPly(c) = fullKey();
    c.quiescenceLimit = QUIESCENCE_NODE_LIMIT;
    c.selDepth = 0;
    c.moveAtHeight[0] = -1;
    c.pieceToAtHeight[0] = 0;
    c.evalAtHeight[0] = NO_EVAL;
    PieceSets pieces;
    readPieceSets(pieces);
    int score = quiesce(c, -WINDOW_LIMIT, WINDOW_LIMIT, 0, pieces, checkersIn(pieces));
    computeAttacks();
    return score;
}
