// Pseudo-legal move generation onto the shared move stack, each move with
// its 16-bit ordering priority.
#include "board/bitboard.h"
#include "board/board.h"

const int PriorityValue[13] = {0, 0, 4608, 2560, 1536, 1536, 512, 0, 4608, 2560, 1536, 1536, 512};

THREAD_BOARD uint16_t genThreshold;

// The squares the moves of the frame being generated may start and end on.
static THREAD_BOARD uint64_t genOrigins = ~0ULL, genTargets = ~0ULL;

// The walks below add only moves inside them: the pieces are taken from
// genOrigins and the squares each adds to from genTargets.
static inline bool inFrame(int from, int to) {
    return (genOrigins & squareBit(from)) && (genTargets & squareBit(to));
}

// The one place that writes the move stack: a full stack drops the move.
static inline int push(int move, int priority) {
    if (moveTop >= MOVE_STACK_SIZE) return 0;
    MoveStack[moveTop].move = (int16_t)move;
    MoveStack[moveTop].priority = (uint16_t)priority;
    moveTop++;
    return 1;
}

// addMove, inlined into the generator's walks.
static inline int priceAndPush(int from, int to) {
    int victim = Board[to];
    int base = victim ? CAPTURE_BASE + PriorityValue[victim] : QUIET_BASE;
    const SideInfo &opponent = (ply & 1) ? whiteInfo : blackInfo;
    if (opponent.attacks[to]) base -= PriorityValue[Board[from]];
    if (base < genThreshold) return 0;
    int move = from * 64 + to;
    return push(move, base | HistoryTable[move]);
}

int addMove(int from, int to) { return priceAndPush(from, to); }

void addPromotions(int from, int to) {
    int move = from * 64 + to;
    int priority = QUIET_BASE | HistoryTable[move];
    for (int index = 0; index < 4; index++) push(move + SPECIAL_FLAG + index * 0x2000, priority);
}

static inline bool isWhite(int piece) { return piece != EMPTY && piece <= 6; }
static inline bool isBlack(int piece) { return piece > 6; }

// A move to an empty square has a base of at most QUIET_BASE, so above that
// threshold addMove would drop it: with quiets false the walks skip empty
// squares without pricing them. The frame is the same either way. allowed
// is the set of squares a move may go to: every square not held by the
// mover, or with quiets false the opponent's pieces only.
static void addSteps(int square, const StepTargets &targets, uint64_t allowed) {
    const uint8_t *t = targets.square[square];
    for (int k = 0, n = targets.count[square]; k < n; k++)
        if (allowed & squareBit(t[k])) priceAndPush(square, t[k]);
}

// Along each direction of the mask, lowest bit first, the empty squares
// nearest first, then the first occupied square when it holds an opponent's
// piece. Directions 0 to 3 step to higher squares, 4 to 7 to lower ones.
static void addRays(int square, unsigned mask, uint64_t occupied, uint64_t enemy, bool quiets) {
    for (; mask; mask &= mask - 1) {
        int d = __builtin_ctz(mask);
        uint64_t ray = Rays.of[d][square], blockers = ray & occupied;
        bool up = d < 4;
        int blocker = !blockers ? -1 : up ? __builtin_ctzll(blockers) : 63 - __builtin_clzll(blockers);
        if (quiets) {
            uint64_t empty = ray & genTargets;
            if (blocker >= 0) empty &= up ? squareBit(blocker) - 1 : ~((squareBit(blocker) << 1) - 1);
            if (up)
                for (; empty; empty &= empty - 1) priceAndPush(square, __builtin_ctzll(empty));
            else
                for (; empty; empty &= ~squareBit(63 - __builtin_clzll(empty)))
                    priceAndPush(square, 63 - __builtin_clzll(empty));
        }
        if (blocker >= 0 && (enemy & genTargets & squareBit(blocker))) priceAndPush(square, blocker);
    }
}

// A slider that reaches none of the allowed squares adds nothing.
static inline void addSlider(int square, unsigned mask, uint64_t reach, const PieceSets &p, uint64_t allowed,
                             uint64_t enemy, bool quiets) {
    if (reach & allowed) addRays(square, mask, p.occupied, enemy, quiets);
}

