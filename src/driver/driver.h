// Game driver: start-up, the command loop, the command table of each
// protocol (console.cpp, xboard.cpp, uci.cpp) over the shared rows and the
// one engine-move service of the console and xboard (game.cpp): the
// engine's moves from book and search, the rules of the game around them
// (resignation, draws by move number, game end), move entry and undo; UCI
// mode's "go" (uci_go.cpp) takes its moves from the same book and search.
// Owns the sides the program plays, the search limits the protocols set, and
// UCI mode's input queue (uci_input.cpp).
#pragma once

#include <array>

#include "core/core.h"
#include "search/search.h"

// The name and version the program gives of itself.
constexpr const char *PROGRAM_VERSION = "ZARN 1.6h";

extern int computerSide[2];
extern int maxDepth;
extern int moveTime;
extern int depthLimited;
extern int resignCount;
// What the front end has told of the clock, for the guard that keeps a
// search from endangering it: ZARN's remaining time from "time"
// (centiseconds; -1 when not told in this game), the time of every move from
// "st" (ms; 0 when the front end does not count moves), and the session of
// "level": moves per session (0 for the whole game), base and increment.
extern int clockCentis;
extern int stMillis;
extern int levelMoves, levelBaseMillis, levelIncrementMillis;
// Set when the last search's move was withheld because the game was
// declared drawn by move number.
extern int drawAdjudicated;

typedef void (*Handler)(const char *line);
struct Command {
    const char *name; // nullptr on the terminator
    Handler handler;
    const char *help; // nullptr on a row that "help" does not list
};

// A protocol's table: pointers to its rows in lookup and "help" order,
// ending with the terminator (no name), whose handler enters a move. The
// rows that behave alike in every protocol are shared.
enum SharedRow {
    HELP_ROW,
    LS_ROW,
    NEW_ROW,
    GO_ROW,
    TEST_ROW,
    QUIT_ROW,
    SD_ROW,
    BOTH_ROW,
    FORCE_ROW,
    WHITE_ROW,
    BLACK_ROW,
    BOOK_ROW,
    UNDO_ROW,
    XBOARD_ROW,
    FEN_ROW,
    LEVEL_ROW,
    ST_ROW,
    POST_ROW,
    NOPOST_ROW,
    DOT_ROW,
    COMPUTER_ROW,
    HARD_ROW,
    QUESTION_ROW,
    RANDOM_ROW,
    RESULT_ROW,
    SETBOARD_ROW,
    SHARED_ROW_COUNT
};
extern const Command SharedRows[SHARED_ROW_COUNT];

// The rows whose handlers differ between the console and xboard. Both
// tables lay them out among the shared rows in one order, so that "help"
// reads the same in both modes. The "uci" row is one that "help" does not
// list: the console's switches to UCI mode, xboard's is no command. The
// last row is the terminator, whose handler takes what no row names.
struct ModeRows {
    Command bd, bk, draw, protover, ping, otim, time, easy, accepted, rejected, uci, option, move;
};
constexpr int MODE_TABLE_ROWS = 40;
typedef std::array<const Command *, MODE_TABLE_ROWS> ModeTable;
constexpr ModeTable layOutTable(const ModeRows &m) {
    const Command *s = SharedRows;
    return {&s[HELP_ROW],     &m.bd,         &s[LS_ROW],       &s[NEW_ROW],
            &s[GO_ROW],       &s[TEST_ROW],  &s[QUIT_ROW],     &s[SD_ROW],
            &s[BOTH_ROW],     &s[FORCE_ROW], &s[WHITE_ROW],    &s[BLACK_ROW],
            &s[BOOK_ROW],     &s[UNDO_ROW],  &s[QUIT_ROW],     &s[XBOARD_ROW],
            &s[FEN_ROW],      &s[LEVEL_ROW], &s[ST_ROW],       &m.bk,
            &m.draw,          &s[POST_ROW],  &s[NOPOST_ROW],   &s[DOT_ROW],
            &m.protover,      &m.ping,       &s[COMPUTER_ROW], &m.otim,
            &m.time,          &s[HARD_ROW],  &m.easy,          &s[QUESTION_ROW],
            &s[RANDOM_ROW],   &m.accepted,   &m.rejected,      &s[RESULT_ROW],
            &s[SETBOARD_ROW], &m.uci,        &m.option,        &m.move};
}
extern const ModeTable ConsoleTable;
extern const ModeTable XboardTable;
// The table of the protocol in use, and its number of rows with the
// terminator.
extern const Command *const *CommandTable;
extern int CommandCount;

