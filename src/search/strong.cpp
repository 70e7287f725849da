// The strong search: principal-variation search with a lasting table,
// null-move pruning, late-move reductions, futility pruning near the
// leaves, check extension and mate-distance pruning; move ordering by the
// table move, capture exchanges, killers and history; a quiescence search
// that drops losing captures and answers checks; iterative deepening with
// aspiration windows and a clock read inside the tree. It plays on the same
// board, generator and evaluation as the classic search and reports through
// the same reporter.
#include <climits>
#include <cmath>
#include <cstring>

#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"
#include "eval/eval.h"
#include "search/search.h"
#include "search/tree.h"

namespace {

// --- scores ---------------------------------------------------------------

// Inside the tree a mate in h plies from the root scores MATE_SCORE - h, so
// the table and mate-distance pruning can work in plies; reports turn it into
// the classic scale, which counts the mating side's moves (see reported).
constexpr int WINDOW_LIMIT = 31000;
constexpr int MAX_HEIGHT = 100;
static_assert(MAX_HEIGHT < PV_PLIES);
constexpr int MATE_BOUND = MATE_SCORE - 2 * MAX_HEIGHT;
inline bool isMateScore(int score) { return score >= MATE_BOUND || score <= -MATE_BOUND; }

int reported(int score) {
    if (score >= MATE_BOUND) return MATE_SCORE + 1 - (MATE_SCORE - score + 1) / 2;
    if (score <= -MATE_BOUND) return -(MATE_SCORE + 1 - (MATE_SCORE + score) / 2);
    return score;
}

// --- the table ------------------------------------------------------------

// An entry keeps a position's 64-bit key in two halves: the low half picks
// the bucket, the high half is the lock. Scores of mates are stored as
// distances from the entry's own node.
struct StrongEntry {
    uint32_t lock;
    uint16_t move;
    int16_t score;
    int16_t eval;
    uint8_t depth;
    uint8_t ageBound; // the search's age in the upper six bits, the bound in the lower two
};
static_assert(sizeof(StrongEntry) == 12);
enum Bound { NO_BOUND = 0, UPPER = 1, LOWER = 2, EXACT = 3 };
constexpr int BUCKET_SIZE = 4;
constexpr uint32_t BUCKET_COUNT = ARENA_BYTES / (sizeof(StrongEntry) * BUCKET_SIZE);
StrongEntry *const StrongTable = reinterpret_cast<StrongEntry *>(Arena);
int tableAge;

// The position's key for the table: every piece on its square, the castling
// rights, the en-passant square and the side to move (the board's own key
// leaves out the rights and the en-passant square).
constexpr uint64_t splitMix(uint64_t &state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}
struct KeyTables {
    uint64_t piece[16][64];
    uint64_t castle[16];
    uint64_t enPassant[64];
    uint64_t blackToMove;
};
constexpr KeyTables buildKeys() {
    KeyTables k{};
    uint64_t state = 0x5A524E;
    for (int p = 1; p <= BPAWN; p++)
        for (int s = 0; s < 64; s++) k.piece[p][s] = splitMix(state);
    for (uint64_t &c : k.castle) c = splitMix(state);
    for (uint64_t &e : k.enPassant) e = splitMix(state);
    k.castle[0] = 0;
    k.enPassant[0] = 0;
    k.blackToMove = splitMix(state);
    return k;
}
constexpr KeyTables Keys = buildKeys();

uint64_t tableKey() {
    uint64_t key = Keys.castle[Board[CASTLE_RIGHTS] & 15] ^ Keys.enPassant[Board[EP_SQUARE] & 63];
    if (ply & 1) key ^= Keys.blackToMove;
    for (uint64_t occupied = occupiedSquares(); occupied; occupied &= occupied - 1) {
        int s = __builtin_ctzll(occupied);
        key ^= Keys.piece[Board[s] & 15][s];
    }
    return key;
}

// The first bucket holds no positions: its first entry marks the arena as
// holding this table. The book's records and the classic search's clearing,
// whichever comes after the strong search, erase the mark.
StrongEntry *bucketOf(uint64_t key) {
    return StrongTable + (1 + ((uint64_t)(uint32_t)key * (BUCKET_COUNT - 1) >> 32)) * BUCKET_SIZE;
}
constexpr uint32_t TABLE_MARK = 0x5A41524E;
constexpr uint16_t TABLE_MARK_MOVE = 0x5454;
static_assert(sizeof(StrongEntry) * BUCKET_SIZE == STRONG_BUCKET_BYTES);
bool tableMarked() { return StrongTable[0].lock == TABLE_MARK && StrongTable[0].move == TABLE_MARK_MOVE; }

// The table key of each ply's position, kept when the move that led to it
// is made: the node's bucket is then loaded from memory while the move's
// legality is tested, instead of when the node first looks at it.
uint64_t TableKeyAt[KEY_HISTORY_SIZE];

inline uint64_t &tableKeyAt() { return TableKeyAt[ply & (KEY_HISTORY_SIZE - 1)]; }

uint64_t nodeTableKey() {
    uint64_t key = tableKeyAt();
    assert(key == tableKey());
    return key;
}

// What one board byte adds to the key: the piece on a square (nothing for
// an empty one), the castling rights, the en-passant square; the other
// bytes are not in it.
inline uint64_t byteKey(int index, int value) {
    if (index < 64) return Keys.piece[value & 15][index];
    if (index == CASTLE_RIGHTS) return Keys.castle[value & 15];
    if (index == EP_SQUARE) return Keys.enPassant[value & 63];
    return 0;
}

// The key of the position the last move or pass led to, from the key
// before it: the undo frame, read from its last change back, takes each
// byte it names from the value after that change to the one before it (a
// byte may change twice in one move), and the side to move changed.
uint64_t keyAfterMove(uint64_t key) {
    uint8_t after[BOARD_BYTES];
    memcpy(after, Board, sizeof after);
    for (int q = undoTop; UndoLog[q - 1] != UNDO_MARKER; q -= 2) {
        int index = UndoLog[q - 1], before = UndoLog[q - 2];
        key ^= byteKey(index, before) ^ byteKey(index, after[index]);
        after[index] = (uint8_t)before;
    }
    return key ^ Keys.blackToMove;
}

// makeLegalMove, keeping the new position's table key and loading its bucket.
bool makeTreeMove(int move) {
    uint64_t before = tableKeyAt();
    makeMove(move);
    uint64_t key = tableKeyAt() = keyAfterMove(before);
    __builtin_prefetch(bucketOf(key));
    return standsLegal();
}

StrongEntry *probe(uint64_t key) {
    StrongEntry *bucket = bucketOf(key);
    uint32_t lock = (uint32_t)(key >> 32);
    for (int i = 0; i < BUCKET_SIZE; i++)
        if (bucket[i].lock == lock && (bucket[i].ageBound & 3)) return &bucket[i];
    return nullptr;
}

int toTable(int score, int height) {
    return score >= MATE_BOUND ? score + height : score <= -MATE_BOUND ? score - height : score;
}
int fromTable(int score, int height) {
    return score >= MATE_BOUND ? score - height : score <= -MATE_BOUND ? score + height : score;
}

// The entry's score, seen from a node at height, when its bound settles the
// window; otherwise NO_CUT.
constexpr int NO_CUT = INT_MIN;
int tableCut(const StrongEntry &e, int alpha, int beta, int height) {
    int score = fromTable(e.score, height), bound = e.ageBound & 3;
    bool settles = bound == EXACT || (bound == LOWER && score >= beta) || (bound == UPPER && score <= alpha);
    return settles ? score : NO_CUT;
}

// The static evaluation of the position: the entry's when this search
// stored it (an older one was made with another root's piece-square
// tables), else a new one.
int staticEvaluation(const StrongEntry *e, uint32_t key) {
    return e && (e->ageBound >> 2) == tableAge ? e->eval : strongEvaluate(key);
}

// Depth-preferred replacement with aging: the entry of the same position,
// else the one whose depth, less eight plies for every search it has not
// been touched in, is lowest.
void store(uint64_t key, int move, int score, int eval, int depth, int bound, int height) {
    StrongEntry *bucket = bucketOf(key);
    uint32_t lock = (uint32_t)(key >> 32);
    StrongEntry *target = bucket;
    int lowest = INT_MAX;
    for (int i = 0; i < BUCKET_SIZE; i++) {
        StrongEntry &e = bucket[i];
        if (e.lock == lock && (e.ageBound & 3)) {
            target = &e;
            break;
        }
        int worth = (e.ageBound & 3) ? e.depth - 8 * ((tableAge - (e.ageBound >> 2)) & 63) : INT_MIN;
        if (worth < lowest) {
            lowest = worth;
            target = &e;
        }
    }
    if (target->lock == lock && move == 0) move = target->move;
    target->lock = lock;
    target->move = (uint16_t)move;
    target->score = (int16_t)toTable(score, height);
    target->eval = (int16_t)eval;
    target->depth = (uint8_t)(depth < 0 ? 0 : depth > 255 ? 255 : depth);
    target->ageBound = (uint8_t)(tableAge << 2 | bound);
}

// --- ordering -------------------------------------------------------------

// Butterfly history by side and from-to squares, killers by height, and the
// reply that refuted each from-to move last.
constexpr int HISTORY_LIMIT = 16384;
int16_t History[2][4096];
uint16_t Killers[MAX_HEIGHT + 1][2];
uint16_t CounterMove[4096];

// The ordering score of each entry of the move stack, by index.
int MoveScore[MOVE_STACK_SIZE];

constexpr int OrderValue[13] = {0, 0, 900, 500, 330, 320, 100, 0, 900, 500, 330, 320, 100};
constexpr int TABLE_MOVE_ORDER = 1 << 30;
constexpr int GOOD_CAPTURE_ORDER = 1 << 28;
constexpr int KILLER_ORDER = 1 << 27;
constexpr int COUNTER_ORDER = KILLER_ORDER - 2;
constexpr int BAD_CAPTURE_ORDER = -(1 << 28);
constexpr int UNDERPROMOTION_ORDER = -(1 << 29);

inline int sideToMove() { return ply & 1; }
inline bool isPawn(int piece) { return piece == WPAWN || piece == BPAWN; }
inline bool isEnPassant(int move) {
    return (move & SPECIAL_FLAG) && isPawn(Board[moveFrom(move)]) &&
           ((moveFrom(move) & 7) == 3 || (moveFrom(move) & 7) == 4);
}
inline bool isPromotion(int move) {
    return (move & SPECIAL_FLAG) && isPawn(Board[moveFrom(move)]) &&
           ((moveTo(move) & 7) == 0 || (moveTo(move) & 7) == 7);
}
inline bool isCapture(int move) { return Board[moveTo(move)] != EMPTY || isEnPassant(move); }
inline int victimValue(int move) { return isEnPassant(move) ? 100 : OrderValue[Board[moveTo(move)] & 15]; }

// Captures score by the value taken, then by the capturer (cheapest first),
// and twice that, so that the lowest bit can mark a capture whose exchange is
// in doubt: one that takes a cheaper piece on a square the other side
// attacks (the attack records are the node's own while its moves are
// scored). Its exchange is judged only when it comes up (see pickGoodMove),
// since most nodes are cut off before.
inline int captureScore(int move) {
    int victim = victimValue(move), capturer = OrderValue[Board[moveFrom(move)]];
    bool doubt = victim < capturer && enemyInfo->attacks[moveTo(move)];
    return GOOD_CAPTURE_ORDER + 2 * (victim * 8 - capturer / 100) + doubt;
}
inline int promotionScore(int move) {
    return promotionIndex(move) == 0 ? GOOD_CAPTURE_ORDER + 16 * (800 + victimValue(move))
                                     : UNDERPROMOTION_ORDER;
}
inline bool inDoubt(int score) {
    return score >= GOOD_CAPTURE_ORDER && score < TABLE_MOVE_ORDER && (score & 1);
}

void scoreMoves(int base, int top, int tableMove, int height, int previous) {
    const int16_t *history = History[sideToMove()];
    int counter = previous ? CounterMove[previous & 0xFFF] : 0;
    for (int i = base; i < top; i++) {
        int move = MoveStack[i].move & 0xFFFF;
        int score;
        if (move == tableMove) {
            score = TABLE_MOVE_ORDER;
        } else if (isPromotion(move)) {
            score = promotionScore(move);
        } else if (isCapture(move)) {
            score = captureScore(move);
        } else if (move == Killers[height][0]) {
            score = KILLER_ORDER;
        } else if (move == Killers[height][1]) {
            score = KILLER_ORDER - 1;
        } else if (move == counter) {
            score = COUNTER_ORDER;
        } else {
            score = history[move & 0xFFF];
        }
        MoveScore[i] = score;
    }
}

// Brings the best-scored entry of [i, top) to i and returns its move.
int pickMove(int i, int top) {
    int best = i;
    for (int j = i + 1; j < top; j++)
        if (MoveScore[j] > MoveScore[best]) best = j;
    MoveEntry entry = MoveStack[best];
    int score = MoveScore[best];
    MoveStack[best] = MoveStack[i];
    MoveScore[best] = MoveScore[i];
    MoveStack[i] = entry;
    MoveScore[i] = score;
    return entry.move & 0xFFFF;
}

// The same, with the exchange of a capture in doubt judged when it comes
// up: a losing one drops among the bad captures (or out of the frame when
// dropLosing is set) and the next best is taken. Returns 0 when nothing is
// left.
int pickGoodMove(int i, int &top, bool dropLosing) {
    while (i < top) {
        int move = pickMove(i, top);
        int score = MoveScore[i];
        if (!inDoubt(score)) return move;
        if (staticExchange(move) >= 0) {
            MoveScore[i] = score - 1;
            return move;
        }
        if (dropLosing) {
            top--;
            MoveStack[i] = MoveStack[top];
            MoveScore[i] = MoveScore[top];
        } else {
            MoveScore[i] = BAD_CAPTURE_ORDER + (score - GOOD_CAPTURE_ORDER) / 2;
        }
    }
    return 0;
}

// History with gravity: an entry moves towards the limit by the bonus, the
// faster the further it is from it.
void nudgeHistory(int move, int bonus) {
    int16_t &h = History[sideToMove()][move & 0xFFF];
    int value = h + bonus - h * (bonus < 0 ? -bonus : bonus) / HISTORY_LIMIT;
    h = (int16_t)(value > HISTORY_LIMIT ? HISTORY_LIMIT : value < -HISTORY_LIMIT ? -HISTORY_LIMIT : value);
}

void rewardQuiet(int move, int depth, int height, int previous, const int *tried, int triedCount) {
    int bonus = depth * depth > 1200 ? 1200 : depth * depth;
    nudgeHistory(move, bonus);
    for (int i = 0; i < triedCount; i++)
        if (tried[i] != move) nudgeHistory(tried[i], -bonus);
    if (Killers[height][0] != move) {
        Killers[height][1] = Killers[height][0];
        Killers[height][0] = (uint16_t)move;
    }
    if (previous) CounterMove[previous & 0xFFF] = (uint16_t)move;
}

// --- the tree -------------------------------------------------------------
//
// Every node starts with the attack records of its own position: the move
// that led to it was made with makeTreeMove, and a second search of the
// same child (a re-search) first rebuilds them, since the children of the
// first one have left their own.

// The move that led to each height (0 for a null move).
int MoveAtHeight[MAX_HEIGHT + 1];

// The node's line (the search's shared lines, by height) becomes move and
// the line of the child it led to.
void updatePv(int height, int move) {
    int n = pvLength[height + 1];
    pvLines[height][0] = (int16_t)move;
    if (n) memcpy(&pvLines[height][1], pvLines[height + 1], n * sizeof pvLines[0][0]);
    pvLength[height] = 1 + n;
}

// The ply of the last capture, pawn move or pass: the board keeps only its
// low eight bits, and a longer stretch without one has ended the game by the
// fifty-move rule long before.
inline int irreversiblePly() { return ply - ((ply - Board[IRREVERSIBLE_PLY]) & 255); }

// A draw by repetition (any earlier occurrence since the last irreversible
// move counts inside the tree) or by the fifty-move rule.
bool drawnByRule(uint32_t key) {
    int since = irreversiblePly();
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
constexpr int LateMoveCount[4] = {0, 6, 10, 16};
constexpr int REVERSE_FUTILITY_DEPTH = 6;
constexpr int REVERSE_FUTILITY_MARGIN = 90;

int quiesce(int alpha, int beta, int height) {
    countNode();
    if (searchStopped) return 0;
    pvLength[height] = 0;
    uint32_t key = positionKey();
    KeyHistory[ply] = key;
    bool inCheck = sideToMoveInCheck();
    if (height >= MAX_HEIGHT || !roomToSearch()) return strongEvaluate(key);
    // The table cuts here too, outside principal lines, and keeps the
    // evaluation.
    uint64_t fullKey = nodeTableKey();
    StrongEntry *entry = probe(fullKey);
    if (entry && beta - alpha == 1) {
        int cut = tableCut(*entry, alpha, beta, height);
        if (cut != NO_CUT) return cut;
    }
    int alpha0 = alpha, best = -WINDOW_LIMIT, staticEval = -WINDOW_LIMIT;
    if (!inCheck) {
        best = staticEval = staticEvaluation(entry, key);
        if (best >= beta) {
            if (!entry) store(fullKey, 0, best, staticEval, 0, LOWER, height);
            return best;
        }
        if (best > alpha) alpha = best;
    }
    int base = moveTop;
    generateMoves(inCheck ? 0 : CAPTURE_BASE);
    int top = moveTop;
    // Out of check every move is tried; otherwise only the captures that do
    // not lose material and the promotions to a queen (the generator gives
    // captures and promotions only), and the frame keeps no other move.
    for (int i = base; i < top;) {
        int move = MoveStack[i].move & 0xFFFF;
        int score = isPromotion(move) ? promotionScore(move)
                    : isCapture(move) ? captureScore(move)
                                      : History[sideToMove()][move & 0xFFF];
        if (!inCheck && score < GOOD_CAPTURE_ORDER) {
            MoveStack[i] = MoveStack[--top];
            continue;
        }
        MoveScore[i++] = score;
    }
    moveTop = top;
    int legal = 0, bestMove = 0;
    for (int i = base, move; (move = pickGoodMove(i, top, !inCheck)); i++) {
        if (!makeTreeMove(move)) continue;
        legal++;
        MoveAtHeight[height + 1] = move;
        int v = -quiesce(-beta, -alpha, height + 1);
        unmakeMove();
        if (searchStopped) break;
        if (v <= best) continue;
        best = v;
        if (v > alpha) {
            alpha = v;
            bestMove = move;
            updatePv(height, move);
            if (v >= beta) break;
        }
    }
    moveTop = base;
    if (searchStopped) return 0;
    if (inCheck && !legal) best = -(MATE_SCORE - height);
    int bound = best >= beta ? LOWER : best > alpha0 ? EXACT : UPPER;
    if (!entry || entry->depth == 0) store(fullKey, bestMove, best, staticEval, 0, bound, height);
    return best;
}

int search(int depth, int alpha, int beta, int height, bool cutNode) {
    bool pvNode = beta - alpha > 1;
    bool inCheck = sideToMoveInCheck();
    if (inCheck) depth++;
    if (depth <= 0) return quiesce(alpha, beta, height);
    countNode();
    if (searchStopped) return 0;
    pvLength[height] = 0;
    uint32_t key = positionKey();
    KeyHistory[ply] = key;
    if (drawnByRule(key)) return 0;
    if (height >= MAX_HEIGHT || !roomToSearch()) return strongEvaluate(key);

    // Mate-distance pruning: no line from here can beat a mate already
    // found nearer the root.
    if (alpha < -(MATE_SCORE - height)) alpha = -(MATE_SCORE - height);
    if (beta > MATE_SCORE - height - 1) beta = MATE_SCORE - height - 1;
    if (alpha >= beta) return alpha;

    uint64_t fullKey = nodeTableKey();
    StrongEntry *entry = probe(fullKey);
    int tableMove = 0;
    if (entry) {
        tableMove = entry->move;
        int cut = !pvNode && entry->depth >= depth ? tableCut(*entry, alpha, beta, height) : NO_CUT;
        if (cut != NO_CUT) return cut;
    }

    // Without a table move the node's ordering is poor: a shallower search
    // costs less and fills the table for the next iteration.
    if (!tableMove && depth >= 4 && (pvNode || cutNode)) depth--;

    int staticEval = inCheck ? -WINDOW_LIMIT : staticEvaluation(entry, key);
    if (!pvNode && !inCheck) {
        // Reverse futility: far enough above beta that a few plies cannot
        // bring the score back.
        if (depth <= REVERSE_FUTILITY_DEPTH && staticEval - REVERSE_FUTILITY_MARGIN * depth >= beta &&
            !isMateScore(beta))
            return staticEval;
        // Null move: if passing still holds beta, a real move will too.
        if (depth >= 2 && staticEval >= beta && MoveAtHeight[height] != 0 && !isMateScore(beta) &&
            hasPieces()) {
            int reduction = 3 + depth / 4 + ((staticEval - beta) / 200 > 3 ? 3 : (staticEval - beta) / 200);
            uint64_t before = tableKeyAt();
            makeNullMove();
            tableKeyAt() = keyAfterMove(before);
            computeAttacks();
            MoveAtHeight[height + 1] = 0;
            int v = -search(depth - 1 - reduction, -beta, -beta + 1, height + 1, !cutNode);
            unmakeMove();
            computeAttacks();
            if (searchStopped) return 0;
            if (v >= beta) return isMateScore(v) ? beta : v;
        }
    }

    int base = moveTop;
    generateMoves(0);
    int top = moveTop;
    int previous = MoveAtHeight[height];
    scoreMoves(base, top, tableMove, height, previous);

    int best = -WINDOW_LIMIT, bestMove = 0, legal = 0, quietCount = 0;
    int tried[64];
    int triedCount = 0;
    bool futile = !pvNode && !inCheck && depth <= 3 && staticEval + FutilityMargin[depth] <= alpha;
    int enemyKing = enemyInfo->kingSquare & 63;
    for (int i = base, move; (move = pickGoodMove(i, top, false)); i++) {
        bool quiet = !isCapture(move) && !isPromotion(move);
        if (quiet) quietCount++;
        // Quiet moves that cannot change the score enough near the leaves,
        // and late quiet moves there, are dropped before they are made.
        if (quiet && !inCheck && legal > 0 && !isMateScore(best) &&
            (futile || (!pvNode && depth <= 3 && quietCount > LateMoveCount[depth])) &&
            !givesCheck(move, enemyKing))
            continue;
        if (!makeTreeMove(move)) continue;
        legal++;
        bool givesCheck = sideToMoveInCheck();
        MoveAtHeight[height + 1] = move;
        int newDepth = depth - 1, v;
        if (legal == 1) {
            v = -search(newDepth, -beta, -alpha, height + 1, !pvNode && !cutNode);
        } else {
            int reduction = 0;
            if (depth >= 3 && quiet && !givesCheck && !inCheck) {
                reduction = Reduction[depth < 64 ? depth : 63][legal < 64 ? legal : 63];
                if (pvNode) reduction--;
                if (cutNode) reduction++;
                if (MoveScore[i] >= COUNTER_ORDER) reduction--;
                if (reduction > newDepth - 1) reduction = newDepth - 1;
                if (reduction < 0) reduction = 0;
            }
            v = -search(newDepth - reduction, -alpha - 1, -alpha, height + 1, true);
            if (v > alpha && reduction > 0 && !searchStopped) {
                computeAttacks();
                v = -search(newDepth, -alpha - 1, -alpha, height + 1, !cutNode);
            }
            if (v > alpha && v < beta && !searchStopped) {
                computeAttacks();
                v = -search(newDepth, -beta, -alpha, height + 1, false);
            }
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
                if (pvNode) updatePv(height, move);
                if (v >= beta) {
                    if (quiet) rewardQuiet(move, depth, height, previous, tried, triedCount);
                    break;
                }
            }
        }
        if (quiet && triedCount < 64) tried[triedCount++] = move;
    }
    moveTop = base;
    if (!legal) return inCheck ? -(MATE_SCORE - height) : 0;
    // Every move was pruned as hopeless but one: the node is worth no more
    // than alpha.
    if (best == -WINDOW_LIMIT) best = alpha;
    int bound = best >= beta ? LOWER : bestMove ? EXACT : UPPER;
    store(fullKey, bestMove, best, staticEval, depth, bound, height);
    return best;
}

// --- the root -------------------------------------------------------------

struct RootMove {
    int move;
    unsigned nodes;
};
constexpr int ROOT_CAPACITY = 256;
RootMove RootMoves[ROOT_CAPACITY];
int rootCount;

// The line of the best root move so far, root move first.
int BestLine[PV_PLIES];
int bestLineLength;

void keepLine() {
    bestLineLength = pvLength[0];
    for (int i = 0; i < bestLineLength; i++) BestLine[i] = pvLines[0][i];
}

// The legal root moves, ordered as an interior node orders its moves.
void collectRootMoves() {
    rootCount = 0;
    int base = moveTop;
    generateMoves(0);
    int top = moveTop;
    uint64_t key = tableKeyAt() = tableKey();
    StrongEntry *entry = probe(key);
    scoreMoves(base, top, entry ? entry->move : 0, 0, 0);
    for (int i = base; i < top; i++) {
        int move = pickMove(i, top);
        if (triesLegal(move) && rootCount < ROOT_CAPACITY) RootMoves[rootCount++] = {move, 0};
    }
    moveTop = base;
    computeAttacks();
}

// Moves the root move at index to the front, keeping the order of the rest.
void promoteRootMove(int index) {
    RootMove chosen = RootMoves[index];
    for (int j = index; j > 0; j--) RootMoves[j] = RootMoves[j - 1];
    RootMoves[0] = chosen;
}

// One pass over the root moves with the window; returns the best score (a
// bound when it falls outside the window). The best move comes first.
int searchRoot(int depth, int alpha, int beta) {
    int best = -WINDOW_LIMIT;
    pvLength[0] = 0;
    for (int i = 0; i < rootCount; i++) {
        int move = RootMoves[i].move;
        unsigned mark = (unsigned)nodeCount;
        makeTreeMove(move);
        MoveAtHeight[1] = move;
        int v;
        if (i == 0) {
            v = -search(depth - 1, -beta, -alpha, 1, false);
        } else {
            v = -search(depth - 1, -alpha - 1, -alpha, 1, true);
            if (v > alpha && !searchStopped) {
                computeAttacks();
                v = -search(depth - 1, -beta, -alpha, 1, false);
            }
        }
        unmakeMove();
        RootMoves[i].nodes += (unsigned)nodeCount - mark;
        if (searchStopped) return best;
        if (i == 0 || v > alpha) {
            best = v;
            updatePv(0, move);
            promoteRootMove(i);
            keepLine();
            if (v <= alpha || v >= beta) return v;
            alpha = v;
        }
    }
    return best;
}

// Orders the moves after the best one by the size of their trees.
void sortRootMoves() {
    for (int i = 2; i < rootCount; i++) {
        RootMove m = RootMoves[i];
        int j = i;
        while (j > 1 && RootMoves[j - 1].nodes < m.nodes) {
            RootMoves[j] = RootMoves[j - 1];
            j--;
        }
        RootMoves[j] = m;
    }
    for (int i = 0; i < rootCount; i++) RootMoves[i].nodes = 0;
}

SearchReport reportOf(int depth, int score, long long start) {
    double x = (double)(wallClockMillis() - start) + 0.5;
    return {depth, reported(score), (int)(x / 10), nodeCount, nodeRate(x), BestLine, bestLineLength};
}

constexpr int ASPIRATION_DEPTH = 4;
constexpr int ASPIRATION_WINDOW = 25;

// One iteration with an aspiration window around the last score, widened
// on the side it fails until the score falls inside.
int aspirate(int depth, int previous) {
    int delta = ASPIRATION_WINDOW;
    int alpha = -WINDOW_LIMIT, beta = WINDOW_LIMIT;
    if (depth >= ASPIRATION_DEPTH && !isMateScore(previous)) {
        alpha = previous - delta;
        beta = previous + delta;
    }
    for (;;) {
        int v = searchRoot(depth, alpha, beta);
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

// The time of the next iteration, judged from the last one's: about twice
// it. An iteration is not begun when it cannot end inside the budget.
bool nextIterationFits(long long elapsed, long long lastIteration) {
    if (treeLimits.budget >= UNLIMITED_BUDGET) return true;
    return elapsed + 2 * lastIteration < treeLimits.budget;
}

// Without an evaluation in the driver's draw offer, the search offers a
// draw once the game has gone long without a capture or a pawn move, as the
// classic search does.
void offerDrawWhenDue() {
    while (draw_on == 1 && drawMoveCount >= drawlimitthreshold) {
        if (searchReporter && searchReporter->drawOffered) searchReporter->drawOffered();
        drawMoveCount -= 40;
    }
}

} // namespace

size_t strongBucketOffset() { return (size_t)(bucketOf(tableKey()) - StrongTable) * sizeof(StrongEntry); }

void clearStrongTables() {
    clearArena();
    StrongTable[0].lock = TABLE_MARK;
    StrongTable[0].move = TABLE_MARK_MOVE;
    memset(History, 0, sizeof History);
    memset(Killers, 0, sizeof Killers);
    memset(CounterMove, 0, sizeof CounterMove);
    tableAge = 0;
}

void prepareStrongTables() {
    if (tableMarked())
        ageStrongTables();
    else
        clearStrongTables();
}

void ageStrongTables() {
    tableAge = (tableAge + 1) & 63;
    for (auto &side : History)
        for (int16_t &h : side) h = (int16_t)(h / 2);
    memset(Killers, 0, sizeof Killers);
}

int strongRootSearch(const SearchLimits &limits) {
    static bool reductionsFilled;
    if (!reductionsFilled) fillReductions();
    reductionsFilled = true;
    startTree(limits);
    startPly = ply;
    bestLineLength = 0;
    resetPositionKey();
    computeAttacks();
    preparePieceSquares();
    long long start = wallClockMillis();
    KeyHistory[ply] = positionKey();
    if (limits.depth <= 0 || !roomToSearch()) return 0;
    collectRootMoves();
    if (rootCount == 0) return 0;
    offerDrawWhenDue();
    MoveAtHeight[0] = -1;
    int score = 0, completedScore = 0;
    long long iterationStart = start;
    for (int depth = 1; depth <= limits.depth && depth < MAX_HEIGHT; depth++) {
        score = aspirate(depth, completedScore);
        if (searchStopped) {
            searchEnd = END_STOPPED;
            // The first root move is the last iteration's best or one this
            // iteration has proved better.
            if (bestLineLength == 0) BestLine[bestLineLength++] = RootMoves[0].move;
            lastScore = reported(completedScore);
            return reportDone(reportOf(depth, completedScore, start)) ? 0 : RootMoves[0].move;
        }
        completedScore = score;
        lastScore = reported(score);
        if (rootCount < 2) {
            searchEnd = END_ONE_MOVE;
            return RootMoves[0].move;
        }
        rootScore = reported(score);
        long long now = wallClockMillis();
        SearchReport r = reportOf(depth, score, start);
        if (!nextIterationFits(now - start, now - iterationStart) && depth < limits.depth) {
            searchEnd = END_BUDGET;
            return reportDone(r) ? 0 : RootMoves[0].move;
        }
        if (searchReporter && searchReporter->iterationDone) searchReporter->iterationDone(r);
        searchEnd = END_DEPTH;
        iterationStart = now;
        sortRootMoves();
    }
    return RootMoves[0].move;
}
