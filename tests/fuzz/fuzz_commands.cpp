// Fuzzes the command stream of the console and xboard modes: any bytes,
// split into lines the way the command loop reads standard input (a newline
// ends a line, the first 255 characters are kept, a carriage return is part
// of the line, a NUL ends the text), fed through processLine up to a "uci"
// line at the console (fuzz_uci takes over from there) or up to the line
// that hands the input to the strong xboard mode's own loop ("xboard" with
// the strong search, or the classic xboard mode's "option
// strong_search_on=1"), which must happen at those lines and only there;
// the rest of the input then goes to the strong xboard mode (see
// runStrongXboard). The first byte picks the mode, the book files and a few
// settings (among them the strong search); the rest is the input. After
// every line read by processLine:
//   - the state is sound (see checkState) and the program is not to move;
//   - a command that only looks has left the game exactly as it was;
//   - the position the game's moves started from has not moved under them;
//   - the key history holds the key of every position of the game (except
//     after a refused FEN, which leaves the history alone but not the board).
// Searches are kept short: the numbers of "test", "sd", "st", "level" and
// "time" are replaced by small ones, the clock is the fixed test clock, a
// search that has used its share of the budget is stopped as "?" would stop
// it (a clock without a number, as "time" gives at the console, asks for a
// search of any depth) after reading its limits in the tree at its second
// node, and the budgets of fuzz_common.h end an input whose searches grow
// too large. An engine move searches one ply unless "sd", "st" or "time"
// asks for more.
//
// The books are loaded by their plain names, so each input runs with one of
// the harness's book directories as the working directory and returns to
// the old one at its end; give libFuzzer absolute paths (the corpus, the
// artifact prefix), since a crash leaves the working directory changed.
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include "board/board.h"
#include "book/book.h"
#include "config/settings.h"
#include "driver/driver.h"
#include "fuzz_common.h"
#include "search/search.h"

