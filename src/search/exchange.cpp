// Two judgements of a move before it is made, for the strong search's
// ordering and pruning. Static exchange evaluation: whether a capture wins
// at least a threshold on its square when both sides go on capturing there
// with their cheapest piece, each side free to stop when going on would
// cost it, judged from the piece sets and the slider attacks. Pieces that
// stand behind a capturer on the same line join in once it has gone
// (x-rays); pins are not seen. And whether a move gives check.
#include "board/bitboard.h"
#include "board/board.h"
#include "search/search.h"

namespace {

// The direction (an index into StepOffset) from one square to another on
// the same rank, file or diagonal; -1 when they share none.
struct Directions {
    int8_t toward[64][64];
};
constexpr Directions buildDirections() {
    Directions t{};
    for (int s = 0; s < 64; s++)
        for (int u = 0; u < 64; u++) t.toward[s][u] = -1;
    for (int s = 0; s < 64; s++)
        for (int d = 0; d < 8; d++)
            for (int u = s; NeighbourMask[u] & (1 << d);) {
                u += StepOffset[d];
                t.toward[s][u] = (int8_t)d;
            }
    return t;
}
constexpr Directions Lines = buildDirections();

// Indexed by piece code; the king's value makes capturing into a defended
// square with it a loss that no side chooses.
constexpr int ExchangeValue[13] = {0, 20000, 900, 500, 330, 320, 100, 20000, 900, 500, 330, 320, 100};

// The pieces of either colour in occupied that attack to: pawns, knights
// and kings by their reach, sliders by their attacks from to through
// occupied (a piece missing from it neither attacks nor blocks).
inline uint64_t attackersOf(int to, const PieceSets &p, uint64_t occupied) {
    uint64_t target = squareBit(to);
    uint64_t diagonal = p.of[WBISHOP] | p.of[BBISHOP] | p.of[WQUEEN] | p.of[BQUEEN];
    uint64_t straight = p.of[WROOK] | p.of[BROOK] | p.of[WQUEEN] | p.of[BQUEEN];
    uint64_t set = (pawnReach(target, false) & p.of[WPAWN]) | (pawnReach(target, true) & p.of[BPAWN]) |
                   (KnightSets.of[to] & (p.of[WKNIGHT] | p.of[BKNIGHT])) |
                   (KingSets.of[to] & (p.of[WKING] | p.of[BKING])) |
                   (bishopAttacks(to, occupied) & diagonal) | (rookAttacks(to, occupied) & straight);
    return set & occupied;
}

// The capturers from the cheapest to the king, in the order of ExchangeValue
// (a knight before a bishop), white codes; the black code is 6 more.
constexpr int CapturerOrder[6] = {WPAWN, WKNIGHT, WBISHOP, WROOK, WQUEEN, WKING};

inline bool slidesAlong(int piece, int d) {
    bool queen = piece == WQUEEN || piece == BQUEEN;
    return queen || ((d & 1) ? piece == WBISHOP || piece == BBISHOP : piece == WROOK || piece == BROOK);
}

// The first occupied square from s in direction d, ignoring the square
// vacated and counting the square filled; -1 at the edge.
int firstPiece(int s, int d, int vacated, int filled) {
    while (NeighbourMask[s] & (1 << d)) {
        s += StepOffset[d];
        if (s == filled || (s != vacated && Board[s])) return s;
    }
    return -1;
}

} // namespace

