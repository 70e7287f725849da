// Fuzzes FEN set-up: the input (up to its first NUL) is given to setupFen.
// The result must be the board the FEN rules describe, computed here on the
// side; a refused text must leave ply, the move stack and the undo log
// alone, and a position no game reaches (too many pieces or pawns on a side,
// the side not to move in check) the whole game before it. A position that was set up is then worked on as
// the program would: every pseudo-legal move is made and taken back, the legal ones are written in SAN, the
// moves are listed and a short search runs (the classic search, then for a quarter of the inputs the strong
// one, each stopped when it has used its share of the budget), and each of these must leave the position
// exactly as it was.
#include <cstring>
#include <string>

#include "board/board.h"
#include "config/settings.h"
#include "driver/driver.h"
#include "fuzz_common.h"
#include "search/search.h"

namespace {

constexpr long EVALUATION_BUDGET = 5000;
constexpr long SEARCH_SHARE = 1000;

struct Expected {
    uint8_t board[BOARD_BYTES];
    int ply;
    bool accepted;
    bool kept; // refused after the placement was read: the game is kept whole
};

bool isFenSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next blank-separated word of the text, cut to at most size - 1
// characters (the reader keeps words in buffers of fixed sizes); *text is
// moved past the whole word.
std::string nextWord(const char *&text, size_t size) {
    while (isFenSpace(*text)) text++;
    std::string word;
    for (; *text && !isFenSpace(*text); text++)
        if (word.size() < size - 1) word += *text;
    return word;
}

// Whether a piece of the given colour attacks the square: a pawn from the
// rank behind it, a knight's jump, a king's step, or a queen, rook or bishop
// as the nearest piece on one of its lines.
bool attackedBy(const uint8_t *board, int square, bool white) {
    int file = square / 8, rank = square % 8, own = white ? 0 : BKING - WKING;
    auto at = [&](int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8 ? board[f * 8 + r] : -1; };
    int behind = white ? rank - 1 : rank + 1;
    if (at(file - 1, behind) == WPAWN + own || at(file + 1, behind) == WPAWN + own) return true;
    static constexpr int jumps[8][2] = {{1, 2},   {2, 1},   {2, -1}, {1, -2},
                                        {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    for (const auto &j : jumps)
        if (at(file + j[0], rank + j[1]) == WKNIGHT + own) return true;
    static constexpr int lines[8][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}, {1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    for (int d = 0; d < 8; d++) {
        int df = lines[d][0], dr = lines[d][1];
        if (at(file + df, rank + dr) == WKING + own) return true;
        int slider = d < 4 ? WROOK + own : WBISHOP + own;
        int f = file + df, r = rank + dr;
        while (at(f, r) == EMPTY) f += df, r += dr;
        if (at(f, r) == slider || at(f, r) == WQUEEN + own) return true;
    }
    return false;
}

// A position some game can reach as far as the reader judges it: at most 16
// pieces and 8 pawns a side, and no king of the side not to move attacked.
bool reachable(const uint8_t *board, bool black) {
    int pieces[2] = {0, 0}, pawns[2] = {0, 0};
    for (int s = 0; s < 64; s++) {
        if (board[s] == EMPTY) continue;
        int side = board[s] >= BKING;
        pieces[side]++;
        pawns[side] += board[s] == WPAWN || board[s] == BPAWN;
    }
    for (int side = 0; side < 2; side++)
        if (pieces[side] > 16 || pawns[side] > 8) return false;
    int waitingKing = black ? WKING : BKING;
    for (int s = 0; s < 64; s++)
        if (board[s] == waitingKing && attackedBy(board, s, !black)) return false;
    return true;
}

// The file of the king on its first rank (the first from the a-file), the
// e-file without one there.
int kingFile(const uint8_t *board, int king, int rank) {
    for (int file = 0; file < 8; file++)
        if (board[file * 8 + rank] == king) return file;
    return 4;
}

// The FEN rules: placement from rank 8 down, digits for empty squares, a
// rank cut short by "/", nothing placed off the board (a bad placement is
// refused with the squares read so far on the board and the game's ply).
// Then three words: the side to move (black when it begins with "b"), the
// castling field (KQkq, or rooks' files: A-H for White, a-h for Black, the
// king's side when beyond the king's file; the word is read as far as its
// first 31 characters) and the en-passant field (its first letter gives the
// file). A position no game reaches is refused and the game kept whole.
Expected expectedSetup(const char *text, const fuzz::Snapshot &game) {
    Expected e{};
    e.ply = game.ply;
    while (isFenSpace(*text)) text++;
    int rank = 7, file = 0;
    const char *p = text;
    while (!(rank == 0 && file >= 8)) {
        char c = *p++;
        const char *letter = c ? strchr(PieceLetters + 1, c) : nullptr;
        if (c == '/' && rank > 0) {
            rank--;
            file = 0;
        } else if (c >= '1' && c <= '8' && file + (c - '0') <= 8) {
            file += c - '0';
        } else if (letter && file < 8) {
            e.board[file * 8 + rank] = (uint8_t)(letter - PieceLetters);
            file++;
        } else {
            return e; // refused: the squares read so far stay
        }
    }
    bool black = nextWord(p, 8)[0] == 'b';
    std::string castling = nextWord(p, 32), passant = nextWord(p, 8);
    int whiteKing = kingFile(e.board, WKING, 0), blackKing = kingFile(e.board, BKING, 7);
    for (char c : castling) {
        if (c == 'K' || (c >= 'A' && c <= 'H' && c - 'A' > whiteKing)) e.board[CASTLE_RIGHTS] |= 1;
        if (c == 'Q' || (c >= 'A' && c <= 'H' && c - 'A' <= whiteKing)) e.board[CASTLE_RIGHTS] |= 2;
        if (c == 'k' || (c >= 'a' && c <= 'h' && c - 'a' > blackKing)) e.board[CASTLE_RIGHTS] |= 4;
        if (c == 'q' || (c >= 'a' && c <= 'h' && c - 'a' <= blackKing)) e.board[CASTLE_RIGHTS] |= 8;
    }
    if (passant[0] >= 'a' && passant[0] <= 'h')
        e.board[EP_SQUARE] = (uint8_t)((passant[0] - 'a') * 8 + (black ? 3 : 4));
    if (!reachable(e.board, black)) {
        memcpy(e.board, game.board, sizeof e.board);
        e.kept = true;
        return e;
    }
    e.accepted = true;
    e.ply = black;
    e.board[IRREVERSIBLE_PLY] = (uint8_t)e.ply;
    return e;
}

// A game in progress, so that a refused FEN has something to leave alone.
void startAGame() {
    setupFen(START_FEN);
    int consumed;
    makeMove(parseMove("e2e4", &consumed));
    KeyHistory[ply] = computeKey();
}

fuzz::Snapshot before, after;

void checkMovesTakeBack() {
    computeAttacks();
    generateMoves(0);
    int count = moveTop;
    for (int i = 0; i < count; i++) {
        int move = MoveStack[i].move;
        fuzz::take(before);
        makeMove(move);
        fuzz::checkBoardCodes();
        computeAttacks();
        bool legal = !moverLeftInCheck();
        unmakeMove();
        fuzz::take(after);
        FUZZ_CHECK(fuzz::same(before, after));
        if (!legal) continue;
        fuzz::printed([&] { writeSan(move); });
        fuzz::take(after);
        FUZZ_CHECK(fuzz::same(before, after));
    }
    moveTop = 0;
}

bool searchedSinceClear;

// Returns false when the budget stopped the search in the middle of its tree.
bool checkSearchTakesBack(int depth, bool strong) {
    fuzz::take(before);
    listMoves("ls");
    fuzz::take(after);
    FUZZ_CHECK(fuzz::same(before, after));
    if (searchedSinceClear) clearSearchTables();
    searchedSinceClear = true;
    fuzz::setBudgets(EVALUATION_BUDGET, 1);
    fuzz::setSearchShare(SEARCH_SHARE, false);
    try {
        if (strong) {
            clearStrongTables();
            strongRootSearch(depthAndBudget(depth, moveTime));
        } else {
            rootSearch(depthAndBudget(depth, moveTime));
        }
    } catch (const fuzz::BudgetSpent &) {
        return false; // the next input sets up anew
    }
    fuzz::take(after);
    FUZZ_CHECK(fuzz::same(before, after));
    return true;
}

} // namespace

void fuzz::startHarness() {
    setOutputMode(0);
    maxDepth = 2;
    moveTime = UNLIMITED_BUDGET;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *fen = text.c_str();
    startAGame();
    fuzz::Snapshot game;
    fuzz::take(game);
    Expected expected = expectedSetup(fen, game);
    int result = setupFen(fen);
    FUZZ_CHECK(result == (int)expected.accepted);
    if (!expected.accepted) {
        FUZZ_CHECK(memcmp(Board, expected.board, sizeof Board) == 0);
        FUZZ_CHECK(ply == game.ply && moveTop == game.moveTop && undoTop == game.undoTop);
        if (expected.kept) {
            fuzz::take(after);
            FUZZ_CHECK(fuzz::same(game, after));
            FUZZ_CHECK(KeyHistory[ply] == computeKey());
        }
        return 0;
    }
    FUZZ_CHECK(memcmp(Board, expected.board, sizeof Board) == 0);
    FUZZ_CHECK(ply == expected.ply && moveTop == 0 && undoTop == 0);
    FUZZ_CHECK(KeyHistory[ply] == computeKey());
    fuzz::checkState();
    checkMovesTakeBack();
    if (!checkSearchTakesBack(1 + (int)(size % 2), false)) return 0;
    fuzz::checkState();
    // A quarter of the inputs run the strong search as well.
    if (size % 4 == 3 && checkSearchTakesBack(1 + (int)(size / 4 % 4), true)) fuzz::checkState();
    return 0;
}
