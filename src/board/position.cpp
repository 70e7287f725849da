// The position, its keys and storage; FEN set-up and the board display.
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "core/core.h"

THREAD_BOARD uint8_t Board[BOARD_BYTES];
THREAD_BOARD int ply;
THREAD_BOARD MoveEntry MoveStack[MOVE_STACK_SIZE];
THREAD_BOARD int moveTop;
THREAD_BOARD uint8_t UndoLog[UNDO_LOG_SIZE];
THREAD_BOARD int undoTop;
uint32_t KeyTable[12][64];
uint32_t SquareKey[16][64];
THREAD_BOARD uint32_t PieceKey;
THREAD_BOARD uint32_t KeyHistory[KEY_HISTORY_SIZE];
uint16_t HistoryTable[4096];
int fiftyMoveCount;
int drawMoveCount;

// The table is 3072 bytes drawn from the shared generator, each key read as
// four bytes in little-endian order, so the keys are the same in every run.
void fillKeyTable() {
    for (int piece = 0; piece < 12; piece++) {
        for (int square = 0; square < 64; square++) {
            uint32_t key = 0;
            for (int byte = 0; byte < 4; byte++) key |= (uint32_t)(nextRandom() & 0xFF) << (8 * byte);
            KeyTable[piece][square] = key;
            SquareKey[piece + 1][square] = key;
        }
    }
    resetPositionKey();
}

uint32_t computeKey() {
    uint32_t key = 0;
    for (uint64_t occupied = occupiedSquares(); occupied; occupied &= occupied - 1) {
        int s = __builtin_ctzll(occupied);
        key ^= KeyTable[Board[s] - 1][s];
    }
    return key ^ ((ply & 1) ? 0u : 1u);
}

void resetPositionKey() { PieceKey = computeKey() ^ ((ply & 1) ? 0u : 1u); }

static bool isFenSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static int pieceOfLetter(char c) {
    const char *p = c ? strchr(PieceLetters + 1, c) : nullptr;
    return p ? (int)(p - PieceLetters) : 0;
}

// Reads the piece-placement field. Returns the text after it, or nullptr on
// a bad character (including a rank of more than 8 squares and a "/" once the
// first rank has begun, so nothing is ever placed off the board).
static const char *readPlacement(const char *p) {
    int rank = 7, file = 0;
    while (!(rank == 0 && file >= 8)) {
        char c = *p;
        if (c == '/') {
            if (rank == 0) return nullptr;
            rank--;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
            if (file > 8) return nullptr;
        } else if (int piece = pieceOfLetter(c)) {
            if (file >= 8) return nullptr;
            Board[file * 8 + rank] = (uint8_t)piece;
            file++;
        } else {
            return nullptr;
        }
        p++;
    }
    return p;
}

void printFenError() { printf("fen error\n\n"); }
void (*reportFenError)() = printFenError;

// Copies the next blank-separated word of the text into word (size bytes, a
// longer word cut) and returns the text after it.
static const char *nextFenWord(const char *p, char *word, int size) {
    while (isFenSpace(*p)) p++;
    int length = 0;
    for (; *p && !isFenSpace(*p); p++)
        if (length < size - 1) word[length++] = *p;
    word[length] = '\0';
    return p;
}

// The file of the side's king on its first rank, or the e-file without one
// there: a rook's file in the castling field is on the king's side when it
// lies beyond it.
static int kingFile(int king, int rank) {
    for (int file = 0; file < 8; file++)
        if (Board[file * 8 + rank] == king) return file;
    return 4;
}

// The castling field: KQkq, or the files of the castling rooks (A to H for
// White, a to h for Black) as Shredder-FEN and X-FEN write them. Any other
// character is passed over.
static void readCastling(const char *field) {
    int whiteKing = kingFile(WKING, 0), blackKing = kingFile(BKING, 7);
    for (const char *q = field; *q; q++) {
        char c = *q;
        int right = 0;
        if (c == 'K') right = 1;
        if (c == 'Q') right = 2;
        if (c == 'k') right = 4;
        if (c == 'q') right = 8;
        if (c >= 'A' && c <= 'H') right = c - 'A' > whiteKing ? 1 : 2;
        if (c >= 'a' && c <= 'h') right = c - 'a' > blackKing ? 4 : 8;
        Board[CASTLE_RIGHTS] |= (uint8_t)right;
    }
}

