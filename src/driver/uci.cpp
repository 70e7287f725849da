// UCI mode: the handshake and the options (every setting under its zarn.ini
// key, and OwnBook), new games, positions with their moves, the command
// table and the loop, over the board, book, settings and search that the
// console and xboard use ("go" is in uci_go.cpp). Everything printed is a
// UCI line; what else there is to say goes in "info string" lines.
#include <strings.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board.h"
#include "book/book.h"
#include "config/settings.h"
#include "core/core.h"
#include "driver/driver.h"
#include "eval/eval.h"
#include "search/search.h"

bool ownBook = true;
int hashMegabytes = HASH_DEFAULT_MB;
bool analyseMode;
bool ponderOption;
bool positionRefused;

// --- words and moves ---

static bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char *skipUciBlanks(const char *text) {
    while (isBlank(*text)) text++;
    return text;
}

const char *nextUciWord(const char *text, char *word, int size) {
    text = skipUciBlanks(text);
    int length = 0;
    for (; *text && !isBlank(*text); text++)
        if (length < size - 1) word[length++] = *text;
    word[length] = '\0';
    return text;
}

bool readUciNumber(const char *word, long long *value) {
    const char *p = word;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') p++;
    if (!*p) return false;
    long long v = 0;
    for (; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        v = v > (LLONG_MAX - 9) / 10 ? LLONG_MAX : v * 10 + (*p - '0');
    }
    *value = negative ? -v : v;
    return true;
}

long long clampNumber(long long value, long long low, long long high) {
    return value < low ? low : value > high ? high : value;
}

// A pawn's move to its last rank, which UCI writes with its promotion
// piece.
static bool pawnToLastRank(int move) {
    int piece = Board[moveFrom(move)], rank = moveTo(move) & 7;
    return (piece == WPAWN && rank == 7) || (piece == BPAWN && rank == 0);
}

void formatUciMove(int move, char *text) {
    int from = moveFrom(move), to = moveTo(move);
    text[0] = (char)('a' + (from >> 3));
    text[1] = (char)('1' + (from & 7));
    text[2] = (char)('a' + (to >> 3));
    text[3] = (char)('1' + (to & 7));
    text[4] = pawnToLastRank(move) ? "qrbn"[promotionIndex(move)] : '\0';
    text[5] = '\0';
}

int firstLegalMove() {
    computeAttacks();
    int base = moveTop, found = 0;
    generateMoves(0);
    for (int i = base; i < moveTop && !found; i++)
        if (triesLegal(MoveStack[i].move)) found = MoveStack[i].move;
    moveTop = base;
    return found;
}

int readUciMove(const char *text) {
    computeAttacks();
    int base = moveTop, found = 0;
    generateMoves(0);
    for (int i = base; i < moveTop && !found; i++) {
        int move = MoveStack[i].move;
        char name[6];
        formatUciMove(move, name);
        bool same = strncmp(name, text, 4) == 0 && strlen(text) == strlen(name) &&
                    (!name[4] || name[4] == (text[4] | 0x20));
        if (same && triesLegal(move)) found = move;
    }
    moveTop = base;
    return found;
}

