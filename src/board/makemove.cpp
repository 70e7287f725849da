// Making and unmaking moves through a byte log of (old value, index) pairs,
// one marked frame per move.
#include "board/board.h"

const uint8_t CastleMask[64] = {
    2, 0, 0, 0, 0, 0, 0, 8,  // a-file: a1, a8
    0, 0, 0, 0, 0, 0, 0, 0,  // b
    0, 0, 0, 0, 0, 0, 0, 0,  // c
    0, 0, 0, 0, 0, 0, 0, 0,  // d
    3, 0, 0, 0, 0, 0, 0, 12, // e-file: e1, e8
    0, 0, 0, 0, 0, 0, 0, 0,  // f
    0, 0, 0, 0, 0, 0, 0, 0,  // g
    1, 0, 0, 0, 0, 0, 0, 4,  // h-file: h1, h8
};

static inline void logByte(int value, int index) {
    UndoLog[undoTop++] = (uint8_t)value;
    UndoLog[undoTop++] = (uint8_t)index;
}

// Moves the piece on from to to with its records and the castling-rights
// update; irreversible moves also reset the irreversible-move marker.
static void movePiece(int from, int to, bool pawnMove) {
    if (Board[to] || pawnMove) {
        logByte(Board[IRREVERSIBLE_PLY], IRREVERSIBLE_PLY);
        logByte(Board[IRREVERSIBLE_HIGH], IRREVERSIBLE_HIGH);
        setIrreversiblePly(ply);
        logByte(Board[to], to);
    } else {
        logByte(0, to);
    }
    logByte(Board[from], from);
    PieceKey ^=
        SquareKey[Board[to] & 15][to] ^ SquareKey[Board[from] & 15][to] ^ SquareKey[Board[from] & 15][from];
    Board[to] = Board[from];
    Board[from] = 0;
    int lost = CastleMask[from] | CastleMask[to];
    if (Board[CASTLE_RIGHTS] & lost) {
        logByte(Board[CASTLE_RIGHTS], CASTLE_RIGHTS);
        Board[CASTLE_RIGHTS] &= (uint8_t)~lost;
    }
}

// The key before the move made at each ply, for unmakeMove to restore.
static THREAD_BOARD uint32_t SavedPieceKey[KEY_HISTORY_SIZE];

void makeMove(int move) {
    int from = moveFrom(move), to = moveTo(move);
    uint32_t savedKey = PieceKey;
    UndoLog[undoTop++] = UNDO_MARKER;
    if (Board[EP_SQUARE]) {
        logByte(Board[EP_SQUARE], EP_SQUARE);
        Board[EP_SQUARE] = 0;
    }
    int piece = Board[from];
    bool pawnMove = piece == WPAWN || piece == BPAWN;
    if (move & SPECIAL_FLAG) {
        int index = promotionIndex(move);
        switch (from & 7) {
        case 0: // white castling: the rook first
            if (to == G1)
                movePiece(H1, F1, false);
            else
                movePiece(A1, D1, false);
            break;
        case 7: // black castling
            if (to == G8)
                movePiece(H8, F8, false);
            else
                movePiece(A8, D8, false);
            break;
        case 1:
            if (piece == WPAWN) {
                logByte(0, EP_SQUARE);
                Board[EP_SQUARE] = (uint8_t)to;
            } else {
                logByte(piece, from);
                Board[from] = (uint8_t)(BQUEEN + index);
                PieceKey ^= SquareKey[piece][from] ^ SquareKey[BQUEEN + index][from];
                pawnMove = true;
            }
            break;
        case 6:
            if (piece == BPAWN) {
                logByte(0, EP_SQUARE);
                Board[EP_SQUARE] = (uint8_t)to;
            } else {
                logByte(piece, from);
                Board[from] = (uint8_t)(WQUEEN + index);
                PieceKey ^= SquareKey[piece][from] ^ SquareKey[WQUEEN + index][from];
                pawnMove = true;
            }
            break;
        case 3:
        case 4: {
            int captured = (to & ~7) | (from & 7);
            logByte(Board[captured], captured);
            PieceKey ^= SquareKey[Board[captured] & 15][captured];
            Board[captured] = 0;
            break;
        }
        default:
            break;
        }
    }
    SavedPieceKey[ply & (KEY_HISTORY_SIZE - 1)] = savedKey;
    ply++;
    movePiece(from, to, pawnMove);
}

void makeNullMove() {
    SavedPieceKey[ply & (KEY_HISTORY_SIZE - 1)] = PieceKey;
    UndoLog[undoTop++] = UNDO_MARKER;
    if (Board[EP_SQUARE]) {
        logByte(Board[EP_SQUARE], EP_SQUARE);
        Board[EP_SQUARE] = 0;
    }
    logByte(Board[IRREVERSIBLE_PLY], IRREVERSIBLE_PLY);
    logByte(Board[IRREVERSIBLE_HIGH], IRREVERSIBLE_HIGH);
    ply++;
    setIrreversiblePly(ply);
}

void unmakeMove() {
    if (undoTop <= 0) return;
    while (UndoLog[undoTop - 1] != UNDO_MARKER) {
        Board[UndoLog[undoTop - 1]] = UndoLog[undoTop - 2];
        undoTop -= 2;
    }
    undoTop--;
    ply--;
    PieceKey = SavedPieceKey[ply & (KEY_HISTORY_SIZE - 1)];
}

void countGameMove(int move) {
    int piece = Board[moveFrom(move)];
    bool pawn = piece == WPAWN || piece == BPAWN;
    if (pawn || Board[moveTo(move)]) {
        fiftyMoveCount = 0;
        drawMoveCount = 0;
        return;
    }
    fiftyMoveCount++;
    if (ply & 1) drawMoveCount++;
}

int undoFramesKept(int most) {
    int top = undoTop, frames = 0;
    while (top > 0 && frames < most) {
        while (UndoLog[top - 1] != UNDO_MARKER) top -= 2;
        top--;
        frames++;
    }
    return frames;
}

bool standsLegal() {
    computeAttacks();
    if (!moverLeftInCheck()) return true;
    unmakeMove();
    return false;
}

bool makeLegalMove(int move) {
    makeMove(move);
    return standsLegal();
}

bool triesLegal(int move) {
    if (!makeLegalMove(move)) return false;
    unmakeMove();
    return true;
}
