// Legality from the piece sets: a node's checkers and pinned pieces, a
// generator that reads no attack records, and the tests of a move before it
// is made. The moves are those of movegen.cpp in the same encoding (a
// double step is flagged special when the square it passes is attacked, as
// there), so that either generator's moves can be looked up in the other's.
#include <cstring>

#include "board/bitboard.h"
#include "board/board.h"

namespace {

// For two squares on one line: the squares strictly between them, and the
// whole line through both across the board; 0 for squares on no common line.
struct LineTables {
    uint64_t between[64][64];
    uint64_t through[64][64];
};
constexpr LineTables buildLineTables() {
    LineTables t{};
    for (int a = 0; a < 64; a++)
        for (int d = 0; d < 8; d++) {
            uint64_t line = Rays.of[d][a] | Rays.of[(d + 4) & 7][a] | squareBit(a);
            for (int b = 0; b < 64; b++) {
                if (!(Rays.of[d][a] & squareBit(b))) continue;
                t.between[a][b] = Rays.of[d][a] & ~Rays.of[d][b] & ~squareBit(b);
                t.through[a][b] = line;
            }
        }
    return t;
}
constexpr LineTables Lines = buildLineTables();

// The squares a rook and a bishop reach from each square on an empty board.
struct EmptyBoardReach {
    uint64_t rook[64], bishop[64];
};
constexpr EmptyBoardReach buildReach() {
    EmptyBoardReach r{};
    for (int s = 0; s < 64; s++) {
        r.rook[s] = slideAttacks(s, 0, ORTHOGONAL);
        r.bishop[s] = slideAttacks(s, 0, DIAGONAL);
    }
    return r;
}
constexpr EmptyBoardReach Reach = buildReach();

inline int lowest(uint64_t set) { return __builtin_ctzll(set); }
inline int highest(uint64_t set) { return 63 - __builtin_clzll(set); }

// The pieces of a side by the white codes: side(pieces, white)[WPAWN] is the
// side's pawns.
inline const uint64_t *side(const uint64_t *pieces, bool white) {
    return pieces + (white ? 0 : BKING - WKING);
}

// The pieces of the side (white or not) in occupied that attack square s.
uint64_t attackersOf(const uint64_t *pieces, int s, uint64_t occupied, bool white) {
    const uint64_t *p = side(pieces, white);
    return (pawnReach(squareBit(s), !white) & p[WPAWN]) | (KnightSets.of[s] & p[WKNIGHT]) |
           (KingSets.of[s] & p[WKING]) | (rookAttacks(s, occupied) & (p[WROOK] | p[WQUEEN])) |
           (bishopAttacks(s, occupied) & (p[WBISHOP] | p[WQUEEN]));
}

// The one place that writes the move stack here: a full stack drops the move.
inline void push(int move) {
    if (moveTop >= MOVE_STACK_SIZE) return;
    MoveStack[moveTop].move = (int16_t)move;
    MoveStack[moveTop].priority = 0;
    moveTop++;
}

inline void pushTargets(int from, uint64_t targets) {
    for (; targets; targets &= targets - 1) push(from * 64 + lowest(targets));
}

inline void pushPromotions(int from, int to) {
    int move = from * 64 + to + SPECIAL_FLAG;
    for (int index = 0; index < 4; index++) push(move + index * 0x2000);
}

// Moves of the pawns to the targets that are one of the shifted sets:
// step is what the shift adds to a square (a pawn on to - step moves to to).
void pushPawnMoves(uint64_t targets, int step, uint64_t lastRank) {
    for (uint64_t set = targets & lastRank; set; set &= set - 1)
        pushPromotions(lowest(set) - step, lowest(set));
    for (uint64_t set = targets & ~lastRank; set; set &= set - 1)
        push((lowest(set) - step) * 64 + lowest(set));
}

inline uint64_t shiftUp(uint64_t set, bool white) { return white ? set << 1 : set >> 1; }

// The pawn captures (promotions among them) and pushes onto the last rank,
// to squares of targets.
void pawnNoisy(const NodeSets &n, uint64_t pawns, uint64_t targets) {
    bool white = n.white;
    uint64_t lastRank = white ? LAST_RANK : FIRST_RANK;
    pawns &= ~lastRank; // only set-up can put a pawn there, and it has no moves
    uint64_t victims = n.enemy & targets;
    if (white) {
        pushPawnMoves((pawns << 9) & victims, 9, lastRank);
        pushPawnMoves((pawns >> 7) & victims, -7, lastRank);
    } else {
        pushPawnMoves((pawns << 7) & victims, 7, lastRank);
        pushPawnMoves((pawns >> 9) & victims, -9, lastRank);
    }
    pushPawnMoves(shiftUp(pawns, white) & ~n.occupied & targets & lastRank, white ? 1 : -1, lastRank);
}

// The pawn pushes that do not promote, to squares of targets; a double step
// is flagged when the square it passes is attacked.
void pawnQuiets(const NodeSets &n, uint64_t pawns, uint64_t targets) {
    bool white = n.white;
    uint64_t lastRank = white ? LAST_RANK : FIRST_RANK;
    int step = white ? 1 : -1;
    uint64_t singles = shiftUp(pawns & ~lastRank, white) & ~n.occupied;
    pushPawnMoves(singles & targets & ~lastRank, step, lastRank);
    uint64_t doubles = shiftUp(singles & squaresOfRank(white ? 2 : 5), white) & ~n.occupied & targets;
    for (; doubles; doubles &= doubles - 1) {
        int to = lowest(doubles), passed = to - step;
        push((to - 2 * step) * 64 + to + ((n.enemyAttacks & squareBit(passed)) ? SPECIAL_FLAG : 0));
    }
}

// Knights, bishops, rooks and queens of the set to squares of targets.
void pieceMoves(const NodeSets &n, uint64_t movers, uint64_t targets) {
    const uint64_t *p = side(n.pieces, n.white);
    for (uint64_t set = p[WKNIGHT] & movers; set; set &= set - 1)
        pushTargets(lowest(set), KnightSets.of[lowest(set)] & targets);
    for (uint64_t set = (p[WBISHOP] | p[WQUEEN]) & movers; set; set &= set - 1)
        pushTargets(lowest(set), bishopAttacks(lowest(set), n.occupied) & targets);
    for (uint64_t set = (p[WROOK] | p[WQUEEN]) & movers; set; set &= set - 1)
        pushTargets(lowest(set), rookAttacks(lowest(set), n.occupied) & targets);
}

void kingSteps(uint64_t kings, uint64_t targets) {
    for (; kings; kings &= kings - 1) pushTargets(lowest(kings), KingSets.of[lowest(kings)] & targets);
}

// An en passant capture by the pawn on from keeps its king safe: no slider
// reaches it through the two squares the capture empties, and every other
// checker is the pawn it takes.
bool enPassantLegal(const NodeSets &n, int from, int to, int captured) {
    if (n.king < 0) return true;
    const uint64_t *e = side(n.pieces, !n.white);
    uint64_t occupied = (n.occupied ^ squareBit(from) ^ squareBit(captured)) | squareBit(to);
    if (rookAttacks(n.king, occupied) & (e[WROOK] | e[WQUEEN])) return false;
    if (bishopAttacks(n.king, occupied) & (e[WBISHOP] | e[WQUEEN])) return false;
    return !(n.checkers & ~squareBit(captured) & (e[WKNIGHT] | e[WPAWN] | e[WKING]));
}

// The en passant square's target and the captured pawn's square when the
// position allows a capture there (the conditions of movegen.cpp: set-up
// text can name any file), else -1.
int enPassantTarget(const NodeSets &n) {
    int e = Board[EP_SQUARE];
    if (!e) return -1;
    int to = n.white ? e + 1 : e - 1;
    if ((e & 7) != (n.white ? 4 : 3) || Board[e] != (n.white ? BPAWN : WPAWN) || Board[to]) return -1;
    return to;
}

// The en passant captures, each when legal is false or it keeps the king safe.
void enPassantMoves(const NodeSets &n, bool legal) {
    int to = enPassantTarget(n);
    if (to < 0) return;
    int captured = Board[EP_SQUARE];
    uint64_t pawns = side(n.pieces, n.white)[WPAWN] & pawnReach(squareBit(to), !n.white);
    for (; pawns; pawns &= pawns - 1)
        if (!legal || enPassantLegal(n, lowest(pawns), to, captured))
            push(SPECIAL_FLAG | lowest(pawns) * 64 | to);
}

struct CastleRow {
    int right, king, rook, move;
    uint64_t empty;
    int passed;
};
constexpr CastleRow CastleRows[2][2] = {
    {{1, E1, H1, WHITE_SHORT_CASTLING, squareBit(F1) | squareBit(G1), F1},
     {2, E1, A1, WHITE_LONG_CASTLING, squareBit(D1) | squareBit(C1) | squareBit(B1), D1}},
    {{4, E8, H8, BLACK_SHORT_CASTLING, squareBit(F8) | squareBit(G8), F8},
     {8, E8, A8, BLACK_LONG_CASTLING, squareBit(D8) | squareBit(C8) | squareBit(B8), D8}},
};

// Castling as movegen.cpp allows it: the right, the king and the rook on
// their squares, the squares between them empty, the king not in check and
// the square it passes not attacked (the one it reaches is isLegal's test).
bool castlingAllowed(const NodeSets &n, const CastleRow &row) {
    int king = n.white ? WKING : BKING, rook = n.white ? WROOK : BROOK;
    return (Board[CASTLE_RIGHTS] & row.right) && Board[row.king] == king && Board[row.rook] == rook &&
           !(row.empty & n.occupied) && !n.checkers && !(n.enemyAttacks & squareBit(row.passed));
}

} // namespace