// Switches the output mode (an OutputMode of core.h). Sets the command
// table, the search's reporter and the output hooks of the lower modules.
void setOutputMode(int mode);
void installConsole();
void installXboard();
void installUci();
// What a protocol installs: its command table (null keeps the one in use),
// the search's reporter, and the output hooks of the board (a text naming
// more than one move, a FEN refused) and of the book (its loading, a file
// missing or unreadable).
struct OutputHooks {
    const Command *const *table;
    const SearchReporter *reporter;
    void (*ambiguity)(const char *text);
    void (*fenError)();
    void (*bookLoadStarted)();
    void (*bookLoadEnded)(long movesRecorded);
    void (*bookMissing)(const char *fileName);
    void (*bookReadFailed)(const char *reason);
};
void installHooks(const OutputHooks &hooks);

// Puts the engine back in the state of a program just loaded, as start-up
// finds it before the settings file and the book: console mode, the key
// table from seed 1, the start position, default settings and limits, no
// book, and every game counter and score at 0. The arena is not cleared
// (every engine search clears it first).
void resetEngineState();

void startUp();
// The poll hook of a search of the game: under xboard, the end of input
// (after a grace for a script's last search) ends the program; null where
// nothing is watched.
void (*inputWatch())();
// Whether the end of input, reached with no line before it left to take,
// has lasted long enough that a search running then stops: the front end is
// gone, and a script's last search has had END_OF_INPUT_GRACE_MS to end.
bool endOfInputLasted(bool reached);
// Forgets when the end of input was reached (resetEngineState).
void forgetEndOfInput();
// The strong search's benchmark at the depth (bench.cpp): each position's
// nodes and time, then the totals, the last line "N nodes R nps" as test
// frameworks read it. Returns the exit status.
int benchCommand(int depth);
// Dispatches one input line (NUL-terminated, at most 255 characters) and then
// runs the engine-move cycle while the program is to move.
void processLine(const char *line);
void commandLoop();

// The engine-move service (game.cpp).
// Searches the position to the depth under the current limits (moveTime)
// and applies the rules of the game to how the search ended: returns the move, or 0 when there is none or the
// game was declared drawn by move number.
int searchMove(int depth);
// The same for a move of the game: the search is also stopped inside the
// tree before it could endanger the clock the front end has told.
int searchGameMove(int depth);
// What the front end has told of the clock, for a move of the game starting
// now.
MoveClock gameClock();
void engineMoveCycle();
void endOfInputAdjudication();
// The thinking output shared by the console and xboard.
extern const SearchReporter ThinkingReporter;
// Shows the board where a person reads the output (console mode only).
void showPosition();

// Handlers shared by more than one file.
void newCommand(const char *line);
void fenCommand(const char *line);
void whiteCommand(const char *line);
void blackCommand(const char *line);
void moveEntry(const char *line);
constexpr const char *MOVE_ENTRY_HELP = "enter moves in algebraic notation";
void undoCommand(const char *line);
void testCommand(const char *line);
void ignoreCommand(const char *line);
void sdCommand(const char *line);
void levelCommand(const char *line);
void stCommand(const char *line);
void resultCommand(const char *line);
// Reads a base-10 number as strtol does (blanks, a sign, digits), held to
// the int range; *end, when given, receives the text after it.
bool readInt(const char *text, int *number, const char **end = nullptr);
// The deepest iteration a search is asked for: a greater depth limit is no
// limit, and every depth the table records fits its byte.
constexpr int DEEPEST_SEARCH = 127;
int searchDepth(long long depth);
// xboard mode sees the first word of every line before it is dispatched.
void noteXboardLine(const char *word);
void missingBookPrompt(const char *fileName);

// UCI mode (uci.cpp). "uci" at the console switches to it and answers the
// handshake; from then on the UCI loop reads standard input through the
// input queue below and never returns: it ends the process at "quit" or at
// the end of input.
void uciCommand(const char *line);
void uciLoop();
// UCI mode's FEN set-up (its checks of the text and of the position), and
// the game it can go back to when a FEN is refused, for the strong xboard
// mode's "setboard".
bool readUciFen(const char *text);
void saveUciGame();
void restoreUciGame();
// Runs one UCI line (NUL-terminated, at most UCI_LINE_SIZE - 1 characters):
// the first word that names a command is run with the text from there on;
// a line without one is reported in an "info string" line.
void runUciLine(const char *line);
// Whether the engine plays from its own book (the OwnBook option), the
// options UCI_AnalyseMode (no book) and Ponder (the front end may send
// "go ponder"), and whether the last "position" was refused: "go" then
// has no position to search.
extern bool ownBook;
extern bool analyseMode;
extern bool ponderOption;
extern bool positionRefused;

