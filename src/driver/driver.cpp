// Start-up, the command loop, the shared command rows and the commands
// that behave alike in every protocol, the switch between output modes and
// the reset of the whole engine.
#include "driver/driver.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "book/book.h"
#include "config/settings.h"
#include "core/arena.h"
#include "core/core.h"
#include "eval/eval.h"

int computerSide[2];
int maxDepth = 32;
int moveTime;
int depthLimited;
bool strongXboardChosen;

const Command *const *CommandTable = ConsoleTable.data();
int CommandCount;

static void onInterrupt(int signalNumber) { signal(signalNumber, onInterrupt); }

static int countRows(const Command *const *table) {
    int n = 1;
    while (table[n - 1]->name) n++;
    return n;
}

void installHooks(const OutputHooks &hooks) {
    if (hooks.table) CommandTable = hooks.table;
    searchReporter = hooks.reporter;
    reportAmbiguity = hooks.ambiguity;
    reportFenError = hooks.fenError;
    bookLoadStarted = hooks.bookLoadStarted;
    bookLoadEnded = hooks.bookLoadEnded;
    bookMissing = hooks.bookMissing;
    bookReadFailed = hooks.bookReadFailed;
}

// A network file the strong search cannot read, said in the form of the
// mode: a line at the console, a comment under xboard, an info string under
// UCI.
static void consoleNetworkProblem(const char *message) { printf("%s\n", message); }
static void xboardNetworkProblem(const char *message) { printf("# %s\n", message); }
static void uciNetworkProblem(const char *message) { printf("info string %s\n", message); }

void setOutputMode(int mode) {
    xboardMode = mode == XBOARD_MODE;
    uciMode = mode == UCI_MODE;
    reportNetworkProblem = mode == UCI_MODE      ? uciNetworkProblem
                           : mode == XBOARD_MODE ? xboardNetworkProblem
                                                 : consoleNetworkProblem;
    if (mode == UCI_MODE)
        installUci();
    else if (mode == XBOARD_MODE)
        installXboard();
    else
        installConsole();
    CommandCount = countRows(CommandTable);
}

void resetEngineState() {
    setOutputMode(CONSOLE_MODE);
    strongXboardChosen = false;
    resetStrongXboard();
    resetUciInput();
    forgetEndOfInput();
    ownBook = true;
    analyseMode = ponderOption = positionRefused = limitStrength = false;
    uciElo = UCI_ELO_MAX;
    multiPvOption = 1;
    hashMegabytes = HASH_DEFAULT_MB;
    sizeStrongTable(0);
    randomSeed = 1;
    fillKeyTable();
    resetSettings();
    memset(KeyHistory, 0, sizeof KeyHistory);
    memset(HistoryTable, 0, sizeof HistoryTable);
    setupFen(START_FEN);
    computerSide[0] = computerSide[1] = 0;
    maxDepth = 4;
    moveTime = UNLIMITED_BUDGET;
    depthLimited = 0;
    resignCount = 0;
    drawAdjudicated = 0;
    clockCentis = -1;
    stMillis = levelMoves = levelBaseMillis = levelIncrementMillis = 0;
    fiftyMoveCount = drawMoveCount = 0;
    rootScore = lastScore = 0;
    pvLength[0] = 0;
    searchStopped = 0;
    bookSize = 0;
    bookState = IN_BOOK;
}

// The book that start-up could not open, or null. The console's exit for a
// missing book waits for the first line: a UCI front end, whose first line
// is "uci", plays on without a book.
static const char *missingAtStartUp;
static void noteMissingBook(const char *fileName) { missingAtStartUp = fileName; }

void startUp() {
    adviseArenaPages();
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stdin, nullptr, _IONBF, 0);
    initClock();
    setOutputMode(CONSOLE_MODE);
    maxDepth = 4;
    moveTime = UNLIMITED_BUDGET;
    printf("\nThis is ZARN 1.6h (unofficial)\n"
           "ZARN, a chess engine for the console and xboard front ends\n"
           "\n"
           "Copyright (c) the ZARN authors\n"
           "Free software under the MIT licence; see the file LICENSE.\n"
           "\n"
           "Type 'help' for a list of commands\n"
           "\n");
    signal(SIGINT, onInterrupt);
    fillKeyTable();
    newCommand("new");
    loadSettings("zarn.ini");
    bookMissing = noteMissingBook;
    loadBook("big.bk");
    bookMissing = missingBookPrompt;
}

// --- the commands shared by the protocols ---