namespace {

// --- options ---

struct SettingOption {
    const char *key;
    int *variable;
};
#define ZARN_SETTING_OPTION(key, value) {#key, &key},
constexpr SettingOption SettingOptions[] = {ZARN_SETTINGS(ZARN_SETTING_OPTION)};
#undef ZARN_SETTING_OPTION
constexpr int OPTION_COUNT = sizeof SettingOptions / sizeof SettingOptions[0];
static_assert(OPTION_COUNT == SETTING_COUNT, "every setting is an option");

// The values in force when UCI mode began, after zarn.ini: the options'
// defaults.
int IniValues[OPTION_COUNT];

// Switches: the settings the program only tests for being non-zero (or
// for being 1): those whose key ends in "_on", and the node-rate switch.
bool isSwitch(const char *key) { return isSwitchSetting(key); }

struct SpinRange {
    const char *key;
    int min, max;
};
// The range the settings module holds the setting to.
SpinRange spinRange(const char *key) {
    SettingRange r = settingRange(key);
    return {key, r.min, r.max};
}

void takeIniValues() {
    for (int i = 0; i < OPTION_COUNT; i++) IniValues[i] = *SettingOptions[i].variable;
}

void printOptions() {
    printf("option name Hash type spin default %d min %d max %d\n", HASH_DEFAULT_MB, HASH_MIN_MB,
           HASH_MAX_MB);
    printf("option name Clear Hash type button\n");
    printf("option name MultiPV type spin default 1 min 1 max %d\n", MULTI_PV_MAX);
    printf("option name Ponder type check default false\n");
    printf("option name OwnBook type check default true\n");
    printf("option name UCI_AnalyseMode type check default false\n");
    printf("option name UCI_LimitStrength type check default false\n");
    printf("option name UCI_Elo type spin default %d min %d max %d\n", UCI_ELO_MAX, UCI_ELO_MIN, UCI_ELO_MAX);
    printf("option name Threads type spin default 1 min 1 max %d\n", MAX_STRONG_THREADS);
    for (int i = 0; i < OPTION_COUNT; i++) {
        const char *key = SettingOptions[i].key;
        if (isSwitch(key)) {
            printf("option name %s type check default %s\n", key, IniValues[i] ? "true" : "false");
        } else {
            SpinRange r = spinRange(key);
            printf("option name %s type spin default %d min %d max %d\n", key,
                   (int)clampNumber(IniValues[i], r.min, r.max), r.min, r.max);
        }
    }
}

bool readSwitch(const char *value, bool *on) {
    bool isTrue = strcasecmp(value, "true") == 0;
    if (!isTrue && strcasecmp(value, "false") != 0) return false;
    *on = isTrue;
    return true;
}

// Options front ends commonly send that have no use here.
constexpr const char *UnusedOptions[] = {"NalimovPath", "SyzygyPath"};

// The check options of UCI mode's own, each with its variable.
struct CheckOption {
    const char *name;
    bool *variable;
};
const CheckOption CheckOptions[] = {
    {"OwnBook", &ownBook},
    {"Ponder", &ponderOption},
    {"UCI_AnalyseMode", &analyseMode},
    {"UCI_LimitStrength", &limitStrength},
};

// A value beyond the option's range is taken as the nearest end, which is
// said.
void setNumberOption(const char *key, const char *value) {
    int taken;
    if (!setSetting(key, value, &taken))
        printf("info string option %s: %.40s is out of range, %d taken\n", key, value, taken);
}

void applyOption(const char *name, const char *value) {
    bool on;
    for (const CheckOption &o : CheckOptions) {
        if (strcasecmp(name, o.name) != 0) continue;
        if (!readSwitch(value, &on)) {
            printf("info string option %s needs true or false, not '%.80s'\n", o.name, value);
            return;
        }
        *o.variable = on;
        // The limited strength is calibrated with the strong search: a
        // value that turns it on (or says it is on) chooses that search.
        if (o.variable == &limitStrength && limitStrength && !strongSearchChosen()) {
            chooseStrongSearch();
            printf("info string UCI_LimitStrength plays with the strong search: strong_search_on is true\n");
        }
        return;
    }
    if (strcasecmp(name, "Clear Hash") == 0) {
        clearSearchTables();
        clearStrongTables();
        return;
    }
    if (strcasecmp(name, "Hash") == 0) {
        long long number;
        if (!readUciNumber(value, &number)) {
            printf("info string option Hash needs a number, not '%.80s'\n", value);
            return;
        }
        number = clampNumber(number, HASH_MIN_MB, HASH_MAX_MB);
        if (sizeStrongTable(number))
            hashMegabytes = (int)number;
        else
            printf("info string option Hash: %lld MB cannot be had, the table keeps %d MB\n", number,
                   hashMegabytes);
        return;
    }
    if (strcasecmp(name, "MultiPV") == 0) {
        long long number;
        if (readUciNumber(value, &number))
            multiPvOption = (int)clampNumber(number, 1, MULTI_PV_MAX);
        else
            printf("info string option MultiPV needs a number, not '%.80s'\n", value);
        return;
    }
    if (strcasecmp(name, "UCI_Elo") == 0) {
        long long number;
        if (readUciNumber(value, &number))
            uciElo = (int)clampNumber(number, UCI_ELO_MIN, UCI_ELO_MAX);
        else
            printf("info string option UCI_Elo needs a number, not '%.80s'\n", value);
        return;
    }
    // The threads of the strong search (the classic search has one).
    if (strcasecmp(name, "Threads") == 0) {
        long long number;
        if (!readUciNumber(value, &number)) {
            printf("info string option Threads needs a number, not '%.80s'\n", value);
        } else {
            if (number < 1 || number > MAX_STRONG_THREADS)
                printf("info string option Threads is from 1 to %d: %d taken\n", MAX_STRONG_THREADS,
                       number < 1 ? 1 : MAX_STRONG_THREADS);
            setStrongThreads(number < 1 ? 1 : number > MAX_STRONG_THREADS ? MAX_STRONG_THREADS : (int)number);
        }
        return;
    }
    for (const SettingOption &o : SettingOptions) {
        if (strcasecmp(name, o.key) != 0) continue;
        long long number;
        if (isSwitch(o.key) && readSwitch(value, &on))
            setSetting(o.key, on ? "1" : "0");
        else if (!isSwitch(o.key) && readUciNumber(value, &number))
            setNumberOption(o.key, value);
        else
            printf("info string option %s needs %s, not '%.80s'\n", o.key,
                   isSwitch(o.key) ? "true or false" : "a number", value);
        return;
    }
    for (const char *unused : UnusedOptions) {
        if (strcasecmp(name, unused) == 0) {
            printf("info string option %s is not used by ZARN: ignored\n", unused);
            return;
        }
    }
    printf("info string no such option: %.80s: ignored\n", name);
}

// "setoption name NAME [value VALUE]": the name and the value may hold
// blanks; the value is the rest of the line.
void setOptionCommand(const char *line) {
    char word[UCI_WORD_SIZE];
    const char *p = nextUciWord(nextUciWord(line, word, sizeof word), word, sizeof word);
    if (strcmp(word, "name") != 0) {
        printf("info string setoption needs a name\n");
        return;
    }
    static char name[UCI_LINE_SIZE];
    name[0] = '\0';
    const char *value = "";
    for (const char *q; *(q = nextUciWord(p, word, sizeof word)) || *word; p = q) {
        if (strcmp(word, "value") == 0) {
            value = skipUciBlanks(q);
            break;
        }
        if (name[0]) strncat(name, " ", sizeof name - strlen(name) - 1);
        strncat(name, word, sizeof name - strlen(name) - 1);
    }
    static char valueText[UCI_LINE_SIZE];
    snprintf(valueText, sizeof valueText, "%s", value);
    for (size_t n = strlen(valueText); n > 0 && isBlank(valueText[n - 1]); n--) valueText[n - 1] = '\0';
    applyOption(name, valueText);
}

// --- handshake, readiness, new game ---

// The book file last loaded: start-up's until "ucinewgame".
const char *uciBookName = "big.bk";

void printHandshake() {
    printf("id name %s\n", PROGRAM_VERSION);
    printf("id author the ZARN authors\n");
    printOptions();
    printf("uciok\n");
}

void handshakeCommand(const char *) { printHandshake(); }

void readyCommand(const char *) { printf("readyok\n"); }

void quitUciCommand(const char *) { endProcess(0); }

void reportUnreadableBook(const char *reason) {
    printf("info string book file cannot be read: %s\n", reason);
}

void reportMissingBook(const char *fileName) {
    printf("info string book file %s is missing: no book\n", fileName);
}

// A new game: the table and the histories cleared, the start position, the
// generator seeded as "new" seeds it, the book reloaded from the start
// position (the tournament book when tournament_book_on is set, as "bk"
// chooses it), and the scores and resignation count of the last game gone.
void newGameCommand(const char *) {
    clearSearchTables();
    clearStrongTables();
    memset(KeyHistory, 0, sizeof KeyHistory);
    setupFen(START_FEN);
    randomSeed = (int32_t)calendarSeconds();
    resignCount = 0;
    drawAdjudicated = 0;
    rootScore = lastScore = 0;
    fiftyMoveCount = drawMoveCount = 0;
    positionRefused = false;
    uciBookName = tournament_book_on ? "tournament.bk" : "big.bk";
    loadBook(uciBookName);
}

// --- positions ---

// The game as the last good "position" left it, to go back to when a FEN
// is refused.
struct GameCopy {
    uint8_t board[BOARD_BYTES];
    int ply, undoTop;
    uint8_t log[UNDO_LOG_SIZE];
    uint32_t keys[KEY_HISTORY_SIZE];
};
GameCopy LastGame;

void saveGame() {
    memcpy(LastGame.board, Board, sizeof Board);
    LastGame.ply = ply;
    LastGame.undoTop = undoTop;
    memcpy(LastGame.log, UndoLog, sizeof UndoLog);
    memcpy(LastGame.keys, KeyHistory, sizeof KeyHistory);
}

void restoreGame() {
    memcpy(Board, LastGame.board, sizeof Board);
    ply = LastGame.ply;
    undoTop = LastGame.undoTop;
    memcpy(UndoLog, LastGame.log, sizeof UndoLog);
    memcpy(KeyHistory, LastGame.keys, sizeof KeyHistory);
    moveTop = 0;
}

// A set-up move number beyond this counts as this one, so that a game from
// any position still has room for MAX_GAME_PLY - 2 * FEN_MOVE_LIMIT plies.
constexpr int FEN_MOVE_LIMIT = 500;

struct FenFields {
    char placement[100], side[4], castling[8], passant[4], halfMoves[12], moveNumber[12];
};

// Splits the text into its fields; false for fewer than four fields or a
// field too long for its place. Words after the sixth are passed over.
bool splitFen(const char *text, FenFields &f) {
    char *fields[6] = {f.placement, f.side, f.castling, f.passant, f.halfMoves, f.moveNumber};
    const int sizes[6] = {sizeof f.placement, sizeof f.side,      sizeof f.castling,
                          sizeof f.passant,   sizeof f.halfMoves, sizeof f.moveNumber};
    strcpy(f.halfMoves, "0");
    strcpy(f.moveNumber, "1");
    char word[UCI_WORD_SIZE];
    int count = 0;
    for (text = nextUciWord(text, word, sizeof word); *word; text = nextUciWord(text, word, sizeof word)) {
        if (count == 6) break;
        if (strlen(word) >= (size_t)sizes[count]) return false;
        strcpy(fields[count++], word);
    }
    return count >= 4;
}

bool fieldsValid(const FenFields &f) {
    long long number;
    bool white = strcmp(f.side, "w") == 0;
    if (!white && strcmp(f.side, "b") != 0) return false;
    // KQkq, or the castling rooks' files as Shredder-FEN and X-FEN write them.
    const char *castlingLetters = "KQkqABCDEFGHabcdefgh";
    if (strcmp(f.castling, "-") != 0 && strspn(f.castling, castlingLetters) != strlen(f.castling))
        return false;
    bool passant =
        f.passant[0] >= 'a' && f.passant[0] <= 'h' && f.passant[1] == (white ? '6' : '3') && !f.passant[2];
    if (!passant && strcmp(f.passant, "-") != 0) return false;
    return readUciNumber(f.halfMoves, &number) && number >= 0 && readUciNumber(f.moveNumber, &number) &&
           number >= 0;
}

// One king of each colour, no pawn on the first or last rank, and the side
// that is not to move not in check.
bool positionPossible() {
    int kings[2] = {0, 0};
    for (int s = 0; s < 64; s++) {
        int piece = Board[s], rank = s & 7;
        if (piece == WKING || piece == BKING) kings[piece == BKING]++;
        if ((piece == WPAWN || piece == BPAWN) && (rank == 0 || rank == 7)) return false;
    }
    if (kings[0] != 1 || kings[1] != 1) return false;
    computeAttacks();
    return !moverLeftInCheck();
}

// Drops the castling rights whose king or rook is not on its square, and
// an en-passant square with no pawn that has just made its double step, so
// that no move is generated that the position does not allow.
struct CastlingPieces {
    int right, king, kingSquare, rook, rookSquare;
};
constexpr CastlingPieces Castlings[4] = {
    {1, WKING, 32, WROOK, 56}, {2, WKING, 32, WROOK, 0}, {4, BKING, 39, BROOK, 63}, {8, BKING, 39, BROOK, 7}};

void dropImpossibleRights() {
    for (const CastlingPieces &c : Castlings)
        if (Board[c.kingSquare] != c.king || Board[c.rookSquare] != c.rook) Board[CASTLE_RIGHTS] &= ~c.right;
    int ep = Board[EP_SQUARE];
    if (!ep) return;
    bool black = ply & 1;
    int pawn = black ? WPAWN : BPAWN, step = black ? -1 : 1;
    if (Board[ep] != pawn || Board[ep + step] || Board[ep + 2 * step]) Board[EP_SQUARE] = 0;
}

} // namespace

