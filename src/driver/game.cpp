// The engine-move service: the engine's moves from book and search, the
// thinking output, the rules of the game around a search (draws by move
// number, resignation, the game's length and end), move entry and undo.
#include <cstdio>

#include "board/board.h"
#include "book/book.h"
#include "config/settings.h"
#include "core/core.h"
#include "driver/driver.h"

int resignCount;
int drawAdjudicated;
int clockCentis = -1;
int stMillis;
int levelMoves, levelBaseMillis, levelIncrementMillis;

// The console ends the program's own play here, so that a game it plays
// against itself ends; under xboard the front end ends a game by the rules.
constexpr int GAME_PLY_LIMIT = 1000;
constexpr int RESIGN_SCORE = -1200;

static void writeMove(int move) {
    if (san_on)
        writeSan(move);
    else
        writeCoordinates(move);
}

// --- the thinking output ---

// "depth score centiseconds nodes " and, after an iteration with time left,
// the line, each move written from its own position (the moves are played
// and taken back).
static void printNumbers(const SearchReport &r) {
    printf("%i %i %i %i ", r.depth, r.score, r.centiseconds, r.nodes);
}

static void printIteration(const SearchReport &r) {
    printNumbers(r);
    for (int i = 0; i < r.lineLength; i++) {
        writeMove(r.line[i]);
        printf(" ");
        if (!roomForMove()) break;
        makeMove(r.line[i]);
    }
    while (ply > startPly) unmakeMove();
    printf("\n");
}

static void printDrawOffer() {
    printf("I (zarn) think this game is going nowhere\nI (zarn) offer my opponent a draw\noffer draw\n");
}

// The search has spent its budget: the numbers without the line, the node
// rate, and the rules by move number, which apply only to a search that
// ended on time. Returns 1 when the game is declared drawn.
static int printSearchDone(const SearchReport &r) {
    printNumbers(r);
    if (show_nodes_per_sec) printf("\nzarn %i.000 Nodes/sec\n", r.nodeRate);
    int moveNumber = ply / 2 + 1;
    if (draw_on == 1 && drawmovelimit_on == 1 && moveNumber >= drawlimitthreshold) printDrawOffer();
    if (drawmovelimit_on == 1 && moveNumber >= drawforcethreshold) {
        printf("zarn adjudicates\ngame is a draw \nmove limit for draw reached\n1/2-1/2 {Draw forced by "
               "zarn.ini}\n");
        drawAdjudicated = 1;
        return 1;
    }
    return 0;
}

const SearchReporter ThinkingReporter = {printIteration, printSearchDone, printDrawOffer};

// --- searching for a move ---

int searchMove(int depth) {
    drawAdjudicated = 0;
    return searchPosition(depthAndBudget(depth, moveTime));
}

MoveClock gameClock() {
    MoveClock clock;
    clock.remaining = clockCentis >= 0 ? clockCentis * 10LL : -1;
    clock.increment = levelIncrementMillis;
    clock.movesToGo = levelMoves > 0 ? levelMoves - (ply / 2) % levelMoves : 0;
    clock.moveTime = stMillis > 0 ? stMillis : -1;
    return clock;
}

int searchGameMove(int depth) {
    drawAdjudicated = 0;
    SearchLimits limits = depthAndBudget(depth, moveTime);
    applyGameClock(limits, gameClock());
    limits.poll = inputWatch();
    return searchPosition(limits);
}

void testCommand(const char *line) {
    int depth = searchDepth(2LL * maxDepth);
    int number;
    const char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    while (*p && *p != ' ' && *p != '\t') p++;
    if (readInt(p, &number)) depth = searchDepth(number);
    // Book records read as table slots are noise: start from a clean table.
    if (bookSize > 0) clearArena();
    bookSize = 0;
    searchMove(depth);
}

// --- the engine-move cycle and game end ---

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
            prepareSearchTables();
            move = searchGameMove(maxDepth);
            if (!move) {
                gameOver();
                return;
            }
        }
        if ((!xboardMode && ply >= GAME_PLY_LIMIT) || ply >= MAX_GAME_PLY || !roomForMove()) {
            printf("game over: ");
            computeAttacks();
            printf("1/2-1/2\n");
            computerSide[0] = computerSide[1] = 0;
            return;
        }
        int score = lastScore;
        if (!resigns(score)) {
            printf("\nmove ");
            writeMove(move);
            printf("\n");
            if (score == MATE_SCORE) printf("computer mates\n");
            printf("\n");
        }
        countGameMove(move);
        makeMove(move);
        KeyHistory[ply] = computeKey();
    }
}

// Fifty moves of each side without a capture or a pawn move.
constexpr int FIFTY_MOVE_PLIES = 100;

void endOfInputAdjudication() {
    if (fiftymove_on && fiftyMoveCount >= FIFTY_MOVE_PLIES)
        printf("zarn adjudicates\nGame ends in a draw!\n1/2-1/2 {Draw by fifty-move rule}\n");
}

// --- move entry and undo ---

void moveEntry(const char *line) {
    int move = parseWholeMove(line);
    if (!move) {
        printf("no such move or command: %s\n", line);
        return;
    }
    if (ply >= MAX_GAME_PLY || !roomForMove()) {
        printf("Error (game too long, %d plies): %s\n", MAX_GAME_PLY, line);
        return;
    }
    countGameMove(move);
    makeMove(move);
    KeyHistory[ply] = computeKey();
    showPosition();
}

void undoCommand(const char *) {
    if (undoTop <= 0) {
        printf("cannot undo move\n");
        return;
    }
    unmakeMove();
    computerSide[0] = computerSide[1] = 0;
}