// The capture's outcome is compared with the threshold without computing
// it: margin is what the side that captured last stands at, measured from
// the threshold in its own favour, if the piece it has put on the square is
// taken for nothing. When that is not below zero the side has won whatever
// follows (it may stop after any recapture); otherwise the other side
// captures with its cheapest piece, and the margin seen from there is
// -margin - 1 (integers: one side's "below zero" is the other's "at least
// zero") less the value of that piece. A side with no capture left loses
// to the side that captured last. Pieces behind a capturer on its line
// join in when it has gone.
bool seeAtLeast(int move, int threshold) {
    int from = moveFrom(move), to = moveTo(move);
    int mover = Board[from];
    if (mover == EMPTY || mover > BPAWN) return threshold <= 0;
    bool pawn = isPawn(mover);
    // Castling captures nothing; en passant takes a pawn from beside the
    // target square, which is empty.
    if ((move & SPECIAL_FLAG) && !pawn) return threshold <= 0;
    bool enPassant = (move & SPECIAL_FLAG) && pawn && ((from & 7) == 3 || (from & 7) == 4);
    int victim = enPassant ? ExchangeValue[WPAWN] : Board[to] <= BPAWN ? ExchangeValue[Board[to]] : 0;
    int margin = victim - threshold;
    if (margin < 0) return false;
    margin -= ExchangeValue[mover];
    if (margin >= 0) return true;
    PieceSets p;
    readPieceSets(p);
    uint64_t occupied = p.occupied & ~squareBit(from);
    if (enPassant) occupied &= ~squareBit((to & ~7) | (from & 7));
    uint64_t diagonal = p.of[WBISHOP] | p.of[BBISHOP] | p.of[WQUEEN] | p.of[BQUEEN];
    uint64_t straight = p.of[WROOK] | p.of[BROOK] | p.of[WQUEEN] | p.of[BQUEEN];
    uint64_t attackers = attackersOf(to, p, occupied);
    bool moverWhite = mover <= WPAWN, white = !moverWhite;
    for (;;) {
        uint64_t own = attackers & (white ? p.white : p.black);
        if (!own) return white != moverWhite;
        int code = 0;
        uint64_t candidates = 0;
        for (int cheapest : CapturerOrder)
            if ((candidates = own & p.of[code = white ? cheapest : cheapest + 6])) break;
        margin = -margin - 1 - ExchangeValue[code];
        if (margin >= 0) return white == moverWhite;
        // The capturer on the lowest square goes; a line through its square
        // may now reach further.
        occupied &= ~(candidates & -candidates);
        int kind = code > WPAWN ? code - 6 : code;
        if (kind == WPAWN || kind == WBISHOP || kind == WQUEEN || kind == WKING)
            attackers |= bishopAttacks(to, occupied) & diagonal;
        if (kind == WROOK || kind == WQUEEN || kind == WKING)
            attackers |= rookAttacks(to, occupied) & straight;
        attackers &= occupied;
        white = !white;
    }
}

bool givesCheck(int move, int king) {
    int from = moveFrom(move), to = moveTo(move), piece = Board[from];
    bool white = piece <= WPAWN;
    // Of the special moves only a pawn's double step is judged like any other.
    bool doubleStep = isPawn(piece) && (from & 7) == (white ? 1 : 6);
    if ((move & SPECIAL_FLAG) && !doubleStep) return true;
    int file = to >> 3;
    switch (piece) {
    case WPAWN:
        if ((file < 7 && king == to + 9) || (file > 0 && king == to - 7)) return true;
        break;
    case BPAWN:
        if ((file < 7 && king == to + 7) || (file > 0 && king == to - 9)) return true;
        break;
    case WKNIGHT:
    case BKNIGHT:
        for (int k = 0; k < KnightTargets.count[to]; k++)
            if (KnightTargets.square[to][k] == king) return true;
        break;
    case WKING:
    case BKING:
        break;
    default: {
        int d = Lines.toward[to][king];
        if (d >= 0 && slidesAlong(piece, d) && firstPiece(to, d, from, -1) == king) return true;
    }
    }
    int d = Lines.toward[king][from];
    if (d < 0 || Lines.toward[king][to] == d || firstPiece(king, d, -1, to) != from) return false;
    int behind = firstPiece(from, d, -1, to);
    return behind >= 0 && Board[behind] != EMPTY && (Board[behind] <= WPAWN) == white &&
           slidesAlong(Board[behind], d);
}
