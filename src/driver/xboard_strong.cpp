// xboard mode with the strong search: a CECP v2 engine of its own, with its
// command table and loop. It reads its input through UCI mode's queue
// (uci_input.cpp), so that a running search (the engine's move, pondering on
// the expected reply, analysis) answers the commands that arrive meanwhile:
// "?" plays at once, "ping" is answered after the move being searched, and
// the commands that change the game stop the search first. Every answer is
// a CECP line of its own: moves in coordinates ("move e7e8q"),
// "Illegal move (...)", "Error (...)", results with their reason, and
// thinking lines after "post" (always while analysing).
#include <climits>
#include <cstdio>
#include <cstring>

#include "board/board.h"
#include "book/book.h"
#include "config/settings.h"
#include "core/core.h"
#include "driver/driver.h"
#include "eval/eval.h"
#include "search/search.h"

namespace {

// The deepest iteration this mode starts: without "sd" the clock ends a
// search, and analysis goes on until told to stop.
constexpr int DEEPEST = 64;
constexpr int RESIGN_SCORE = -1200;
constexpr int RESIGN_MOVES = 3;
// A draw offered is accepted from this score down (the engine's view).
constexpr int DRAW_ACCEPT_SCORE = -100;
// xboard's thinking scores for mates: 100000 plus the moves to mate.
constexpr int XBOARD_MATE = 100000;
constexpr int FIFTY_MOVE_PLIES = 100;
// "hint" with no reply expected: a short search of its own (its time is
// the clock plan's).
constexpr int HINT_DEPTH = 8;
// An echo of a line in an answer is cut here.
constexpr int ECHO_CHARS = 200;

bool post;
bool ponderOn;       // "hard"
bool analysing;      // between "analyze" and "exit"
bool analysisDue;    // the position has not been analysed to the end
bool ponderDue;      // the engine has moved and may think on the reply
bool positionBad;    // the last "setboard" was refused
int memoryMegabytes; // from "memory": the table's size for the next search, 0 for none told
int tableMegabytes;  // the size the table was last given (0: it is in the arena)
int otherClockCentis = -1;
int losingMoves; // engine moves in a row scored below RESIGN_SCORE
int engineScore; // the score of the engine's last searched move, its view
// The ply at which the game began (a new game, a position set up): no move
// before it is taken back.
int gameStartPly;
// Plies since the last capture or pawn move, at each ply of the game.
int ReversiblePlies[KEY_HISTORY_SIZE];
// The reply the engine expects to its last move, or 0.
int expectedReply;

// The line of the last report of the running search, from its root.
int LastLine[PV_PLIES];
int lastLineLength;
int lastDepth;

// --- the running search ---

enum SearchKind { ENGINE_MOVE, PONDER, ANALYSIS, HINT };
SearchKind kind;
bool halted;        // a command stopped it: its move is not played
bool keptLine;      // a line waits in the queue for the search to end
bool ponderHit;     // the expected reply came: the search is the engine's move now
char PonderText[6]; // the expected reply in coordinates
long long searchAt; // guard clock at the start of the search
long long wallAt;   // the search's own clock at its start
int rootMoves;      // legal moves at the root

const char *argumentOf(const char *line) {
    line = skipUciBlanks(line);
    while (*line && *line != ' ' && *line != '\t') line++;
    return skipUciBlanks(line);
}

bool readInt(const char *text, long long low, long long high, int *value) {
    char word[32];
    nextUciWord(text, word, sizeof word);
    long long v;
    if (!readUciNumber(word, &v)) return false;
    *value = (int)clampNumber(v, low, high);
    return true;
}

int legalMoveCount() {
    computeAttacks();
    int base = moveTop, count = 0;
    generateMoves(0);
    for (int i = base; i < moveTop; i++) count += triesLegal(MoveStack[i].move) ? 1 : 0;
    moveTop = base;
    return count;
}

// --- moves ---

bool coordinateShape(const char *t) {
    size_t n = strlen(t);
    if (n != 4 && n != 5) return false;
    bool squares = t[0] >= 'a' && t[0] <= 'h' && t[1] >= '1' && t[1] <= '8' && t[2] >= 'a' && t[2] <= 'h' &&
                   t[3] >= '1' && t[3] <= '8';
    return squares && (n == 4 || strchr("qrbnQRBN", t[4]));
}

// The legal move that text names in coordinates (or, read whole, in
// algebraic notation), or 0 with the reason it is refused (empty when there
// is none to tell).
int readGameMove(const char *text, const char **reason) {
    *reason = "";
    if (!coordinateShape(text)) {
        int consumed = 0;
        int move = *text ? parseMove(text, &consumed) : 0;
        if (move && consumed == (int)strlen(text) && isLegalMove(move)) return move;
        *reason = "not a move";
        return 0;
    }
    computeAttacks();
    int base = moveTop, found = 0;
    bool named = false;
    generateMoves(0);
    for (int i = base; i < moveTop && !found; i++) {
        char name[6];
        formatUciMove(MoveStack[i].move, name);
        bool same = strncmp(name, text, 4) == 0 && strlen(text) == strlen(name) &&
                    (!name[4] || name[4] == (text[4] | 0x20));
        if (!same) continue;
        named = true;
        if (triesLegal(MoveStack[i].move)) found = MoveStack[i].move;
    }
    moveTop = base;
    if (found) return found;
    int piece = Board[(text[0] - 'a') * 8 + (text[1] - '1')];
    bool own = piece != EMPTY && (piece < BKING) == !(ply & 1);
    if (named)
        *reason = "king left in check";
    else if (!own)
        *reason = "no piece of the side to move there";
    return 0;
}

bool isCaptureOrPawnMove(int move) {
    int piece = Board[moveFrom(move)];
    return Board[moveTo(move)] != EMPTY || piece == WPAWN || piece == BPAWN;
}

// A move of the game, recorded in the key history and the reversible count.
void playGameMove(int move) {
    int reversible = isCaptureOrPawnMove(move) ? 0 : ReversiblePlies[ply] + 1;
    makeMove(move);
    KeyHistory[ply] = computeKey();
    ReversiblePlies[ply] = reversible;
}

bool engineToMove() { return computerSide[ply & 1] && !analysing && !positionBad; }

// The result of a game that the rules end here (no legal move, or a hundred
// plies without a capture or a pawn move), or null.
const char *gameResult() {
    computeAttacks();
    bool inCheck = sideToMoveInCheck();
    if (!firstLegalMove()) {
        if (!inCheck) return "1/2-1/2 {Stalemate}";
        return (ply & 1) ? "1-0 {White mates}" : "0-1 {Black mates}";
    }
    if (ReversiblePlies[ply] >= FIFTY_MOVE_PLIES) return "1/2-1/2 {Draw by fifty-move rule}";
    return nullptr;
}

// Announces the end of the game when the rules end it here; the engine
// then plays no side.
bool gameEnded() {
    const char *result = gameResult();
    if (!result) return false;
    printf("%s\n", result);
    computerSide[0] = computerSide[1] = 0;
    ponderDue = false;
    return true;
}

// --- the thinking output ---

int xboardScore(int score) {
    if (score >= MATE_SCORE - 999) return XBOARD_MATE + (MATE_SCORE + 1 - score);
    if (score <= -(MATE_SCORE - 999)) return -(XBOARD_MATE + (MATE_SCORE + 1 + score));
    return score;
}

void keepLine(const SearchReport &r) {
    lastLineLength = r.lineLength < PV_PLIES ? r.lineLength : PV_PLIES;
    for (int i = 0; i < lastLineLength; i++) LastLine[i] = r.line[i];
    lastDepth = r.depth;
}

// "depth score centiseconds nodes line", the line as far as each move is
// legal where it stands.
void printThinking(const SearchReport &r) {
    if (kind == HINT || (!post && kind != ANALYSIS)) return;
    printf("%d %d %d %d", r.depth, xboardScore(r.score), r.centiseconds, r.nodes);
    int played = 0;
    for (int i = 0; i < r.lineLength && roomForMove(); i++) {
        if (!isLegalMove(r.line[i])) break;
        char text[6];
        formatUciMove(r.line[i], text);
        printf(" %s", text);
        makeMove(r.line[i]);
        played++;
    }
    while (played-- > 0) unmakeMove();
    printf("\n");
}

void iterationDone(const SearchReport &r) {
    keepLine(r);
    printThinking(r);
}

int searchDone(const SearchReport &r) {
    if (r.lineLength > 0) keepLine(r);
    return 0;
}

void drawOffered() { printf("offer draw\n"); }

const SearchReporter StrongXboardReporter = {iterationDone, searchDone, drawOffered};

// --- the clock ---

void timeCommand(const char *line) {
    int centis;
    if (readInt(argumentOf(line), 0, INT_MAX, &centis)) clockCentis = centis;
}

void otimCommand(const char *line) {
    int centis;
    if (readInt(argumentOf(line), 0, INT_MAX, &centis)) otherClockCentis = centis;
}

// The strong search's limits for a move of the game at ply gamePly; a
// search pondering on the reply is inside its tree, where ply is deeper.
// A game with neither a clock nor a depth told gives each move a few
// seconds: every search of a game ends.
SearchLimits gameLimitsAt(int gamePly) {
    int treePly = ply;
    ply = gamePly;
    SearchLimits limits = depthAndBudget(maxDepth, moveTime);
    applyGameClock(limits, gameClock());
    ply = treePly;
    if (!limits.hardDeadline && limits.budget >= UNLIMITED_BUDGET && !depthLimited) applyUntimedMove(limits);
    return limits;
}

// --- commands a running search answers ---

// "stat01: time nodes depth moves-left moves". The search does not tell
// which root move it is on, so moves-left is given as 0.
void printStat01() {
    long long centis = (guardClockMillis() - searchAt) / 10;
    unsigned nodes = runningMeter ? (unsigned)runningMeter->nodes : (unsigned)nodeCount;
    printf("stat01: %lld %u %d 0 %d\n", centis, nodes, lastDepth + 1, rootMoves);
}

void printHintText(const char *text) { printf("Hint: %s\n", text); }

void pingCommand(const char *line);

QueueScan halt() {
    halted = true;
    searchStopped = 1;
    return SCAN_KEEP;
}

// The expected reply turns the ponder search into the engine's move on the
// clock that xboard has just told, as if it had begun now: the running
// search takes the budget of a move from here (its budget counts from its
// own start, so the time it has pondered is added) and its hard limit, and
// goes on with its iterations under them. Any other reply stops it.
QueueScan replyDuringPonder(const char *move) {
    if (strcmp(move, PonderText) != 0) return halt();
    ponderHit = true;
    SearchLimits limits = gameLimitsAt(startPly);
    if (runningMeter) {
        long long budget = limits.budget;
        if (budget < UNLIMITED_BUDGET) budget += wallClockMillis() - wallAt;
        runningMeter->limits.budget = (int)clampNumber(budget, 0, UNLIMITED_BUDGET);
        runningMeter->limits.hardDeadline = limits.hardDeadline;
    }
    return SCAN_TAKEN;
}

// xboard sends no move while the engine is on move; a move that comes
// then waits for the engine's.
constexpr const char *StopWords[] = {"force", "new",     "result", "undo", "remove",   "setboard",
                                     "exit",  "analyze", "go",     "edit", "playother"};

bool stopsSearch(const char *word) {
    for (const char *w : StopWords)
        if (strcmp(w, word) == 0) return true;
    return false;
}

void memoryCommand(const char *line);
void coresCommand(const char *line);

// Commands that change nothing here: the opponent's name and rating, and
// the like.
constexpr const char *PassiveWords[] = {"accepted", "rejected", "random",  "computer", "name",
                                        "rating",   "ics",      "egtpath", "xboard"};

bool isPassive(const char *word) {
    for (const char *w : PassiveWords)
        if (strcmp(w, word) == 0) return true;
    return false;
}

// Settings that a search takes at once unless a line before them waits:
// they must not overtake it.
bool takeSetting(const char *word, const char *line) {
    if (strcmp(word, "time") == 0)
        timeCommand(line);
    else if (strcmp(word, "otim") == 0)
        otimCommand(line);
    else if (strcmp(word, "post") == 0 || strcmp(word, "nopost") == 0)
        post = word[0] == 'p';
    else if (strcmp(word, "hard") == 0)
        ponderOn = true;
    else if (strcmp(word, "memory") == 0)
        memoryCommand(line);
    else if (strcmp(word, "cores") == 0)
        coresCommand(line); // for the next search: a running one keeps its threads
    else if (!isPassive(word))
        return false;
    return true;
}

// While the engine searches for its move, the commands that change the game
// stop it and everything else waits for the move ("ping" among them, so
// that its answer follows the move). While it only ponders or analyses,
// whatever it does not answer at once stops it, so that the command meets
// the game as it stands.
QueueScan answerDuringSearch(const char *line) {
    if (halted) return SCAN_KEEP;
    bool forMove = kind == ENGINE_MOVE || (kind == PONDER && ponderHit);
    char word[16];
    nextUciWord(line, word, sizeof word);
    if (strcmp(word, "quit") == 0) endProcess(0);
    // The move is played: what comes after "?" meets the game after it.
    if (strcmp(word, "?") == 0) {
        if (!forMove) return SCAN_TAKEN;
        searchStopped = 1;
        return SCAN_STOP;
    }
    if (strcmp(word, ".") == 0) {
        if (kind == ANALYSIS) printStat01();
        return SCAN_TAKEN;
    }
    if (!keptLine && takeSetting(word, line)) return SCAN_TAKEN;
    if (!forMove) {
        if (strcmp(word, "ping") == 0) {
            pingCommand(line);
            return SCAN_TAKEN;
        }
        if (kind == PONDER && strcmp(word, "hint") == 0) {
            printHintText(PonderText);
            return SCAN_TAKEN;
        }
        if (kind == PONDER && strcmp(word, "usermove") == 0) {
            char move[8];
            nextUciWord(argumentOf(line), move, sizeof move);
            return replyDuringPonder(move);
        }
        return halt();
    }
    if (stopsSearch(word)) return halt();
    keptLine = true;
    return SCAN_KEEP;
}

// Called from inside the tree every few thousand nodes. Once the input has
// ended, a search that waits for the opponent or for orders has nothing
// more to wait for.
void pollDuringSearch() {
    readUciInput(0);
    scanQueuedLines(answerDuringSearch);
    if (uciInputEnded && (kind == ANALYSIS || (kind == PONDER && !ponderHit))) halt();
    // Any other search ends with the program once the end has lasted: the
    // front end is gone (as at quit).
    if (uciInputEnded && endOfInputLasted(!uciLinesQueued())) endProcess(0);
}

// The table takes the size "memory" asked for before the next search
// (never under a running one, whose threads read it), held to the range
// UCI's Hash has.
void sizeTableAsTold() {
    if (memoryMegabytes == 0 || memoryMegabytes == tableMegabytes) return;
    int megabytes = (int)clampNumber(memoryMegabytes, HASH_MIN_MB, HASH_MAX_MB);
    if (sizeStrongTable(megabytes))
        tableMegabytes = memoryMegabytes;
    else
        printf("# memory %d MB cannot be had: the table keeps its size\n", megabytes);
    memoryMegabytes = tableMegabytes;
}

int runSearch(SearchKind searchKind, SearchLimits limits) {
    kind = searchKind;
    halted = keptLine = false;
    lastLineLength = 0;
    lastDepth = 0;
    rootMoves = legalMoveCount();
    searchAt = guardClockMillis();
    wallAt = wallClockMillis();
    if (searchKind != HINT) limits.poll = pollDuringSearch;
    sizeTableAsTold();
    prepareSearchTables();
    restartQueueScan();
    return searchPosition(limits);
}

// --- the engine's moves ---

int bookMoveHere() {
    int move = bookSize > 0 ? chooseBookMove() : 0;
    if (move && isLegalMove(move)) return move;
    bookSize = 0;
    return 0;
}

// The resignation rule of resign_on: the third move in a row scored as lost.
bool resigns() {
    if (!resign_on) return false;
    losingMoves = lastScore < RESIGN_SCORE ? losingMoves + 1 : 0;
    if (losingMoves < RESIGN_MOVES) return false;
    printf("resign\n");
    computerSide[0] = computerSide[1] = 0;
    return true;
}

// The reply the line of the search expects to move, when it is legal after
// move.
int replyInLine(int move) {
    if (lastLineLength < 2 || LastLine[0] != move) return 0;
    makeMove(move);
    int reply = isLegalMove(LastLine[1]) ? LastLine[1] : 0;
    unmakeMove();
    return reply;
}

void playEngineMove(int move, bool searched) {
    if (searched && resigns()) return;
    if (searched) engineScore = lastScore;
    int reply = searched ? replyInLine(move) : 0;
    char text[6];
    formatUciMove(move, text);
    printf("move %s\n", text);
    playGameMove(move);
    expectedReply = reply;
    if (!gameEnded()) ponderDue = true;
}

void engineMove() {
    ponderDue = false;
    expectedReply = 0;
    if (gameEnded()) return;
    if (ply >= MAX_GAME_PLY || !roomForMove()) {
        printf("tellusererror ZARN plays no further: the game is longer than %d plies\n", MAX_GAME_PLY);
        computerSide[0] = computerSide[1] = 0;
        return;
    }
    int move = bookMoveHere();
    if (move) {
        playEngineMove(move, false);
        return;
    }
    move = runSearch(ENGINE_MOVE, gameLimitsAt(ply));
    if (halted) return;
    playEngineMove(move ? move : firstLegalMove(), true);
}

// Thinks on the opponent's time with the expected reply made, until the
// reply comes: the expected one continues the search as the engine's move,
// any other takes the reply back.
void ponder() {
    ponderDue = false;
    bool onePlayed = computerSide[0] != computerSide[1];
    if (!ponderOn || !expectedReply || !onePlayed || computerSide[ply & 1] || positionBad) return;
    int reply = expectedReply;
    formatUciMove(reply, PonderText);
    playGameMove(reply);
    if (gameResult()) {
        unmakeMove();
        return;
    }
    ponderHit = false;
    int move = runSearch(PONDER, depthAndBudget(maxDepth, UNLIMITED_BUDGET));
    // A search that ended by itself holds its move until the reply.
    for (;;) {
        scanQueuedLines(answerDuringSearch);
        if (halted || ponderHit) break;
        if (uciInputEnded) halt();
        readUciInput(-1);
    }
    // Stopped by a line that leaves the expected reply standing (a draw
    // offer, a setting), the ponder search begins again after it.
    if (!ponderHit) {
        unmakeMove();
        ponderDue = true;
        return;
    }
    expectedReply = 0;
    playEngineMove(move ? move : firstLegalMove(), true);
}

void analyse() {
    analysisDue = false;
    if (positionBad || gameResult()) return;
    runSearch(ANALYSIS, depthAndBudget(DEEPEST, UNLIMITED_BUDGET));
    if (halted) analysisDue = true;
}

// Runs what is due after a line: the engine's moves, the analysis, the
// ponder search. Each reads the lines that arrive meanwhile and stops for
// those that change the game, which the loop then runs.
void runDueSearches() {
    for (halted = false; !halted;) {
        if (engineToMove())
            engineMove();
        else if (analysing && analysisDue)
            analyse();
        else if (ponderDue && (!uciInputEnded || uciLinesQueued()))
            ponder();
        else
            return;
    }
}

// --- the commands ---

void printFeatures() {
    printf("feature ping=1 setboard=1 playother=1 san=0 usermove=1 time=1 draw=1 sigint=0 sigterm=0 "
           "reuse=1 analyze=1 myname=\"ZARN 1.6h\" variants=\"normal\" colors=0 ics=0 name=0 pause=0 "
           "nps=0 debug=0 memory=1 smp=1 exclude=0 setscore=0 highlight=0\n");
}

struct XboardOption {
    const char *key;
    bool check;
    int min, max;
};
constexpr XboardOption Options[] = {
    {"strong_evaluation_on", true, 0, 1},
    {"strong_bishop_pair", false, 0, STRONG_WEIGHT_LIMIT},
    {"strong_passed_pawns", false, 0, STRONG_WEIGHT_LIMIT},
    {"strong_king_attacks", false, 0, STRONG_WEIGHT_LIMIT},
    {"strong_evaluation_kind", false, 0, STRONG_EVALUATION_KINDS - 1},
    {"resign_on", true, 0, 1},
    {"draw_on", true, 0, 1},
    {"tournament_book_on", true, 0, 1},
};

int *settingOf(const char *key) {
#define ZARN_SETTING_ADDRESS(name, value)                                                                    \
    if (strcmp(key, #name) == 0) return &name;
    ZARN_SETTINGS(ZARN_SETTING_ADDRESS)
#undef ZARN_SETTING_ADDRESS
    return nullptr;
}

void protoverCommand(const char *) {
    printFeatures();
    for (const XboardOption &o : Options) {
        int value = *settingOf(o.key);
        if (o.check)
            printf("feature option=\"%s -check %d\"\n", o.key, value ? 1 : 0);
        else
            printf("feature option=\"%s -spin %d %d %d\"\n", o.key, (int)clampNumber(value, o.min, o.max),
                   o.min, o.max);
    }
    printf("feature done=1\n");
}

void strongBookMissing(const char *fileName) { printf("# book file %s is missing: no book\n", fileName); }

void forgetExpectations() {
    expectedReply = 0;
    ponderDue = false;
    lastLineLength = 0;
}

// A game that starts here: nothing to take back, no score of the last one.
void startGameHere() {
    ReversiblePlies[ply] = 0;
    gameStartPly = ply;
    losingMoves = 0;
    engineScore = 0;
    positionBad = false;
    forgetExpectations();
}

// A new game: the start position with White to move and the engine Black,
// no depth limit, the book reloaded; the clock is told again by xboard.
void newGameCommand(const char *line) {
    newCommand(line);
    memset(KeyHistory, 0, sizeof KeyHistory);
    KeyHistory[ply] = computeKey();
    startGameHere();
    maxDepth = DEEPEST;
    depthLimited = 0;
    loadBook(tournament_book_on ? "tournament.bk" : "big.bk");
    if (analysing) {
        computerSide[0] = computerSide[1] = 0;
        analysisDue = true;
    }
}

void variantCommand(const char *line) {
    if (strcmp(argumentOf(line), "normal") != 0)
        printf("Error (variant not supported): %.*s\n", ECHO_CHARS, line);
}

void forceCommand(const char *) {
    computerSide[0] = computerSide[1] = 0;
    ponderDue = false;
}

void refusePosition() { printf("tellusererror Illegal position: the last setboard was refused\n"); }

void goCommand(const char *) {
    if (positionBad) {
        refusePosition();
        return;
    }
    computerSide[ply & 1] = 1;
    computerSide[(ply & 1) ^ 1] = 0;
}

void playotherCommand(const char *) {
    computerSide[ply & 1] = 0;
    computerSide[(ply & 1) ^ 1] = 1;
    ponderDue = !positionBad;
}

// "level MPS BASE INC": BASE in minutes or minutes:seconds, INC in seconds.
// The clock stands at BASE until "time" tells it.
void levelCommand(const char *line) {
    char moves[32], base[32], increment[32];
    const char *p = nextUciWord(argumentOf(line), moves, sizeof moves);
    p = nextUciWord(nextUciWord(p, base, sizeof base), increment, sizeof increment);
    long long m = 0, minutes = 0, seconds = 0;
    double inc = 0;
    if (!readUciNumber(moves, &m) || sscanf(base, "%lld:%lld", &minutes, &seconds) < 1 ||
        sscanf(increment, "%lf", &inc) != 1) {
        printf("Error (bad time control): %.*s\n", ECHO_CHARS, line);
        return;
    }
    levelMoves = (int)clampNumber(m, 0, 10000);
    long long baseMillis = clampNumber(minutes, 0, 1000000) * 60000 + clampNumber(seconds, 0, 1000000) * 1000;
    levelBaseMillis = (int)clampNumber(baseMillis, 0, INT_MAX);
    levelIncrementMillis = inc > 0 && inc < 86400 ? (int)(inc * 1000) : 0;
    clockCentis = levelBaseMillis / 10;
    stMillis = 0;
    moveTime = UNLIMITED_BUDGET;
}

void stCommand(const char *line) {
    int seconds;
    if (!readInt(argumentOf(line), 0, INT_MAX / 1000, &seconds)) {
        printf("Error (st needs a number of seconds): %.*s\n", ECHO_CHARS, line);
        return;
    }
    stMillis = seconds * 1000;
    moveTime = stMillis;
}

void sdCommand(const char *line) {
    int depth;
    if (!readInt(argumentOf(line), 1, DEEPEST, &depth)) {
        printf("Error (sd needs a depth): %.*s\n", ECHO_CHARS, line);
        return;
    }
    maxDepth = depth;
    depthLimited = 1;
}

void moveCommand(const char *text) {
    if (positionBad) {
        printf("Illegal move (no position: the last setboard was refused): %.*s\n", ECHO_CHARS, text);
        return;
    }
    if (ply >= MAX_GAME_PLY || !roomForMove()) {
        printf("Illegal move (game too long, %d plies): %.*s\n", MAX_GAME_PLY, ECHO_CHARS, text);
        return;
    }
    const char *reason;
    int move = readGameMove(text, &reason);
    if (!move) {
        if (*reason)
            printf("Illegal move (%s): %.*s\n", reason, ECHO_CHARS, text);
        else
            printf("Illegal move: %.*s\n", ECHO_CHARS, text);
        return;
    }
    playGameMove(move);
    forgetExpectations();
    if (analysing)
        analysisDue = true;
    else
        gameEnded();
}

void usermoveCommand(const char *line) {
    char move[UCI_WORD_SIZE];
    nextUciWord(argumentOf(line), move, sizeof move);
    moveCommand(move);
}

// "pong N" with the number as xboard wrote it; false for no number.
bool answerPing(const char *line) {
    char word[32];
    long long n;
    nextUciWord(argumentOf(line), word, sizeof word);
    if (!readUciNumber(word, &n)) return false;
    printf("pong %s\n", word);
    return true;
}

void pingCommand(const char *line) {
    if (!answerPing(line)) printf("Error (ping needs a number): %.*s\n", ECHO_CHARS, line);
}

void drawCommand(const char *) {
    if (draw_on && engineScore <= DRAW_ACCEPT_SCORE) printf("offer draw\n");
}

void resultCommand(const char *) {
    computerSide[0] = computerSide[1] = 0;
    forgetExpectations();
}

// The halfmove clock of a FEN: its fifth field, 0 when there is none.
int halfMoveField(const char *fen) {
    char word[32];
    for (int i = 0; i < 5; i++) fen = nextUciWord(fen, word, sizeof word);
    long long value = 0;
    if (!readUciNumber(word, &value)) return 0;
    return (int)clampNumber(value, 0, FIFTY_MOVE_PLIES);
}

void setboardCommand(const char *line) {
    const char *fen = argumentOf(line);
    forgetExpectations();
    saveUciGame();
    if (!readUciFen(fen)) {
        restoreUciGame();
        positionBad = true;
        computerSide[0] = computerSide[1] = 0;
        printf("tellusererror Illegal position: %.*s\n", ECHO_CHARS, fen);
        return;
    }
    startGameHere();
    fiftyMoveCount = drawMoveCount = 0;
    ReversiblePlies[ply] = halfMoveField(fen);
    if (analysing) analysisDue = true;
}

void hintCommand(const char *) {
    if (positionBad || engineToMove()) return;
    int move = expectedReply;
    if (!move) {
        if (gameResult()) return;
        SearchLimits limits = depthAndBudget(HINT_DEPTH, UNLIMITED_BUDGET);
        applyHintTime(limits);
        move = runSearch(HINT, limits);
    }
    if (!move) return;
    char text[6];
    formatUciMove(move, text);
    printHintText(text);
}

void bkCommand(const char *) { printf(" no book lines are shown by ZARN\n\n"); }

// "undo" takes back one ply, "remove" two (or none when there are fewer);
// the engine keeps the sides it plays.
void undoCommand(const char *line) {
    int plies = line[0] == 'r' ? 2 : 1;
    if (positionBad || ply - gameStartPly < plies || undoTop <= 0) {
        printf("Error (no move to undo): %.*s\n", ECHO_CHARS, line);
        return;
    }
    for (int i = 0; i < plies; i++) unmakeMove();
    forgetExpectations();
    if (analysing) analysisDue = true;
}

void hardCommand(const char *) { ponderOn = true; }
void easyCommand(const char *) { ponderOn = false; }
void postCommand(const char *) { post = true; }
void nopostCommand(const char *) { post = false; }

void analyzeCommand(const char *) {
    analysing = true;
    analysisDue = true;
    computerSide[0] = computerSide[1] = 0;
    ponderDue = false;
}

void exitCommand(const char *line) {
    if (!analysing) {
        printf("Error (not analysing): %.*s\n", ECHO_CHARS, line);
        return;
    }
    analysing = analysisDue = false;
}

void memoryCommand(const char *line) {
    if (!readInt(argumentOf(line), 0, INT_MAX, &memoryMegabytes))
        printf("Error (memory needs a number of megabytes): %.*s\n", ECHO_CHARS, line);
}

// "cores N": the threads of the search (smp=1), held to their range.
void coresCommand(const char *line) {
    int cores;
    if (!readInt(argumentOf(line), 1, INT_MAX, &cores))
        printf("Error (cores needs a number of threads): %.*s\n", ECHO_CHARS, line);
    else
        setStrongThreads(cores);
}

// "option NAME=VALUE" for the options the feature line offers.
void optionCommand(const char *line) {
    char text[UCI_WORD_SIZE];
    snprintf(text, sizeof text, "%s", argumentOf(line));
    char *equals = strchr(text, '=');
    const char *value = equals ? equals + 1 : "";
    if (equals) *equals = '\0';
    if (strcmp(text, "strong_search_on") == 0) {
        if (strcmp(value, "1") != 0)
            printf("Error (the search is chosen when xboard mode starts): %.*s\n", ECHO_CHARS, line);
        return;
    }
    for (const XboardOption &o : Options) {
        if (strcmp(o.key, text) != 0) continue;
        long long number;
        if (!readUciNumber(value, &number)) {
            printf("Error (option %s needs a number): %.*s\n", o.key, ECHO_CHARS, line);
            return;
        }
        int taken = (int)clampNumber(number, o.min, o.max);
        *settingOf(o.key) = taken;
        // A value beyond the option's range is taken as the nearest end,
        // which the user is told.
        if (taken != number)
            printf("telluser option %s: %.40s is out of range, %d taken\n", o.key, value, taken);
        return;
    }
    printf("Error (unknown option): %.*s\n", ECHO_CHARS, line);
}

void quitCommand(const char *) { endProcess(0); }

// "." after an analysis that has ended by itself: the figures it ended with.
void dotCommand(const char *) {
    if (analysing) printStat01();
}

struct StrongCommand {
    const char *name;
    Handler handler;
};
// The commands by their first word (and the passive words above, which
// change nothing).
constexpr StrongCommand Commands[] = {
    {"protover", protoverCommand},
    {"new", newGameCommand},
    {"variant", variantCommand},
    {"quit", quitCommand},
    {"force", forceCommand},
    {"go", goCommand},
    {"playother", playotherCommand},
    {"level", levelCommand},
    {"st", stCommand},
    {"sd", sdCommand},
    {"time", timeCommand},
    {"otim", otimCommand},
    {"usermove", usermoveCommand},
    {"?", ignoreCommand},
    {"ping", pingCommand},
    {"draw", drawCommand},
    {"result", resultCommand},
    {"setboard", setboardCommand},
    {"hint", hintCommand},
    {"bk", bkCommand},
    {"undo", undoCommand},
    {"remove", undoCommand},
    {"hard", hardCommand},
    {"easy", easyCommand},
    {"post", postCommand},
    {"nopost", nopostCommand},
    {"analyze", analyzeCommand},
    {"exit", exitCommand},
    {".", dotCommand},
    {"memory", memoryCommand},
    {"cores", coresCommand},
    {"option", optionCommand},
};

// A line: a command by its first word, a move written alone, or an unknown
// command.
void runStrongLine(const char *line) {
    char word[UCI_WORD_SIZE];
    const char *rest = nextUciWord(line, word, sizeof word);
    if (!*word) return;
    if (isPassive(word)) return;
    for (const StrongCommand &c : Commands) {
        if (strcmp(c.name, word) == 0) {
            c.handler(skipUciBlanks(line));
            return;
        }
    }
    const char *reason;
    bool alone = !*skipUciBlanks(rest);
    if (alone && !positionBad && (coordinateShape(word) || readGameMove(word, &reason))) {
        moveCommand(word);
        return;
    }
    printf("Error (unknown command): %.*s\n", ECHO_CHARS, skipUciBlanks(line));
}

} // namespace

// The xboard table stays in place; an unreadable book is reported as in
// the classic modes.
void installStrongXboard() {
    installHooks({nullptr, &StrongXboardReporter, nullptr, nullptr, nullptr, nullptr, strongBookMissing,
                  printBookReadError});
}

void strongXboardLoop() {
    installStrongXboard();
    startGameHere();
    maxDepth = DEEPEST;
    depthLimited = 0;
    static char line[UCI_LINE_SIZE];
    for (;;) {
        runDueSearches();
        if (!nextUciLine(line)) endProcess(0);
        runStrongLine(line);
    }
}

void resetStrongXboard() {
    post = ponderOn = analysing = analysisDue = ponderDue = positionBad = false;
    memoryMegabytes = tableMegabytes = 0;
    sizeStrongTable(0);
    otherClockCentis = -1;
    losingMoves = engineScore = gameStartPly = expectedReply = 0;
    memset(ReversiblePlies, 0, sizeof ReversiblePlies);
    memset(LastLine, 0, sizeof LastLine);
    lastLineLength = lastDepth = 0;
    kind = ENGINE_MOVE;
    halted = keptLine = ponderHit = false;
    memset(PonderText, 0, sizeof PonderText);
    searchAt = wallAt = 0;
    rootMoves = 0;
}

// "option strong_search_on=1" in the classic xboard mode: the strong mode
// from the next line on, its features told to xboard.
void switchToStrongXboard() {
    printFeatures();
    strongXboardChosen = true;
}