// No side has more than 16 pieces or more than 8 pawns, and the side that
// is not to move is not in check (the attack records are left describing
// the position).
static bool positionAllowed() {
    int pieces[2] = {0, 0}, pawns[2] = {0, 0};
    for (int s = 0; s < 64; s++) {
        int piece = Board[s];
        if (!piece) continue;
        int side = piece >= BKING;
        pieces[side]++;
        if (piece == WPAWN || piece == BPAWN) pawns[side]++;
    }
    for (int side = 0; side < 2; side++)
        if (pieces[side] > MAX_SIDE_PIECES || pawns[side] > MAX_SIDE_PAWNS) return false;
    computeAttacks();
    int waitingKing = (ply & 1) ? WKING : BKING;
    for (int s = 0; s < 64; s++)
        if (Board[s] == waitingKing && friendInfo->attacks[s]) return false;
    return true;
}

// Reads the placement, then the words after it: the side to move (black
// when it begins with "b"), the castling field and the en-passant field
// (its file gives the square of the pawn that made the double step); the
// counters and any words after them are not read.
int setupFen(const char *text) {
    while (isFenSpace(*text)) text++;
    uint8_t previous[BOARD_BYTES];
    memcpy(previous, Board, sizeof Board);
    int previousPly = ply;
    memset(Board, 0, sizeof Board);
    const char *p = readPlacement(text);
    if (!p) {
        if (reportFenError) reportFenError();
        return 0;
    }
    char side[8], castling[32], passant[8];
    p = nextFenWord(nextFenWord(nextFenWord(p, side, sizeof side), castling, sizeof castling), passant,
                    sizeof passant);
    int black = side[0] == 'b';
    readCastling(castling);
    if (passant[0] >= 'a' && passant[0] <= 'h')
        Board[EP_SQUARE] = (uint8_t)((passant[0] - 'a') * 8 + (black ? 3 : 4));
    ply = black;
    if (!positionAllowed()) {
        memcpy(Board, previous, sizeof Board);
        ply = previousPly;
        computeAttacks();
        if (reportFenError) reportFenError();
        return 0;
    }
    setIrreversiblePly(black);
    moveTop = 0;
    undoTop = 0;
    KeyHistory[ply] = computeKey();
    resetPositionKey();
    return 1;
}

void showBoard() {
    for (int rank = 7; rank >= 0; rank--) {
        printf("%d ", rank + 1);
        for (int file = 0; file < 8; file++) printf(" %c", PieceLetters[Board[file * 8 + rank]]);
        printf("\n");
    }
    int rights = Board[CASTLE_RIGHTS];
    printf("   a b c d e f g h\n%d. %s to move. %s%s%s%s ", ply / 2 + 1, (ply & 1) ? "Black" : "White",
           (rights & 1) ? "K" : "", (rights & 2) ? "Q" : "", (rights & 4) ? "k" : "",
           (rights & 8) ? "q" : "");
    int ep = Board[EP_SQUARE];
    if (ep) printf("%c%c", 'a' + (ep >> 3), '1' + (ep & 7));
    printf("\n");
}

// The keys of the game so far and of the position on the board.
static int historyLength() { return ply < 0 ? 0 : ply >= KEY_HISTORY_SIZE ? KEY_HISTORY_SIZE : ply + 1; }

void saveBoard(BoardCopy &copy) {
    memcpy(copy.board, Board, sizeof copy.board);
    copy.ply = ply;
    copy.moveTop = moveTop;
    copy.undoTop = undoTop;
    copy.pieceKey = PieceKey;
    memcpy(copy.keyHistory, KeyHistory, (size_t)historyLength() * sizeof KeyHistory[0]);
}

void loadBoard(const BoardCopy &copy) {
    memcpy(Board, copy.board, sizeof Board);
    ply = copy.ply;
    moveTop = copy.moveTop;
    undoTop = copy.undoTop;
    PieceKey = copy.pieceKey;
    memcpy(KeyHistory, copy.keyHistory, (size_t)historyLength() * sizeof KeyHistory[0]);
    computeAttacks();
}