namespace {

constexpr long EVALUATION_BUDGET = 5000;
constexpr long SEARCH_SHARE = 100;
// Searches after an input's first few (a stream of "analyze", "test" or
// "hint" lines) get a small share.
constexpr int FULL_SHARE_SEARCHES = 6;
constexpr long LATER_SHARE = 20;
constexpr int ENGINE_SEARCH_BUDGET = 4;
constexpr int LINE_SIZE = 256;
// The strong xboard mode's queue takes the rest of the input up to this many
// lines: every search scans the lines queued behind it, so hundreds of lines
// cost the square of their number.
constexpr int MAX_QUEUED_LINES = 100;

bool oneOf(const char *word, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (strcmp(word, w) == 0) return true;
    return false;
}

// Commands that never change the position, the move stack or the undo log
// (when the program does not play the side to move, so no engine move
// follows them).
bool looksOnly(const char *word) {
    return oneOf(word,
                 {"ls",       "test",   "bd",   "book", "help",  "protover", "ping",   "draw",     "result",
                  "post",     "nopost", "hard", "easy", "?",     ".",        "random", "computer", "accepted",
                  "rejected", "otim",   "sd",   "st",   "level", "time",     "force",  "xboard",   "bk"});
}

// Commands that only show something: they leave the game's counters too.
bool showsOnly(const char *word) { return oneOf(word, {"ls", "bd", "book", "help", "bk", "?"}); }

// Commands that set up a new position and history.
bool setsUp(const char *word) { return oneOf(word, {"new", "fen", "setboard", "white", "black"}); }

// The small value a time-control or search number is replaced by, so that
// no input asks for a deep or long search.
int smallNumber(const char *word, long v) {
    if (strcmp(word, "test") == 0 || strcmp(word, "sd") == 0)
        return v < 0 ? -1 : v == 0 ? 0 : 1 + (int)((v - 1) % 3);
    if (strcmp(word, "st") == 0) return v < 0 ? -1 : v == 0 ? 0 : 1;
    if (strcmp(word, "level") == 0) return v < 0 ? -1 : 0;
    return v < 0 ? -1 : (int)(v % 100); // time, in centiseconds
}

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Copies line to out, with the number that "test", "sd", "st", "level" and
// "time" read (the first one after the command word) replaced by a small one.
void boundNumbers(const char *line, char *out) {
    const char *p = line;
    while (isBlank(*p)) p++;
    const char *wordStart = p;
    while (*p && !isBlank(*p)) p++;
    std::string word(wordStart, p);
    std::string text = line;
    if (oneOf(word.c_str(), {"test", "sd", "st", "level", "time"})) {
        const char *q = p;
        while (isBlank(*q)) q++;
        const char *number = q;
        if (*q == '+' || *q == '-') q++;
        if (isdigit((unsigned char)*q)) {
            long v = 0;
            for (; isdigit((unsigned char)*q); q++)
                if (v < 100000000) v = v * 10 + (*q - '0');
            if (*number == '-') v = -v;
            text = std::string(line, number) + std::to_string(smallNumber(word.c_str(), v)) + q;
        }
    }
    size_t length = text.size() < LINE_SIZE - 1 ? text.size() : LINE_SIZE - 1;
    memcpy(out, text.data(), length);
    out[length] = '\0';
}

// Puts the program into the state start-up leaves, quietly and the same for
// every input: no settings file, the flags' settings, the start position,
// the program playing Black at a small depth, the book of the chosen
// directory loaded.
void resetGame(uint8_t flags) {
    // A search leaves its hash table behind and a book its records, and
    // "test" reads what is there: every input starts from a clear arena.
    clearArena();
    resetEngineState();
    if (flags & 8) san_on = 1;
    if (flags & 16) aggressive_on = 1;
    if (flags & 32) {
        drawlimitthreshold = 1;
        drawforcethreshold = 2;
    }
    if (flags & 64) tournament_book_on = 0;
    // The directory bits name three directories; their fourth value is the
    // first directory with the strong search.
    if (((flags >> 1) & 3) == 3) strong_search_on = 1;
    if (flags & 128) {
        resign_on = 0;
        show_nodes_per_sec = 0;
    }
    setOutputMode(flags & 1);
    maxDepth = 1;
    newCommand("new");
    loadBook("big.bk");
    fuzz::setBudgets(EVALUATION_BUDGET, ENGINE_SEARCH_BUDGET);
    fuzz::setSearchShare(SEARCH_SHARE, true, FULL_SHARE_SEARCHES, LATER_SHARE);
}

fuzz::Snapshot before, after, bottoms[2];
// The position the game's moves started from, before and after a line; the
// two swap places after each line (a copy of the whole undo log would cost
// more than most lines).
fuzz::Snapshot *bottomBefore = &bottoms[0], *bottomAfter = &bottoms[1];
bool keysStale;

// Runs one line; returns false when the input ends here (the program ended,
// or the search budget ran out in the middle of a search).
bool runLine(const char *line) {
    char text[LINE_SIZE], word[LINE_SIZE];
    boundNumbers(line, text);
    bool hasWord = sscanf(text, "%255s", word) == 1;
    // "uci" at the console hands the input to UCI mode, whose command
    // stream fuzz_uci covers: the input ends here.
    if (hasWord && strcmp(word, "uci") == 0 && !xboardMode && !uciMode) return false;
    bool unchanged = !hasWord || (looksOnly(word) && !computerSide[ply & 1]);
    // "xboard" with the strong search, and the classic xboard mode's option
    // line that turns it on, hand the input to the strong xboard mode's own
    // loop (the program reads no further line through processLine).
    bool handsOver = hasWord && ((strcmp(word, "xboard") == 0 && strong_search_on) ||
                                 (xboardMode && strcmp(text, "option strong_search_on=1") == 0));
    // A line that names no command is played only when it is a move and
    // nothing else: a word after a move-like start ("hint", "exit", "e4x")
    // never moves.
    bool command = false;
    for (int i = 0; hasWord && CommandTable[i]->name; i++)
        command = command || strcmp(CommandTable[i]->name, word) == 0;
    bool xboardOnly = xboardMode && oneOf(word, {"remove", "hint", "cores", "egtpath", "memory", "name",
                                                 "rating", "ics", "exit"});
    int wholeMove = 0;
    if (hasWord && !command && !xboardOnly) fuzz::printed([&] { wholeMove = parseWholeMove(text); });
    int counters[2] = {fiftyMoveCount, drawMoveCount};
    bool shows = hasWord && showsOnly(word) && !computerSide[ply & 1];
    int plyBefore = ply;
    fuzz::take(before);
    try {
        if (hasWord && (strcmp(word, "fen") == 0 || strcmp(word, "setboard") == 0)) {
            std::string out = fuzz::printed([&] { processLine(text); });
            keysStale = out.rfind("fen error\n\n", 0) == 0;
        } else {
            processLine(text);
            if (hasWord && setsUp(word)) keysStale = false;
        }
    } catch (const fuzz::ProcessEnded &end) {
        FUZZ_CHECK(end.status == (strcmp(word, "quit") == 0 ? 0 : 1));
        fuzz::checkState();
        return false;
    } catch (const fuzz::BudgetSpent &) {
        return false;
    }
    fuzz::checkState(bottomAfter, !keysStale);
    FUZZ_CHECK(strongXboardChosen == handsOver);
    if (handsOver) return false;
    FUZZ_CHECK(!computerSide[ply & 1]);
    if (hasWord && !command && !xboardOnly && !wholeMove) FUZZ_CHECK(ply == plyBefore);
    if (shows) FUZZ_CHECK(fiftyMoveCount == counters[0] && drawMoveCount == counters[1]);
    if (unchanged) {
        fuzz::take(after);
        FUZZ_CHECK(fuzz::same(before, after));
    }
    if (!hasWord || !setsUp(word)) FUZZ_CHECK(fuzz::same(*bottomBefore, *bottomAfter));
    std::swap(bottomBefore, bottomAfter);
    return true;
}

// --- the strong xboard mode ---

bool startsWith(const std::string &line, const char *words) { return line.rfind(words, 0) == 0; }

// A thinking line: depth, score, centiseconds and nodes, then the moves.
bool thinkingLine(const std::string &line) {
    std::istringstream in(line);
    long number;
    for (int i = 0; i < 4; i++)
        if (!(in >> number)) return false;
    return true;
}

// Every answer of the strong xboard mode is a CECP line of its own: a move,
// a refusal, a result, an offer, the features, a pong, a hint, a message to
// the user, the analysis figures, a comment, a thinking line, or what "bk"
// shows (lines that begin with a blank, and an empty line).
void checkCecpLines(const std::string &out) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        bool known = false;
        for (const char *start :
             {"move ", "Illegal move", "Error (", "1-0 {", "0-1 {", "1/2-1/2 {", "resign", "offer draw",
              "feature ", "pong ", "Hint: ", "tellusererror ", "telluser ", "stat01: ", "# ", " "})
            known = known || startsWith(line, start);
        known = known || line.empty() || thinkingLine(line);
        if (!known) fprintf(stderr, "not a CECP line: '%s'\n", line.c_str());
        FUZZ_CHECK(known);
    }
}