// Sets up the FEN text; false, with the board undefined, when it is
// malformed or describes an impossible position. The move number places
// the game in its phase.
bool readUciFen(const char *text) {
    FenFields f;
    if (!splitFen(text, f) || !fieldsValid(f)) return false;
    char canonical[128];
    snprintf(canonical, sizeof canonical, "%s %s %s %s", f.placement, f.side, f.castling, f.passant);
    if (!setupFen(canonical) || !positionPossible()) return false;
    long long moveNumber = 1; // a move number that is no number counts as the first
    readUciNumber(f.moveNumber, &moveNumber);
    ply = (int)(2 * (clampNumber(moveNumber, 1, FEN_MOVE_LIMIT) - 1)) + (f.side[0] == 'b');
    dropImpossibleRights();
    // The half-move clock places the last capture or pawn move before the
    // position (no earlier than the game's first ply), for the fifty-move
    // rule.
    long long halfMoves = 0;
    readUciNumber(f.halfMoves, &halfMoves);
    setIrreversiblePly(ply - (int)clampNumber(halfMoves, 0, ply));
    memset(KeyHistory, 0, sizeof KeyHistory);
    KeyHistory[ply] = computeKey();
    return true;
}

namespace {

static_assert(UCI_LINE_SIZE > 6 * MAX_GAME_PLY + 256, "a line holds the longest game's moves");

// Plays the moves of the list, each recorded in the key history, up to the
// first one that is illegal or does not fit in the game.
void playMoves(const char *text) {
    char word[UCI_WORD_SIZE];
    for (text = nextUciWord(text, word, sizeof word); *word; text = nextUciWord(text, word, sizeof word)) {
        if (ply >= MAX_GAME_PLY || !roomForMove()) {
            printf("info string game too long (%d plies): move %.80s and those after it not played\n",
                   MAX_GAME_PLY, word);
            return;
        }
        int move = readUciMove(word);
        if (!move) {
            printf("info string illegal move: %.80s (it and the moves after it not played)\n", word);
            return;
        }
        makeMove(move);
        KeyHistory[ply] = computeKey();
    }
}

// The text after the word "moves" in text, or null when there is none;
// start receives where the word begins (the end of the text without it).
const char *findMoves(const char *text, const char **start) {
    char word[UCI_WORD_SIZE];
    for (const char *p = text, *next; *(next = nextUciWord(p, word, sizeof word)) || *word; p = next) {
        if (strcmp(word, "moves") == 0) {
            *start = skipUciBlanks(p);
            return next;
        }
    }
    *start = text + strlen(text);
    return nullptr;
}

} // namespace

