// Fuzzes FEN set-up: the input (up to its first NUL) is given to setupFen.
// The result must be the board the FEN rules describe, computed here on the
// side; a refused text must leave ply, the move stack and the undo log
// alone. A position that was set up is then worked on as the program would:
// every pseudo-legal move is made and taken back, the legal ones are written
// in SAN, the moves are listed and a short search runs (the classic search,
// then for a quarter of the inputs the strong one, each stopped when it has
// used its share of the budget), and each of these must leave the position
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
};

bool isFenSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The FEN rules: placement from rank 8 down, digits for empty squares, a
// rank cut short by "/", nothing placed off the board; the side letter one
// separator after the field; castling letters and the en-passant file from
// anywhere after that.
Expected expectedSetup(const char *text) {
    Expected e{};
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
    e.accepted = true;
    if (p[0] == '\0' || p[1] == '\0') return e;
    e.ply = p[1] == 'b';
    for (const char *q = p + 2; *q; q++) {
        if (*q == 'K') e.board[CASTLE_RIGHTS] |= 1;
        if (*q == 'Q') e.board[CASTLE_RIGHTS] |= 2;
        if (*q == 'k') e.board[CASTLE_RIGHTS] |= 4;
        if (*q == 'q') e.board[CASTLE_RIGHTS] |= 8;
        if (*q >= 'a' && *q <= 'h') e.board[EP_SQUARE] = (uint8_t)((*q - 'a') * 8 + (e.ply ? 3 : 4));
    }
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

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::quietStart();
    setOutputMode(0);
    maxDepth = 2;
    moveTime = UNLIMITED_BUDGET;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *fen = text.c_str();
    Expected expected = expectedSetup(fen);
    startAGame();
    fuzz::Snapshot game;
    fuzz::take(game);
    setupFen(fen);
    if (!expected.accepted) {
        FUZZ_CHECK(memcmp(Board, expected.board, sizeof Board) == 0);
        FUZZ_CHECK(ply == game.ply && moveTop == game.moveTop && undoTop == game.undoTop);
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