uint64_t attackedBy(const uint64_t *pieces, bool white, uint64_t occupied) {
    const uint64_t *p = side(pieces, white);
    uint64_t set = pawnReach(p[WPAWN], white) | knightReach(p[WKNIGHT]);
    for (uint64_t kings = p[WKING]; kings; kings &= kings - 1) set |= KingSets.of[lowest(kings)];
    for (uint64_t s = p[WBISHOP] | p[WQUEEN]; s; s &= s - 1) set |= bishopAttacks(lowest(s), occupied);
    for (uint64_t s = p[WROOK] | p[WQUEEN]; s; s &= s - 1) set |= rookAttacks(lowest(s), occupied);
    return set;
}

int attacksOnSquares(const uint64_t *pieces, uint64_t occupied, bool white, uint64_t squares) {
    const uint64_t *p = side(pieces, white);
    uint64_t pawns = p[WPAWN] & ~(white ? LAST_RANK : FIRST_RANK);
    int count = white ? bitCount((pawns << 9) & squares) + bitCount((pawns >> 7) & squares)
                      : bitCount((pawns << 7) & squares) + bitCount((pawns >> 9) & squares);
    for (uint64_t set = p[WKNIGHT]; set; set &= set - 1)
        count += bitCount(KnightSets.of[lowest(set)] & squares);
    for (uint64_t set = p[WKING]; set; set &= set - 1) count += bitCount(KingSets.of[lowest(set)] & squares);
    // A slider that would not reach the squares on an empty board is passed
    // over without looking up its attacks.
    for (uint64_t set = p[WBISHOP]; set; set &= set - 1)
        if (Reach.bishop[lowest(set)] & squares)
            count += bitCount(bishopAttacks(lowest(set), occupied) & squares);
    for (uint64_t set = p[WROOK]; set; set &= set - 1)
        if (Reach.rook[lowest(set)] & squares)
            count += bitCount(rookAttacks(lowest(set), occupied) & squares);
    for (uint64_t set = p[WQUEEN]; set; set &= set - 1) {
        int s = lowest(set);
        if ((Reach.rook[s] | Reach.bishop[s]) & squares)
            count += bitCount((rookAttacks(s, occupied) | bishopAttacks(s, occupied)) & squares);
    }
    return count;
}

