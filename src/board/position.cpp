// The position, its keys and storage; FEN set-up and the board display.
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "core/core.h"

uint8_t Board[BOARD_BYTES];
int ply;
MoveEntry MoveStack[MOVE_STACK_SIZE];
int moveTop;
uint8_t UndoLog[UNDO_LOG_SIZE];
int undoTop;
uint32_t KeyTable[12][64];
uint32_t SquareKey[16][64];
uint32_t PieceKey;
uint32_t KeyHistory[KEY_HISTORY_SIZE];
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

int setupFen(const char *text) {
    while (isFenSpace(*text)) text++;
    memset(Board, 0, sizeof Board);
    const char *p = readPlacement(text);
    if (!p) {
        if (reportFenError) reportFenError();
        return 0;
    }
    int black = 0;
    if (*p && p[1]) {
        black = p[1] == 'b';
        for (const char *q = p + 2; *q; q++) {
            switch (*q) {
            case 'K':
                Board[CASTLE_RIGHTS] |= 1;
                break;
            case 'Q':
                Board[CASTLE_RIGHTS] |= 2;
                break;
            case 'k':
                Board[CASTLE_RIGHTS] |= 4;
                break;
            case 'q':
                Board[CASTLE_RIGHTS] |= 8;
                break;
            default:
                if (*q >= 'a' && *q <= 'h') Board[EP_SQUARE] = (uint8_t)((*q - 'a') * 8 + (black ? 3 : 4));
            }
        }
    }
    ply = black;
    Board[IRREVERSIBLE_PLY] = (uint8_t)black;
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
