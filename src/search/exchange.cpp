// Two judgements of a move before it is made, for the strong search's
// ordering and pruning. Static exchange evaluation: what a capture wins or
// loses on its square when both sides go on capturing there with their
// cheapest piece, each side free to stop when going on would cost it.
// Pieces that stand behind a capturer on the same line join in once it has
// gone (x-rays); pins are not seen. And whether a move gives check.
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

inline uint64_t bit(int square) { return 1ULL << square; }
inline bool isWhitePiece(int piece) { return piece != EMPTY && piece <= WPAWN; }

// The squares of the pieces of either colour in occupied that attack to.
// A piece missing from occupied neither attacks nor blocks.
uint64_t attackersOf(int to, uint64_t occupied) {
    uint64_t set = 0;
    int file = to >> 3, rank = to & 7;
    // A white pawn attacks one rank up, a black pawn one rank down.
    if (rank > 0) {
        if (file > 0 && Board[to - 9] == WPAWN) set |= bit(to - 9);
        if (file < 7 && Board[to + 7] == WPAWN) set |= bit(to + 7);
    }
    if (rank < 7) {
        if (file > 0 && Board[to - 7] == BPAWN) set |= bit(to - 7);
        if (file < 7 && Board[to + 9] == BPAWN) set |= bit(to + 9);
    }
    for (int k = 0; k < KnightTargets.count[to]; k++) {
        int s = KnightTargets.square[to][k];
        if (Board[s] == WKNIGHT || Board[s] == BKNIGHT) set |= bit(s);
    }
    for (int k = 0; k < KingTargets.count[to]; k++) {
        int s = KingTargets.square[to][k];
        if (Board[s] == WKING || Board[s] == BKING) set |= bit(s);
    }
    // Even directions are along ranks and files, odd ones diagonal.
    for (int d = 0; d < 8; d++) {
        int step = StepOffset[d], s = to;
        while (NeighbourMask[s] & (1 << d)) {
            s += step;
            if (!(occupied & bit(s))) continue;
            int piece = Board[s];
            bool queen = piece == WQUEEN || piece == BQUEEN;
            bool line = (d & 1) ? piece == WBISHOP || piece == BBISHOP : piece == WROOK || piece == BROOK;
            if (queen || line) set |= bit(s);
            break;
        }
    }
    return set & occupied;
}

// The square of the cheapest piece of the colour in set, or -1.
int cheapestOf(uint64_t set, bool white) {
    int best = -1, bestValue = 1 << 30;
    for (; set; set &= set - 1) {
        int s = __builtin_ctzll(set);
        int piece = Board[s];
        if (isWhitePiece(piece) != white || ExchangeValue[piece] >= bestValue) continue;
        best = s;
        bestValue = ExchangeValue[piece];
    }
    return best;
}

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

int staticExchange(int move) {
    int from = moveFrom(move), to = moveTo(move);
    int mover = Board[from];
    if (mover == EMPTY || mover > BPAWN) return 0;
    bool pawn = isPawn(mover);
    // Castling captures nothing; en passant takes a pawn from beside the
    // target square, which is empty.
    if ((move & SPECIAL_FLAG) && !pawn) return 0;
    bool enPassant = (move & SPECIAL_FLAG) && pawn && ((from & 7) == 3 || (from & 7) == 4);
    uint64_t occupied = occupiedSquares() & ~bit(from);
    if (enPassant) occupied &= ~bit((to & ~7) | (from & 7));
    int gain[34];
    int depth = 0;
    gain[0] = enPassant ? ExchangeValue[WPAWN] : Board[to] <= BPAWN ? ExchangeValue[Board[to]] : 0;
    int onSquare = ExchangeValue[mover];
    bool white = !isWhitePiece(mover);
    while (depth < 32) {
        int s = cheapestOf(attackersOf(to, occupied), white);
        if (s < 0) break;
        depth++;
        gain[depth] = onSquare - gain[depth - 1];
        occupied &= ~bit(s);
        onSquare = ExchangeValue[Board[s]];
        white = !white;
    }
    // Each side in turn, from the last capture back, keeps the better of
    // capturing and stopping.
    while (depth > 0) {
        int kept = -gain[depth - 1];
        gain[depth - 1] = -(kept > gain[depth] ? kept : gain[depth]);
        depth--;
    }
    return gain[0];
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