// The words and moves of UCI lines (uci.cpp), shared by UCI mode's files.
// Words are cut at UCI_WORD_SIZE - 1 characters: no command, option name
// part, FEN field or move is near as long.
constexpr int UCI_WORD_SIZE = 256;
const char *skipUciBlanks(const char *text);
// Copies the next word of text into word (size bytes; a longer word is cut)
// and returns the text after it; word is empty at the end of the text.
const char *nextUciWord(const char *text, char *word, int size);
// A whole word of decimal digits with an optional sign, read into value
// (saturated to the range of long long).
bool readUciNumber(const char *word, long long *value);
long long clampNumber(long long value, long long low, long long high);
// The move in UCI's coordinates (e2e4, e7e8q; castling as the king's step
// e1g1), written in the position it is played from; text holds 6 bytes.
void formatUciMove(int move, char *text);
// A legal move of the position, or 0 when there is none.
int firstLegalMove();
// The legal move that text names in UCI's coordinates (the promotion
// letter in either case), or 0.
int readUciMove(const char *text);

// The strong table's size in UCI mode (the Hash option, in MB of 2^20
// bytes: UCI mode gives the table memory of its own at "uci"), and the
// number of best lines the strong search reports (MultiPV).
constexpr int HASH_DEFAULT_MB = 16;
constexpr int HASH_MIN_MB = 1;
constexpr int HASH_MAX_MB = 16384;
constexpr int MULTI_PV_MAX = 256;
extern int hashMegabytes;
extern int multiPvOption;

// UCI_LimitStrength and UCI_Elo (uci_strength.cpp): when limitStrength is
// set, "go" searches with the strong search and at most strengthNodes(uciElo)
// nodes, the strength that uciElo (UCI_ELO_MIN to UCI_ELO_MAX) names.
constexpr int UCI_ELO_MIN = 1200;
constexpr int UCI_ELO_MAX = 2400;
extern bool limitStrength;
extern int uciElo;
unsigned strengthNodes(int elo);

// Reads the book file that UCI mode last loaded again, after a search has
// used the arena that holds it.
void reloadUciBook();

// UCI's "go" (uci_go.cpp) and its reports.
void uciGoCommand(const char *line);
extern const SearchReporter UciReporter;

// UCI mode's input (uci_input.cpp): bytes read from descriptor 0 are cut
// into lines (a newline ends a line; a carriage return before it, a NUL and
// everything after it, and the characters beyond the first UCI_LINE_SIZE - 1
// are dropped) and queued in order. The command loop takes lines from the
// front; a running search looks through the lines that arrive meanwhile.
// A line holds the moves of the longest game the board keeps (MAX_GAME_PLY
// moves of at most six characters with their blanks, after the FEN).
constexpr int UCI_LINE_SIZE = 1 << 18;
// Set once standard input has ended (or failed past recovery).
extern bool uciInputEnded;
// Appends bytes to the input as if they had been read.
void feedUciInput(const char *bytes, int count);
// Marks the input as ended, as if the descriptor had ended.
void feedUciEnd();
// Reads what standard input holds into the queue, waiting up to waitMillis
// for something to arrive (-1: until it arrives or the input ends).
void readUciInput(int waitMillis);
// Takes the first queued line into line (UCI_LINE_SIZE bytes), reading and
// waiting for one as needed; false once the input has ended with no whole
// line left (a last line without a newline is dropped).
bool nextUciLine(char *line);
// The search's look at the queue: answer is called with each line queued
// that it has not seen since the last restartQueueScan, in order. A line it
// answers with SCAN_KEEP stays queued for the command loop; SCAN_TAKEN
// removes it; SCAN_STOP removes it and ends the look at the queue until the
// next restartQueueScan.
enum QueueScan { SCAN_KEEP, SCAN_TAKEN, SCAN_STOP };
void scanQueuedLines(QueueScan (*answer)(const char *line));
void restartQueueScan();
// Whether a whole line waits in the queue.
bool uciLinesQueued();
// Empties the queue and forgets the end of input.
void resetUciInput();

// xboard mode with the strong search (xboard_strong.cpp): a CECP v2 engine
// that reads its input through the queue above while it searches. It is
// chosen by "xboard" when strong_search_on is 1, or from the classic xboard
// mode by "option strong_search_on=1" (switchToStrongXboard); the command
// loop then runs strongXboardLoop, which never returns.
extern bool strongXboardChosen;
void switchToStrongXboard();
void strongXboardLoop();
// The mode's state as a new process has it (every variable of
// xboard_strong.cpp), for resetEngineState.
void resetStrongXboard();