static inline void pawnStep(int from, int to) {
    if (!(genTargets & squareBit(to))) return;
    int rank = to & 7;
    if (rank == 0 || rank == 7)
        addPromotions(from, to);
    else
        priceAndPush(from, to);
}

// A pawn on its last rank (only set-up can put one there) has no moves:
// every step from there would leave the board or wrap to another file.
// Without quiets the pushes that do not promote are left out, as addMove
// would drop them.
static void whitePawn(int s, bool quiets) {
    int file = s >> 3, rank = s & 7;
    if (rank == 7) return;
    if (file < 7 && isBlack(Board[s + 9])) pawnStep(s, s + 9);
    if (file > 0 && isBlack(Board[s - 7])) pawnStep(s, s - 7);
    if (Board[s + 1] || (!quiets && rank != 6)) return;
    pawnStep(s, s + 1);
    if (rank == 1 && !Board[s + 2] && (genTargets & squareBit(s + 2)) && priceAndPush(s, s + 2) &&
        blackInfo.attacks[s + 1])
        MoveStack[moveTop - 1].move |= SPECIAL_FLAG;
}

static void blackPawn(int s, bool quiets) {
    int file = s >> 3, rank = s & 7;
    if (rank == 0) return;
    if (file < 7 && isWhite(Board[s + 7])) pawnStep(s, s + 7);
    if (file > 0 && isWhite(Board[s - 9])) pawnStep(s, s - 9);
    if (Board[s - 1] || (!quiets && rank != 1)) return;
    pawnStep(s, s - 1);
    if (rank == 6 && !Board[s - 2] && (genTargets & squareBit(s - 2)) && priceAndPush(s, s - 2) &&
        whiteInfo.attacks[s - 1])
        MoveStack[moveTop - 1].move |= SPECIAL_FLAG;
}

struct CastleRow {
    int right, king, rook, move;
    int empty[3];
    int emptyCount, safe;
};

// King-side before queen-side for each colour.
static constexpr CastleRow CastleRows[2][2] = {
    {{1, E1, H1, WHITE_SHORT_CASTLING, {F1, G1, 0}, 2, F1},
     {2, E1, A1, WHITE_LONG_CASTLING, {D1, C1, B1}, 3, D1}},
    {{4, E8, H8, BLACK_SHORT_CASTLING, {F8, G8, 0}, 2, F8},
     {8, E8, A8, BLACK_LONG_CASTLING, {D8, C8, B8}, 3, D8}},
};

// Castling trusts the rights, but only moves a king and a rook that really
// stand on their home squares, so a set-up position with rights and no rook
// cannot conjure pieces.
static void addCastling() {
    if (!Board[CASTLE_RIGHTS] || sideToMoveInCheck()) return;
    int side = ply & 1;
    int king = side ? BKING : WKING, rook = side ? BROOK : WROOK;
    for (const CastleRow &row : CastleRows[side]) {
        if (!(Board[CASTLE_RIGHTS] & row.right)) continue;
        if (Board[row.king] != king || Board[row.rook] != rook) continue;
        bool clear = true;
        for (int i = 0; i < row.emptyCount; i++) clear = clear && !Board[row.empty[i]];
        if (!clear || enemyInfo->attacks[row.safe] || !inFrame(row.king, row.move & 63)) continue;
        push(row.move, QUIET_BASE | HistoryTable[row.move & 0xFFF]);
    }
}

// The captured pawn must really be an enemy pawn on the rank a double step
// ends on, with the square behind it empty; set-up text can name any file.
static void addEnPassant() {
    int e = Board[EP_SQUARE];
    if (!e) return;
    bool white = !(ply & 1);
    int pawn = white ? WPAWN : BPAWN;
    int to = white ? e + 1 : e - 1;
    if ((e & 7) != (white ? 4 : 3) || Board[e] != (white ? BPAWN : WPAWN) || Board[to]) return;
    if ((e >> 3) > 0 && Board[e - 8] == pawn && inFrame(e - 8, to) && priceAndPush(e - 8, to))
        MoveStack[moveTop - 1].move |= SPECIAL_FLAG;
    if ((e >> 3) < 7 && Board[e + 8] == pawn && inFrame(e + 8, to) && priceAndPush(e + 8, to))
        MoveStack[moveTop - 1].move |= SPECIAL_FLAG;
}

