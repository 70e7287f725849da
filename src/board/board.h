// Board and moves: the one position every other module works on, its keys
// and history, the attack records, move generation with ordering
// priorities, making and unmaking moves through a byte log, FEN set-up, the
// board display and move notation in both directions.
//
// Capacities. The move stack, the undo log and the key history are fixed
// global arrays, sized so that the longest game the program accepts plus the
// deepest search fits, and every write is guarded:
//   - a game holds at most MAX_GAME_PLY plies, more than the longest game
//     the rules allow (with the 75-move rule about 17,700 plies), and every
//     ply of it stays in the key history and the undo log; a move beyond
//     that is refused by the driver with a message;
//   - KeyHistory has KEY_HISTORY_SIZE entries, so a search started at the
//     last game ply still has KEY_HISTORY_SIZE - MAX_GAME_PLY plies of room;
//   - the UndoLog holds at most 15 bytes per ply for every ply KeyHistory can
//     index;
//   - the MoveStack refuses a push when full; the search stops descending
//     (returns its static score) once fewer than SEARCH_RESERVE entries, or
//     too little log or history, are left (roomToSearch).
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

// Every thread has a board of its own: the position, its stacks and log,
// its keys and its attack records are thread-local, so that searches can run
// side by side, each on a copy of the main thread's (saveBoard, loadBoard).
// The modules are linked into programs only (never into a shared library),
// so the local-exec model applies: each access is one instruction relative
// to the thread pointer, as cheap as a global's.
#define THREAD_BOARD __thread __attribute__((tls_model("local-exec")))

// Squares: file * 8 + rank, a1 = 0, a2 = 1, ..., h8 = 63.
// Pieces: 0 empty, 1..6 white K Q R B N P, 7..12 black k q r b n p.
enum Piece : int {
    EMPTY = 0,
    WKING = 1,
    WQUEEN,
    WROOK,
    WBISHOP,
    WKNIGHT,
    WPAWN,
    BKING,
    BQUEEN,
    BROOK,
    BBISHOP,
    BKNIGHT,
    BPAWN
};

inline bool isPawn(int piece) { return piece == WPAWN || piece == BPAWN; }

constexpr const char *PieceLetters = "-KQRBNPkqrbnp";
constexpr const char *START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// Board: 64 squares, then the state slots: the castling rights, the
// en-passant pawn's square, and the ply of the last capture or pawn move
// (the ply its position was reached at), low byte and high byte.
constexpr int CASTLE_RIGHTS = 64;
constexpr int EP_SQUARE = 65;
constexpr int IRREVERSIBLE_PLY = 66;
constexpr int IRREVERSIBLE_HIGH = 67;
constexpr int BOARD_BYTES = 68;
extern THREAD_BOARD uint8_t Board[BOARD_BYTES];
extern THREAD_BOARD int ply;
inline int lastIrreversiblePly() { return Board[IRREVERSIBLE_PLY] | Board[IRREVERSIBLE_HIGH] << 8; }
inline void setIrreversiblePly(int p) {
    Board[IRREVERSIBLE_PLY] = (uint8_t)p;
    Board[IRREVERSIBLE_HIGH] = (uint8_t)(p >> 8);
}

// Move word: bits 0-5 to, 6-11 from, 12 special flag, 13-14 promotion index
// into "QRBN". 0 is no move.
constexpr int SPECIAL_FLAG = 0x1000;
inline int moveTo(int m) { return m & 63; }
inline int moveFrom(int m) { return (m >> 6) & 63; }
inline int promotionIndex(int m) { return (m >> 13) & 3; }

// The squares castling uses, and the castling moves: the king's step of two
// squares towards its rook, flagged special.
enum CastlingSquare : int {
    A1 = 0,
    B1 = 8,
    C1 = 16,
    D1 = 24,
    E1 = 32,
    F1 = 40,
    G1 = 48,
    H1 = 56,
    A8 = 7,
    B8 = 15,
    C8 = 23,
    D8 = 31,
    E8 = 39,
    F8 = 47,
    G8 = 55,
    H8 = 63
};
constexpr int castlingMove(int king, int to) { return SPECIAL_FLAG | king << 6 | to; }
constexpr int WHITE_SHORT_CASTLING = castlingMove(E1, G1); // 0x1830
constexpr int WHITE_LONG_CASTLING = castlingMove(E1, C1);  // 0x1810
constexpr int BLACK_SHORT_CASTLING = castlingMove(E8, G8); // 0x19F7
constexpr int BLACK_LONG_CASTLING = castlingMove(E8, C8);  // 0x19D7