void computeNodeSets(NodeSets &n) {
    PieceSets p;
    readPieceSets(p);
    computeNodeSetsFrom(n, p, checkersIn(p));
}

void computeNodeSetsFrom(NodeSets &n, const PieceSets &p, uint64_t checkers) {
    memcpy(n.pieces, p.of, sizeof n.pieces);
    bool white = n.white = !(ply & 1);
    n.occupied = p.occupied;
    n.own = white ? p.white : p.black;
    n.enemy = white ? p.black : p.white;
    uint64_t kings = p.of[white ? WKING : BKING], enemyKings = p.of[white ? BKING : WKING];
    n.king = kings ? highest(kings) : -1;
    n.enemyKing = enemyKings ? highest(enemyKings) : -1;
    n.checkers = n.pinned = 0;
    n.enemyAttacks = attackedBy(p.of, !white, kings ? p.occupied & ~squareBit(n.king) : p.occupied);
    if (!kings) return;
    int k = n.king;
    const uint64_t *e = side(p.of, !white);
    n.checkers = checkers;
    uint64_t rooks = e[WROOK] | e[WQUEEN], bishops = e[WBISHOP] | e[WQUEEN];
    uint64_t snipers = (Reach.rook[k] & rooks) | (Reach.bishop[k] & bishops);
    for (; snipers; snipers &= snipers - 1) {
        uint64_t between = Lines.between[k][lowest(snipers)] & p.occupied;
        if (between && !(between & (between - 1))) n.pinned |= between & n.own;
    }
}

bool kingAttackedBySets() {
    PieceSets p;
    readPieceSets(p);
    return checkersIn(p) != 0;
}

uint64_t checkersIn(const PieceSets &p) {
    bool white = !(ply & 1);
    uint64_t kings = p.of[white ? WKING : BKING];
    return kings ? attackersOf(p.of, highest(kings), p.occupied, !white) : 0;
}

