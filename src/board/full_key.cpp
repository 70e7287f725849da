// The full key of a position: a 64-bit key of every piece on its square,
// the castling rights, the en-passant square and the side to move, from
// scratch or from the key before the last move and that move's undo frame.
#include <cstring>

#include "board/board.h"

namespace {

constexpr uint64_t splitMix(uint64_t &state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

struct FullKeyTables {
    uint64_t piece[16][64];
    uint64_t castle[16];
    uint64_t enPassant[64];
    uint64_t blackToMove;
};

// Fixed keys from a fixed seed; no rights and no en-passant square add
// nothing, nor does an empty square.
constexpr FullKeyTables buildKeys() {
    FullKeyTables k{};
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
constexpr FullKeyTables Keys = buildKeys();

// What one board byte adds to the key: the piece on a square (nothing for
// an empty one), the castling rights, the en-passant square; the other
// bytes are not in it.
inline uint64_t byteKey(int index, int value) {
    if (index < 64) return Keys.piece[value & 15][index];
    if (index == CASTLE_RIGHTS) return Keys.castle[value & 15];
    if (index == EP_SQUARE) return Keys.enPassant[value & 63];
    return 0;
}

} // namespace

uint64_t fullKey() {
    uint64_t key = Keys.castle[Board[CASTLE_RIGHTS] & 15] ^ Keys.enPassant[Board[EP_SQUARE] & 63];
    if (ply & 1) key ^= Keys.blackToMove;
    for (uint64_t occupied = occupiedSquares(); occupied; occupied &= occupied - 1) {
        int s = __builtin_ctzll(occupied);
        key ^= Keys.piece[Board[s] & 15][s];
    }
    return key;
}

// The undo frame, read from its last change back, takes each byte it names
// from the value after that change to the one before it (a byte may change
// twice in one move), and the side to move changed.
uint64_t fullKeyAfterMove(uint64_t before) {
    uint64_t key = before;
    uint8_t after[BOARD_BYTES];
    memcpy(after, Board, sizeof after);
    for (int q = undoTop; UndoLog[q - 1] != UNDO_MARKER; q -= 2) {
        int index = UndoLog[q - 1], value = UndoLog[q - 2];
        key ^= byteKey(index, value) ^ byteKey(index, after[index]);
        after[index] = (uint8_t)value;
    }
    return key ^ Keys.blackToMove;
}

uint64_t likelyKeyAfter(uint64_t before, int move) {
    int from = moveFrom(move), to = moveTo(move), piece = Board[from] & 15;
    return before ^ Keys.piece[piece][from] ^ Keys.piece[piece][to] ^ Keys.piece[Board[to] & 15][to] ^
           Keys.enPassant[Board[EP_SQUARE] & 63] ^ Keys.blackToMove;
}
