// The engine-move cycle, game end, move entry and undo.
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "book/book.h"
#include "config/settings.h"
#include "driver/driver.h"
#include "search/search.h"

int resignCount;

constexpr int GAME_PLY_LIMIT = 1000;
constexpr int RESIGN_SCORE = -1200;

static void gameOver() {
    printf("game over: ");
    computeAttacks();
    if (sideToMoveInCheck() && !drawAdjudicated)
        printf("%s\n", (ply & 1) ? "1-0" : "0-1");
    else
        printf("1/2-1/2\n");
    computerSide[0] = computerSide[1] = 0;
}

// A book move is played only when it is legal here: the key leaves out the
// castling rights and the en-passant square, so a book position can match a
// position where its move is not allowed.
static int bookMove() {
    int move = probeBook();
    return move && isLegalMove(move) ? move : 0;
}

// Applies the resignation rule; returns true when the move is announced as
// a resignation instead of being printed.
static bool resigns(int score) {
    if (!resign_on) return false;
    if (score >= RESIGN_SCORE) {
        resignCount = 0;
        return false;
    }
    if (resignCount > 2) {
        resignCount = 0;
        return false;
    }
    resignCount++;
    if (resignCount != 3) return false;
    printf("\nresign\n");
    return true;
}

void engineMoveCycle() {
    while (computerSide[ply & 1]) {
        int move = bookMove();
        if (!move) {
            bookSize = 0;
            clearSearchTables();
            move = rootSearch(maxDepth);
            if (!move) {
                gameOver();
                return;
            }
        }
        if (ply >= GAME_PLY_LIMIT || !roomForMove()) {
            printf("game over: ");
            computeAttacks();
            printf("1/2-1/2\n");
            computerSide[0] = computerSide[1] = 0;
            return;
        }
        int score = lastScore;
        if (!resigns(score)) {
            printf("\nmove ");
            if (san_on)
                writeSan(move);
            else
                writeCoordinates(move);
            printf("\n");
            if (score == MATE_SCORE) printf("computer mates\n");
            printf("\n");
        }
        makeMove(move);
        KeyHistory[ply] = computeKey();
    }
}

void endOfInputAdjudication() {
    if (fiftymove_on && fiftyMoveCount > 50)
        printf("zarn adjudicates\nGame ends in a draw!\n1/2-1/2 {Draw by fifty-move rule}\n");
}

void moveEntry(const char *line) {
    int consumed;
    int move = parseMove(line, &consumed);
    if (!move) {
        printf("no such move or command: %s\n", line);
        return;
    }
    if (ply >= MAX_GAME_PLY || !roomForMove()) {
        printf("Error (game too long, %d plies): %s\n", MAX_GAME_PLY, line);
        return;
    }
    makeMove(move);
    KeyHistory[ply] = computeKey();
    if (!xboardMode) showBoard();
}

void undoCommand(const char *) {
    if (undoTop <= 0) {
        printf("cannot undo move\n");
        return;
    }
    unmakeMove();
    computerSide[0] = computerSide[1] = 0;
}