static void helpCommand(const char *) {
    printf("commands are:\n");
    for (int i = 0; i < CommandCount; i++)
        if (CommandTable[i]->help)
            printf("%-8s - %s\n", CommandTable[i]->name ? CommandTable[i]->name : "", CommandTable[i]->help);
}

// A new game, or a position set up, starts with a clean resignation state:
// the last game's lost score must not count against the new game's book
// moves. The clock of the last game is forgotten too; the front end tells
// the new one before ZARN's first move.
static void forgetLastGame() {
    lastScore = 0;
    resignCount = 0;
}

void newCommand(const char *) {
    setupFen(START_FEN);
    showPosition();
    computerSide[0] = 0;
    computerSide[1] = 1;
    randomSeed = (int32_t)calendarSeconds();
    forgetLastGame();
    clockCentis = -1;
    fiftyMoveCount = drawMoveCount = 0;
}

static void goCommand(const char *) {
    computerSide[ply & 1] = 1;
    computerSide[(ply & 1) ^ 1] = 0;
}

static void quitCommand(const char *) { endProcess(0); }

static void bothCommand(const char *) { computerSide[0] = computerSide[1] = 1; }

static void forceCommand(const char *) { computerSide[0] = computerSide[1] = 0; }

// "white" and "black" keep the pieces but start a new move history with the
// named side to move.
static void restartHistory(int newPly) {
    ply = newPly;
    moveTop = 0;
    undoTop = 0;
    KeyHistory[ply] = computeKey();
}

void whiteCommand(const char *) {
    printf("\nzarn playing white\n");
    computerSide[0] = 0;
    computerSide[1] = 1;
    restartHistory(0);
    reloadAfterWhite();
}

void blackCommand(const char *) {
    printf("\nzarn playing black\n");
    computerSide[0] = 1;
    computerSide[1] = 0;
    restartHistory(1);
}

void fenCommand(const char *line) {
    while (isalpha((unsigned char)*line)) line++;
    if (!setupFen(line)) return;
    showPosition();
    forgetLastGame();
}

static void xboardCommand(const char *) {
    setOutputMode(XBOARD_MODE);
    printf("feature done=0\n");
    if (strongSearchChosen()) strongXboardChosen = true;
}

void ignoreCommand(const char *) {}

const Command SharedRows[SHARED_ROW_COUNT] = {
    {"help", helpCommand, "show this list of commands"},
    {"ls", listMoves, "list moves"},
    {"new", newCommand, "new game"},
    {"go", goCommand, "computer starts playing"},
    {"test", testCommand, "search (depth)"},
    {"quit", quitCommand, "leave chess program"},
    {"sd", sdCommand, "set maximum search depth (plies)"},
    {"both", bothCommand, "computer plays both sides"},
    {"force", forceCommand, "computer plays neither side"},
    {"white", whiteCommand, "set computer to play white"},
    {"black", blackCommand, "set computer to play black"},
    {"book", bookCommand, "lookup current position in book"},
    {"undo", undoCommand, "undo move"},
    {"xboard", xboardCommand, "switch to xboard mode"},
    {"fen", fenCommand, "setup new position"},
    {"level", levelCommand, "set time control (moves time inc)"},
    {"st", stCommand, "set time control"},
    {"post", ignoreCommand, ""},
    {"nopost", ignoreCommand, ""},
    {".", ignoreCommand, ""},
    {"computer", ignoreCommand, ""},
    {"hard", ignoreCommand, ""},
    {"?", ignoreCommand, ""},
    {"random", ignoreCommand, ""},
    {"result", resultCommand, ""},
    {"setboard", fenCommand, ""},
};

// --- the loop ---

static Handler lookUp(const char *word) {
    int i = 0;
    while (CommandTable[i]->name && strcmp(CommandTable[i]->name, word) != 0) i++;
    return CommandTable[i]->handler;
}

void processLine(const char *line) {
    char word[256];
    if (sscanf(line, "%255s", word) != 1) return;
    if (xboardMode) noteXboardLine(word);
    lookUp(word)(line);
    if (computerSide[ply & 1] && !strongXboardChosen) engineMoveCycle();
}

constexpr int LINE_SIZE = 256;
// A descriptor that fails this many reads in a row is treated as ended, so
// a broken input cannot spin the loop for ever.
constexpr int MAX_READ_ERRORS = 100;