// The book is read from the start position, and the game on the board
// kept meanwhile.
void reloadUciBook() {
    saveGame();
    setupFen(START_FEN);
    loadBook(uciBookName);
    restoreGame();
}

namespace {

// "position startpos | fen FEN [moves M...]".
void positionCommand(const char *line) {
    char word[UCI_WORD_SIZE];
    const char *p = nextUciWord(nextUciWord(line, word, sizeof word), word, sizeof word);
    bool fen = strcmp(word, "fen") == 0;
    if (!fen && strcmp(word, "startpos") != 0) {
        printf("info string position needs startpos or fen: %.80s\n", line);
        return;
    }
    const char *fenEnd;
    const char *moves = findMoves(p, &fenEnd);
    static char fenText[UCI_LINE_SIZE];
    snprintf(fenText, sizeof fenText, "%.*s", fen ? (int)(fenEnd - p) : 0, p);
    saveGame();
    if (!readUciFen(fen ? fenText : "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1")) {
        printf("info string bad FEN: %.100s (no position until the next one)\n", skipUciBlanks(fenText));
        restoreGame();
        positionRefused = true;
        return;
    }
    positionRefused = false;
    fiftyMoveCount = drawMoveCount = 0;
    if (moves) playMoves(moves);
}

void unknownCommand(const char *line) { printf("info string unknown command: %.80s\n", line); }

const Command UciRows[] = {
    {"uci", handshakeCommand, nullptr},     {"debug", ignoreCommand, nullptr},
    {"isready", readyCommand, nullptr},     {"setoption", setOptionCommand, nullptr},
    {"register", ignoreCommand, nullptr},   {"ucinewgame", newGameCommand, nullptr},
    {"position", positionCommand, nullptr}, {"go", uciGoCommand, nullptr},
    {"stop", ignoreCommand, nullptr},       {"ponderhit", ignoreCommand, nullptr},
    {"quit", quitUciCommand, nullptr},      {nullptr, unknownCommand, nullptr},
};
constexpr int UCI_ROWS = sizeof UciRows / sizeof UciRows[0];

constexpr std::array<const Command *, UCI_ROWS> pointAt(const Command *rows) {
    std::array<const Command *, UCI_ROWS> table{};
    for (int i = 0; i < UCI_ROWS; i++) table[i] = &rows[i];
    return table;
}
constinit const std::array<const Command *, UCI_ROWS> UciTable = pointAt(UciRows);

} // namespace