// Capacities (see the header comment).
constexpr int MOVE_STACK_SIZE = 65536;
constexpr int SEARCH_RESERVE = 2048;
constexpr int KEY_HISTORY_SIZE = 32768;
constexpr int MAX_GAME_PLY = KEY_HISTORY_SIZE - 2048;
static_assert(KEY_HISTORY_SIZE <= 65536, "a ply fits the two bytes of the irreversible ply");
constexpr int UNDO_LOG_SIZE = 16 * KEY_HISTORY_SIZE;
constexpr int UNDO_FRAME_MAX = 15;

struct MoveEntry {
    int16_t move;
    uint16_t priority;
};
extern THREAD_BOARD MoveEntry MoveStack[MOVE_STACK_SIZE];
extern THREAD_BOARD int moveTop; // index of the first free entry

extern THREAD_BOARD uint8_t UndoLog[UNDO_LOG_SIZE];
extern THREAD_BOARD int undoTop; // index of the first free byte
constexpr uint8_t UNDO_MARKER = 0xFF;

// Keys.
extern uint32_t KeyTable[12][64];
// KeyTable by piece code with the empty code's row 0 (rows 13 to 15 stay 0
// too, so any byte's low four bits index it), filled with KeyTable.
extern uint32_t SquareKey[16][64];
// The keys of the pieces on the Board XORed together: set by setupFen and
// resetPositionKey, kept up to date by makeMove, which also saves it by ply
// for unmakeMove to restore.
extern THREAD_BOARD uint32_t PieceKey;
extern THREAD_BOARD uint32_t KeyHistory[KEY_HISTORY_SIZE];
extern uint16_t HistoryTable[4096];

// Game counters, changed only by the moves of the game (countGameMove),
// never by a search or a listing that makes moves to look at them: the
// plies since the last capture or pawn move, and the moves (Black's moves
// end them) since then, which the draw rules by move count read.
extern int fiftyMoveCount;
extern int drawMoveCount;
// Counts the move, about to be made in the position on the board, as a
// move of the game.
void countGameMove(int move);

// Attack records.
struct SideInfo {
    uint8_t attacks[64];
    int32_t kingSquare;
    uint8_t pawnFiles[10];
    // Bit r of entry f + 1 is set when this side has a pawn on file f, rank
    // r (entries 0 and 9 stay 0): the evaluation's backward-pawn test reads
    // it instead of scanning the board again.
    uint8_t pawnRanks[10];
};
extern THREAD_BOARD SideInfo whiteInfo, blackInfo;
extern THREAD_BOARD SideInfo *friendInfo, *enemyInfo;

// Constant tables.
// Line directions and knight jumps, one bit each; a set of them is a byte
// mask walked lowest bit first.
inline constexpr int StepOffset[8] = {1, 9, 8, 7, -1, -9, -8, -7};
inline constexpr int KnightOffset[8] = {-6, 10, 17, 15, -10, 6, -15, -17};
// Bit d is set when the step (or knight jump) d from the square stays on
// the board; one row per file, ranks 1 to 8.
inline constexpr uint8_t NeighbourMask[64] = {
#include "board/neighbour_mask.inc"
};
inline constexpr uint8_t KnightMask[64] = {
#include "board/knight_mask.inc"
};
// The squares a king or a knight reaches from each square, in the order of
// the direction bits (lowest first), with their count.
struct StepTargets {
    uint8_t count[64];
    uint8_t square[64][8];
};
constexpr StepTargets buildTargets(const uint8_t *masks, const int *offsets) {
    StepTargets t{};
    for (int s = 0; s < 64; s++)
        for (int d = 0; d < 8; d++)
            if (masks[s] & (1 << d)) t.square[s][t.count[s]++] = (uint8_t)(s + offsets[d]);
    return t;
}
inline constexpr StepTargets KingTargets = buildTargets(NeighbourMask, StepOffset);
inline constexpr StepTargets KnightTargets = buildTargets(KnightMask, KnightOffset);
// What a piece adds to the generator's priority of a move that captures it,
// or takes from that of a move of it to an attacked square, by piece code.
extern const int PriorityValue[13];
extern const uint8_t CastleMask[64];