void generateMoves(unsigned threshold) { generateMovesBetween(threshold, ~0ULL, ~0ULL); }

void generateMovesBetween(unsigned threshold, uint64_t origins, uint64_t targets) {
    genThreshold = (uint16_t)threshold;
    genOrigins = origins;
    genTargets = targets;
    bool quiets = genThreshold <= QUIET_BASE;
    bool white = !(ply & 1);
    PieceSets p;
    readPieceSets(p);
    uint64_t own = white ? p.white : p.black, enemy = white ? p.black : p.white;
    uint64_t allowed = (quiets ? ~own : enemy) & targets;
    // Without quiets a pawn adds moves only with an opponent's piece on a
    // capture square or from the rank before its last, and a knight only with
    // one in reach; the others are left out of the walk.
    if (!quiets) {
        uint64_t pawns = white ? p.of[WPAWN] : p.of[BPAWN];
        uint64_t busy = white ? (enemy >> 9 | enemy << 7 | squaresOfRank(6)) & ~LAST_RANK
                              : (enemy << 9 | enemy >> 7 | squaresOfRank(1)) & ~FIRST_RANK;
        uint64_t knights = white ? p.of[WKNIGHT] : p.of[BKNIGHT];
        own &= ~(pawns & ~busy) & ~(knights & ~knightReach(allowed));
    }
    for (uint64_t set = own & origins; set; set &= set - 1) {
        int s = __builtin_ctzll(set);
        switch (Board[s]) {
        case WKING:
        case BKING:
            if (KingSets.of[s] & allowed) addSteps(s, KingTargets, allowed);
            break;
        case WKNIGHT:
        case BKNIGHT:
            if (KnightSets.of[s] & allowed) addSteps(s, KnightTargets, allowed);
            break;
        case WQUEEN:
        case BQUEEN:
            addSlider(s, 0xFF, rookAttacks(s, p.occupied) | bishopAttacks(s, p.occupied), p, allowed, enemy,
                      quiets);
            break;
        case WROOK:
        case BROOK:
            addSlider(s, ORTHOGONAL, rookAttacks(s, p.occupied), p, allowed, enemy, quiets);
            break;
        case WBISHOP:
        case BBISHOP:
            addSlider(s, DIAGONAL, bishopAttacks(s, p.occupied), p, allowed, enemy, quiets);
            break;
        case WPAWN:
            whitePawn(s, quiets);
            break;
        case BPAWN:
            blackPawn(s, quiets);
            break;
        }
    }
    addCastling();
    addEnPassant();
    genOrigins = genTargets = ~0ULL;
}

int compareMoves(const void *a, const void *b) {
    const MoveEntry *x = static_cast<const MoveEntry *>(a), *y = static_cast<const MoveEntry *>(b);
    if (x->priority != y->priority) return x->priority < y->priority ? -1 : 1;
    return x->move - y->move;
}

// Sorts a frame ascending in the order of compareMoves. The moves of a frame
// are distinct, so (priority, move) is a total order and any correct sort
// gives the same frame; insertion sort over a combined key is fastest for
// frames of a few dozen moves.
static inline uint32_t sortKey(const MoveEntry &e) { return (uint32_t)e.priority << 16 | (uint16_t)e.move; }

void sortFrame(int base) {
    for (int i = base + 1; i < moveTop; i++) {
        MoveEntry entry = MoveStack[i];
        uint32_t key = sortKey(entry);
        int j = i;
        while (j > base && sortKey(MoveStack[j - 1]) > key) {
            MoveStack[j] = MoveStack[j - 1];
            j--;
        }
        MoveStack[j] = entry;
    }
}

// Moves the entry that sortFrame would leave on top of the frame to the
// top, so that taking frames from the top one pick at a time meets the
// moves in the order of the full sort: the search consumes a frame from
// its top and usually stops after one or two moves.
void bringBestToTop(int base) {
    int top = moveTop - 1, best = top;
    uint32_t bestKey = sortKey(MoveStack[top]);
    for (int i = base; i < top; i++) {
        uint32_t key = sortKey(MoveStack[i]);
        if (key > bestKey) {
            bestKey = key;
            best = i;
        }
    }
    MoveEntry entry = MoveStack[best];
    MoveStack[best] = MoveStack[top];
    MoveStack[top] = entry;
}