void installUci() {
    installHooks({UciTable.data(), &UciReporter, nullptr, nullptr, nullptr, nullptr, reportMissingBook,
                  reportUnreadableBook});
}

// The console's "uci": the line that shows the prompt is ended, and the
// program plays no side of its own from now on. UCI mode searches with the
// strong search unless the front end turns it off (whatever zarn.ini says
// for the console and xboard).
void uciCommand(const char *) {
    printf("\n");
    chooseStrongSearch();
    if (!sizeStrongTable(HASH_DEFAULT_MB))
        printf("info string no memory for the table: it stays in the arena\n");
    hashMegabytes = HASH_DEFAULT_MB;
    takeIniValues();
    computerSide[0] = computerSide[1] = 0;
    setOutputMode(UCI_MODE);
    printHandshake();
}

void runUciLine(const char *line) {
    char word[16];
    for (const char *p = line, *next; *(next = nextUciWord(p, word, sizeof word)) || *word; p = next) {
        for (int i = 0; CommandTable[i]->name; i++) {
            if (strcmp(CommandTable[i]->name, word) == 0) {
                CommandTable[i]->handler(skipUciBlanks(p));
                return;
            }
        }
    }
    if (*skipUciBlanks(line)) unknownCommand(line);
}

void uciLoop() {
    static char line[UCI_LINE_SIZE];
    while (nextUciLine(line)) runUciLine(line);
    endProcess(0);
}

void saveUciGame() { saveGame(); }
void restoreUciGame() { restoreGame(); }