// The set of occupied squares, bit s for square s, read eight squares at a
// time: every code is at most 12, so adding 0x7F to a byte sets its top bit
// exactly when the byte is not zero, without a carry into the next byte.
static_assert(std::endian::native == std::endian::little, "occupiedSquares reads board bytes as words");
inline uint64_t occupiedSquares() {
    uint64_t occupied = 0;
    for (int file = 0; file < 8; file++) {
        uint64_t word;
        __builtin_memcpy(&word, Board + file * 8, 8);
        uint64_t tops = ((word + 0x7F7F7F7F7F7F7F7FULL) & 0x8080808080808080ULL) >> 7;
        occupied |= ((tops * 0x0102040810204080ULL) >> 56) << (file * 8);
    }
    return occupied;
}

// Position model and FEN (position.cpp). setupFen returns 1 when the text
// was read, 0 after its report of a placement it cannot read (by default
// "fen error" and an empty line; a protocol that words its own report
// installs null); showing the board afterwards is the caller's business.
// The castling field may be written as KQkq or by the rooks' files
// (Shredder-FEN, X-FEN), and words after the six fields are passed over. A
// position that no game reaches this way is refused with the same report,
// and the position before it kept: a side with more than MAX_SIDE_PIECES
// pieces or MAX_SIDE_PAWNS pawns, or the side not to move in check.
constexpr int MAX_SIDE_PIECES = 16;
constexpr int MAX_SIDE_PAWNS = 8;
void fillKeyTable();
int setupFen(const char *text);
extern void (*reportFenError)();
void printFenError();
uint32_t computeKey();
void resetPositionKey(); // PieceKey from the Board
// The key of the position as computeKey gives it, from PieceKey.
inline uint32_t positionKey() {
    uint32_t key = PieceKey ^ ((ply & 1) ? 0u : 1u);
    assert(key == computeKey());
    return key;
}
void showBoard();
// The full key (full_key.cpp): 64 bits of every piece on its square, the
// castling rights, the en-passant square and the side to move, for the
// strong search's table (the 32-bit key above leaves out the rights and
// the en-passant square). fullKeyAfterMove gives the full key of the
// position the last move or pass led to from the full key of the one before
// it, reading the move's undo frame instead of the whole board.
// likelyKeyAfter gives, before a move is made, the full key after it when
// it moves one piece and perhaps captures on its target square and changes
// no castling right (most moves); for the others it is only a guess, good
// enough to start loading a table entry early.
uint64_t fullKey();
uint64_t fullKeyAfterMove(uint64_t before);
uint64_t likelyKeyAfter(uint64_t before, int move);

// What another thread needs of this thread's board to search from its
// position: the squares and state, the ply, the stack and log heights (so
// that it has the same room) and the keys back to the game's start (for
// repetitions). A search thread loads it into its own board, which
// computeAttacks then completes.
struct BoardCopy {
    uint8_t board[BOARD_BYTES];
    int ply, moveTop, undoTop;
    uint32_t pieceKey;
    uint32_t keyHistory[KEY_HISTORY_SIZE];
};
void saveBoard(BoardCopy &copy);
void loadBoard(const BoardCopy &copy);

// Attack tables (attacks.cpp).
void computeAttacks();
inline bool sideToMoveInCheck() { return enemyInfo->attacks[friendInfo->kingSquare] != 0; }
// After makeMove + computeAttacks: the move just made left its king attacked.
inline bool moverLeftInCheck() { return friendInfo->attacks[enemyInfo->kingSquare] != 0; }
// The same test right after makeMove, without the attack records: the
// mover's king (its highest-numbered one, a1 without one, as the records
// have it) is attacked by the side now to move.
bool moverKingAttacked();

// Move generation (movegen.cpp). Priorities: a quiet move's base, and a
// capture's base to which the victim's value is added; the capture base is
// also the threshold of the quiescence search, which keeps exactly the
// captures that cannot lose material at once, the promotions and castling.
constexpr int QUIET_BASE = 5120;
constexpr int CAPTURE_BASE = 5632;
extern THREAD_BOARD uint16_t genThreshold;
void generateMoves(unsigned threshold);
// The moves of generateMoves(threshold) that start on a square of origins
// and end on a square of targets (bit s for square s), in the same order.
void generateMovesBetween(unsigned threshold, uint64_t origins, uint64_t targets);
int addMove(int from, int to);
void addPromotions(int from, int to);