void generateNoisy(const NodeSets &n) {
    const uint64_t *p = side(n.pieces, n.white);
    pawnNoisy(n, p[WPAWN], ~0ULL);
    pieceMoves(n, n.own, n.enemy);
    kingSteps(p[WKING], n.enemy);
    enPassantMoves(n, false);
}

void generateQuiets(const NodeSets &n) {
    const uint64_t *p = side(n.pieces, n.white);
    uint64_t empty = ~n.occupied;
    pawnQuiets(n, p[WPAWN], empty);
    pieceMoves(n, n.own, empty);
    kingSteps(p[WKING], empty);
    if (!Board[CASTLE_RIGHTS]) return;
    for (const CastleRow &row : CastleRows[n.white ? 0 : 1])
        if (castlingAllowed(n, row)) push(row.move);
}

void generateEvasions(const NodeSets &n) {
    const uint64_t *p = side(n.pieces, n.white);
    uint64_t royal = n.king >= 0 ? squareBit(n.king) : 0;
    kingSteps(royal, ~n.own & ~n.enemyAttacks);
    // With two checkers only the king can move; with one, a piece that is
    // not pinned may take it or step between.
    if (n.checkers & (n.checkers - 1)) return;
    uint64_t targets = n.checkers ? n.checkers | Lines.between[n.king][lowest(n.checkers)] : ~0ULL;
    uint64_t movers = n.own & ~n.pinned & ~royal;
    pawnNoisy(n, p[WPAWN] & movers, targets);
    pieceMoves(n, movers, targets & ~n.own);
    kingSteps(p[WKING] & movers, targets & ~n.own);
    pawnQuiets(n, p[WPAWN] & movers, targets);
    enPassantMoves(n, true);
}

bool isPseudoLegal(int move, const NodeSets &n) {
    if (move <= 0 || move > 0x7FFF) return false;
    int from = moveFrom(move), to = moveTo(move);
    if (!(n.own & squareBit(from)) || (n.own & squareBit(to))) return false;
    bool special = move & SPECIAL_FLAG, white = n.white;
    int index = promotionIndex(move), kind = Board[from] - (white ? 0 : BKING - WKING);
    if (kind == WPAWN) {
        int step = white ? 1 : -1, rank = from & 7;
        bool promotion = (to & 7) == (white ? 7 : 0);
        if (rank == (white ? 7 : 0) || (index && !promotion)) return false;
        bool empty = !(n.occupied & squareBit(to));
        if (to == from + step) return empty && special == promotion;
        if (to == from + 2 * step)
            return rank == (white ? 1 : 6) && empty && !Board[from + step] &&
                   special == ((n.enemyAttacks & squareBit(from + step)) != 0);
        if (!(pawnReach(squareBit(from), white) & squareBit(to))) return false;
        if (n.enemy & squareBit(to)) return special == promotion;
        return special && !promotion && to == enPassantTarget(n);
    }
    if (index) return false;
    if (special) {
        for (const CastleRow &row : CastleRows[white ? 0 : 1])
            if (move == row.move) return castlingAllowed(n, row);
        return false;
    }
    switch (kind) {
    case WKING:
        return KingSets.of[from] & squareBit(to);
    case WKNIGHT:
        return KnightSets.of[from] & squareBit(to);
    case WBISHOP:
        return bishopAttacks(from, n.occupied) & squareBit(to);
    case WROOK:
        return rookAttacks(from, n.occupied) & squareBit(to);
    case WQUEEN:
        return (rookAttacks(from, n.occupied) | bishopAttacks(from, n.occupied)) & squareBit(to);
    default:
        return false;
    }
}

bool isLegal(int move, const NodeSets &n) {
    if (n.king < 0) return true;
    int from = moveFrom(move), to = moveTo(move);
    if (from == n.king) {
        if (!(move & SPECIAL_FLAG)) return !(n.enemyAttacks & squareBit(to));
        // Castling: the king passes the square between, out of check.
        return !n.checkers && !(n.enemyAttacks & (squareBit((from + to) / 2) | squareBit(to)));
    }
    if ((move & SPECIAL_FLAG) && isPawn(Board[from]) && ((from & 7) == 3 || (from & 7) == 4))
        return enPassantLegal(n, from, to, (to & ~7) | (from & 7));
    if (n.checkers) {
        if (n.checkers & (n.checkers - 1)) return false;
        if (!((n.checkers | Lines.between[n.king][lowest(n.checkers)]) & squareBit(to))) return false;
    }
    return !(n.pinned & squareBit(from)) || (Lines.through[n.king][from] & squareBit(to));
}