// The rest of the input, once "xboard" or the option line has chosen the
// strong xboard mode: it goes into the mode's input queue as the command
// loop would leave it there (the numbers of "sd", "st", "level", "time" and
// "test" made small, up to its 100th line), the input ends after it, and the mode's loop runs
// until the end of input or "quit" ends the program (with status 0), or the
// budget ends the input in the middle of a search.
void runStrongXboard(const uint8_t *data, size_t size) {
    std::string rest(reinterpret_cast<const char *>(data), size), input;
    std::istringstream lines(rest);
    int count = 0;
    for (std::string line; count < MAX_QUEUED_LINES && std::getline(lines, line); count++) {
        char word[LINE_SIZE], text[LINE_SIZE];
        if (line.size() < LINE_SIZE && sscanf(line.c_str(), "%255s", word) == 1 &&
            oneOf(word, {"test", "sd", "st", "level", "time"})) {
            boundNumbers(line.c_str(), text);
            line = text;
        }
        input += line + (lines.eof() ? "" : "\n");
    }
    resetUciInput();
    feedUciInput(input.data(), (int)input.size());
    feedUciEnd();
    int status = -1;
    bool between = false; // ended between lines, not inside a search
    FILE *saved = fuzz::beginCapture();
    try {
        strongXboardLoop();
    } catch (const fuzz::ProcessEnded &end) {
        status = end.status;
        between = !end.inSearch;
    } catch (const fuzz::BudgetSpent &) {
        status = 0;
    }
    std::string out = fuzz::endCapture(saved);
    FUZZ_CHECK(status == 0);
    checkCecpLines(out);
    // The key history is whole unless a refused FEN before the hand-over
    // left it behind the board; the mode's "setboard" counts the set-up ply
    // from the FEN's full-move number, as UCI does.
    if (between) fuzz::checkState(nullptr, !keysStale, true);
}

} // namespace

// Each input sets up its own game: nothing to do once.
void fuzz::startHarness() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // With no tournament book "white" and "bk" take the missing-book exit.
    fuzz::enterBookDir(((data[0] >> 1) & 3) % 3);
    resetGame(data[0]);
    keysStale = false;
    fuzz::checkState(bottomBefore, true);
    char line[LINE_SIZE];
    int length = 0;
    bool running = true;
    for (size_t i = 1; i < size && running; i++) {
        char c = (char)data[i];
        if (c == '\n') {
            line[length] = '\0';
            running = runLine(line);
            length = 0;
            if (!running && strongXboardChosen) runStrongXboard(data + i + 1, size - i - 1);
        } else if (length < LINE_SIZE - 1) {
            line[length++] = c;
        }
    }
    if (running) {
        // End of input: a partly read line is dropped.
        endOfInputAdjudication();
        fuzz::checkState(nullptr, !keysStale);
    }
    fuzz::leaveBookDir();
    return 0;
}