// Standard input of the console and xboard, read from descriptor 0 a block
// at a time (a line of any length costs a read a block): the bytes not yet
// taken are InputBlock[inputStart .. inputEnd).
constexpr int INPUT_BLOCK_SIZE = 65536;
static char InputBlock[INPUT_BLOCK_SIZE];
static int inputStart, inputEnd;
static bool inputEnded;

// Reads what the descriptor has into the free end of the block; false once
// the input has ended (or failed past recovery). Blocks until something
// arrives.
static bool fillInput() {
    if (inputStart == inputEnd) inputStart = inputEnd = 0;
    if (inputStart > 0 && inputEnd == INPUT_BLOCK_SIZE) {
        memmove(InputBlock, InputBlock + inputStart, (size_t)(inputEnd - inputStart));
        inputEnd -= inputStart;
        inputStart = 0;
    }
    for (int errors = 0; !inputEnded && inputEnd < INPUT_BLOCK_SIZE;) {
        ssize_t n = read(0, InputBlock + inputEnd, (size_t)(INPUT_BLOCK_SIZE - inputEnd));
        if (n > 0) {
            inputEnd += (int)n;
            return true;
        }
        if (n == 0 || ++errors >= MAX_READ_ERRORS) {
            inputEnded = true;
        } else if (errno != EINTR) {
            printf("error: %s\n", strerror(errno));
        }
    }
    return !inputEnded;
}

// Reads one line into buffer (its first LINE_SIZE - 1 characters); false at
// the end of input, where a last line without a newline is dropped.
static bool readLine(char *buffer) {
    int length = 0;
    for (;;) {
        if (inputStart == inputEnd && !fillInput()) return false;
        char c = InputBlock[inputStart++];
        if (c == '\n') break;
        if (length < LINE_SIZE - 1) buffer[length++] = c;
    }
    buffer[length] = '\0';
    return true;
}

// Whether the command loop reads standard input (so that a search may look
// at it); in-process harnesses that call processLine leave it off.
static bool loopReadsInput;

constexpr int END_OF_INPUT_GRACE_MS = 2000;

static long long endOfInputAt = -1;

bool endOfInputLasted(bool reached) {
    if (!reached) return false;
    if (endOfInputAt < 0) endOfInputAt = guardClockMillis();
    return guardClockMillis() - endOfInputAt >= END_OF_INPUT_GRACE_MS;
}

void forgetEndOfInput() { endOfInputAt = -1; }

// The end of input while a search of the game runs under xboard is the
// front end gone: the program ends as at "quit".
static void watchForEndOfInput() {
    if (!inputEnded && inputEnd < INPUT_BLOCK_SIZE) {
        pollfd input = {0, POLLIN, 0};
        if (poll(&input, 1, 0) > 0) fillInput();
    }
    if (endOfInputLasted(inputEnded && inputStart == inputEnd)) endProcess(0);
}

void (*inputWatch())() { return loopReadsInput && xboardMode ? watchForEndOfInput : nullptr; }

// The lines that UCI mode's loop (or the strong xboard mode's) reads come
// through its own queue: the bytes read here and not yet taken go there
// first, so a switch of mode leaves nothing behind.
static void handOverInput() {
    feedUciInput(InputBlock + inputStart, inputEnd - inputStart);
    inputStart = inputEnd = 0;
    if (inputEnded) feedUciEnd();
}

void commandLoop() {
    loopReadsInput = true;
    char line[LINE_SIZE];
    if (missingAtStartUp) {
        char word[8];
        if (!readLine(line)) line[0] = '\0';
        if (sscanf(line, "%7s", word) != 1 || strcmp(word, "uci") != 0) missingBookPrompt(missingAtStartUp);
        processLine(line);
        bookMissing(missingAtStartUp);
    }
    while (!uciMode && !strongXboardChosen) {
        if (!xboardMode) printf("zarn> ");
        fflush(stdout);
        if (!readLine(line)) {
            // Under xboard the end of input is the front end gone: the
            // program ends as at "quit".
            if (!xboardMode) endOfInputAdjudication();
            endProcess(0);
            return;
        }
        processLine(line);
    }
    loopReadsInput = false;
    handOverInput();
    if (strongXboardChosen) strongXboardLoop();
    uciLoop();
}

// A book file that cannot be opened ends the program once the user has
// read why.
void missingBookPrompt(const char *fileName) {
    printf("\n");
    printf("zarn detects opening book not present: %s\n", fileName);
    printf("\n");
    printf("cannot continue, press ENTER to exit");
    fflush(stdout);
    char line[LINE_SIZE];
    readLine(line);
    endProcess(1);
}