// Legality from the piece sets (legality.cpp), for the strong search: what
// a node needs to know once to test its moves before they are made, without
// the attack records. A set has bit s for square s.
struct NodeSets {
    uint64_t pieces[13]; // by piece code, entry 0 unused
    uint64_t own, enemy, occupied;
    // The enemy pieces that attack the king of the side to move, and its own
    // pieces that stand alone between that king and an enemy slider.
    uint64_t checkers, pinned;
    // The squares the enemy attacks with the king of the side to move taken
    // off the board, so that a king stepping back along a checking line is
    // seen to stay attacked.
    uint64_t enemyAttacks;
    // The squares of the kings (the highest-numbered of a side's, as the
    // attack records have it), -1 without one; its checks and pins are
    // those of that king.
    int king, enemyKing;
    bool white;
};
void computeNodeSets(NodeSets &n);
// Whether the king of the side to move is attacked, from the piece sets
// alone: sideToMoveInCheck without the records (a side without a king is
// never in check here).
bool kingAttackedBySets();
// The same from the board's piece sets already read (readPieceSets of
// board/bitboard.h), for a node that needs both: checkersIn gives the
// enemy pieces that attack the king of the side to move (none without a
// king), and computeNodeSetsFrom takes them.
struct PieceSets;
uint64_t checkersIn(const PieceSets &p);
void computeNodeSetsFrom(NodeSets &n, const PieceSets &p, uint64_t checkers);
// Moves onto the MoveStack with priority 0, in the encoding generateMoves
// gives them (the same special flags), out of check: generateNoisy the
// captures (en passant among them) and the promotions, all four pieces of
// each; generateQuiets the rest, castling included. Together they are the
// pseudo-legal moves of generateMoves(0). In check generateEvasions gives
// the legal moves and nothing else.
void generateNoisy(const NodeSets &n);
void generateQuiets(const NodeSets &n);
void generateEvasions(const NodeSets &n);
// Whether generateMoves(0) would give the move in this position (a table
// move, a killer or a counter move can then be tried before generating).
bool isPseudoLegal(int move, const NodeSets &n);
// Whether a pseudo-legal move keeps the king of the side to move safe,
// tested before it is made.
bool isLegal(int move, const NodeSets &n);
// The squares the pieces of a side attack, and the number of attacks its
// pieces make on the squares of a set (each piece and each of a pawn's two
// capture directions counted once per square, as the attack records count).
uint64_t attackedBy(const uint64_t *pieces, bool white, uint64_t occupied);
int attacksOnSquares(const uint64_t *pieces, uint64_t occupied, bool white, uint64_t squares);

// Make and unmake (makemove.cpp).
void makeMove(int move);
void unmakeMove();
// The number of moves the undo log can take back, counted up to most.
int undoFramesKept(int most);
// Passes the move to the other side (for the strong search's null-move
// test): the en-passant square is cleared and the irreversible-move marker
// set, so no repetition is found across the pass; unmakeMove takes it back.
// The attack records are not rebuilt.
void makeNullMove();
// Makes the move and rebuilds the attack records; a move that leaves the
// mover's own king attacked is taken back at once and false returned.
bool makeLegalMove(int move);
// The second half of makeLegalMove, for a move just made.
bool standsLegal();
// Whether the move keeps its own king safe; it is made and taken back (the
// attack records are left describing the position after it when it does).
bool triesLegal(int move);
// True when one more move fits in the undo log and the key history.
inline bool roomForMove() {
    return undoTop + UNDO_FRAME_MAX < UNDO_LOG_SIZE && ply + 1 < KEY_HISTORY_SIZE && ply >= 0;
}
// True when the search may open one more node with its own frame.
inline bool roomToSearch() {
    return moveTop + SEARCH_RESERVE <= MOVE_STACK_SIZE && undoTop + 4 * UNDO_FRAME_MAX < UNDO_LOG_SIZE &&
           ply + 4 < KEY_HISTORY_SIZE;
}

// Notation (notation.cpp).
void writeSan(int move);
void writeCoordinates(int move);
int parseMove(const char *text, int *consumed);
// parseMove for a text that is one move and nothing else (blanks around it
// allowed): a text with characters the move's reading does not take is no
// move, and is refused without a report.
int parseWholeMove(const char *text);
// How parseMove reports a text that names more than one legal move. The
// default prints "ambiguous!" and the text; the console shows the board
// between the two, and a protocol without such messages stays silent.
extern void (*reportAmbiguity)(const char *text);
void printAmbiguity(const char *text);
void listMoves(const char *line); // the "ls" command
int compareMoves(const void *a, const void *b);
void sortFrame(int base); // sorts MoveStack[base .. moveTop) with compareMoves
// Swaps the highest entry of the order of compareMoves in the non-empty frame
// MoveStack[base .. moveTop) to its top.
void bringBestToTop(int base);
int isLegalMove(int move); // the move is among the legal moves of the position

// Perft (perft.cpp): the number of leaves of the legal move tree to depth;
// the attack records must describe the current position.
unsigned long long perft(int depth);
