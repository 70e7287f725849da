// Fuzzes UCI mode's command stream: the program starts as the binary does
// (the book of the chosen directory loaded), reads "uci", and then the rest
// of the input goes into the input queue as if it had all arrived at once,
// so that a search finds the "isready", "stop" and "quit" lines queued
// after its "go" as it would on a pipe. The first byte picks the book
// directory and a few settings. After every line:
//   - everything printed is a UCI line: id, option, uciok, readyok, info,
//     bestmove; a "bestmove" names a legal move of the position (or is
//     "0000" when there is none, or no position after a refused "position"
//     command, which an info string says) and every "pv" is a line of legal
//     moves;
//   - the state is sound: valid codes, an empty move stack, one undo frame
//     per ply back to the set-up position and the key of every position of
//     the game in the key history;
//   - the commands that only answer ("go", "isready", "setoption", "uci",
//     and the like) leave the game exactly as it was, and so does a
//     position command whose FEN is refused or that names no position;
//   - "setoption" gives a setting the value the line names, held to the
//     setting's range (the nearest end taken and said), and leaves every
//     other setting alone;
//   - a position command plays every move of its list, however long, up to
//     the first illegal one or the longest game the board keeps, and says
//     which stopped it;
//   - the process ends only through "quit", with status 0.
// An input is read up to its 100th line. Searches are kept short: every "go" line gets a depth of at most 3
// at its end, its numbers are replaced by small ones, the clock is the fixed test clock of fuzz_common.h, and
// a search that has used its share of the budget (smaller for the searches after an input's first few) reads
// the queued lines and is then stopped as "stop" would stop it.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "book/book.h"
#include "config/settings.h"
#include "driver/driver.h"
#include "fuzz_common.h"
#include "search/search.h"

namespace {

constexpr long EVALUATION_BUDGET = 20000;
// The first searches of an input get this many evaluations, those after
// them (a stream of "go" lines) a small share that still completes a ply
// or two of most positions: the tree is the FEN harness's to explore, and
// the UCI stream needs a search's reports, its reading of the queued lines
// and its best move.
constexpr long SEARCH_SHARE = 100;
constexpr int FULL_SHARE_SEARCHES = 6;
constexpr long LATER_SHARE = 20;
// The lines of an input after this many are dropped: every search scans the
// lines queued behind it (for "stop", "isready" and the like), so a stream
// of hundreds of lines cost the square of its length, and reaches nothing
// a shorter one cannot (a move list, however long, is one line).
constexpr int MAX_LINES = 100;

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::vector<std::string> wordsOf(const std::string &line) {
    std::vector<std::string> words;
    std::string word;
    for (char c : line + " ") {
        if (!isBlank(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

bool oneOf(const std::string &word, std::initializer_list<const char *> words) {
    for (const char *w : words)
        if (word == w) return true;
    return false;
}

// The first word that names a UCI command, as the program finds it.
std::string commandOf(const std::string &line) {
    for (const std::string &w : wordsOf(line))
        if (oneOf(w, {"uci", "debug", "isready", "setoption", "register", "ucinewgame", "position", "go",
                      "stop", "ponderhit", "quit"}))
            return w;
    return "";
}

// A "go" line with its numbers made small and a depth of at most 3 at the
// end, which overrides any depth before it; other lines unchanged.
std::string bounded(const std::string &line) {
    if (commandOf(line) != "go") return line;
    std::vector<std::string> words = wordsOf(line);
    std::string out;
    for (size_t i = 0; i < words.size(); i++) {
        std::string w = words[i];
        if (i > 0 && oneOf(words[i - 1], {"depth", "nodes", "mate", "movetime", "wtime", "btime", "winc",
                                          "binc", "movestogo"})) {
            long v = 0;
            bool number = !w.empty();
            for (size_t k = (w[0] == '-' || w[0] == '+'); k < w.size() && number; k++) {
                number = isdigit((unsigned char)w[k]);
                if (number && v < 100000000) v = v * 10 + (w[k] - '0');
            }
            if (number) w = (w[0] == '-' ? "-" : "") + std::to_string(v % 5000);
        }
        out += w + " ";
    }
    return out + "depth " + std::to_string(1 + (int)(line.size() % 3));
}

// The move a coordinate text names in the current position, or 0.
int legalMove(const std::string &text) {
    if (text.size() < 4 || text.size() > 5) return 0;
    int consumed;
    int move = parseMove(text.c_str(), &consumed);
    return consumed == (int)text.size() ? move : 0;
}

bool anyLegalMove() {
    computeAttacks();
    int base = moveTop;
    generateMoves(0);
    bool found = false;
    while (!found && moveTop > base) found = triesLegal(MoveStack[--moveTop].move);
    moveTop = base;
    return found;
}

// Plays the moves after "pv" one by one, each legal where it is played, and
// takes them back.
void checkLine(const std::vector<std::string> &words) {
    size_t i = 0;
    while (i < words.size() && words[i] != "pv") i++;
    int played = 0;
    for (i++; i < words.size(); i++) {
        int move = legalMove(words[i]);
        FUZZ_CHECK(move != 0);
        makeMove(move);
        played++;
    }
    while (played-- > 0) unmakeMove();
}

// Whether a line of the text begins with the words (an echo of the input
// inside a line does not count).
bool saysLine(const std::string &out, const char *words) {
    size_t length = strlen(words);
    for (size_t at = 0; at < out.size(); at++) {
        if (out.compare(at, length, words) == 0) return true;
        at = out.find('\n', at);
        if (at == std::string::npos) break;
    }
    return false;
}

// Whether the last "position" command was refused: until the next good one
// (or "ucinewgame") there is no position, and "go" answers "bestmove 0000"
// after an info string that says so.
bool noPosition;

void checkOutput(const std::string &out) {
    std::istringstream lines(out);
    bool saidNoPosition = false;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> w = wordsOf(line);
        FUZZ_CHECK(!w.empty());
        bool known = line.rfind("id name ", 0) == 0 || line.rfind("id author ", 0) == 0 ||
                     line.rfind("option name ", 0) == 0 || line == "uciok" || line == "readyok" ||
                     w[0] == "info" || w[0] == "bestmove";
        if (!known) fprintf(stderr, "not a UCI line: '%s'\n", line.c_str());
        FUZZ_CHECK(known);
        if (w[0] == "info" && (w.size() < 2 || w[1] != "string")) checkLine(w);
        if (w[0] == "bestmove") {
            // "bestmove M" or "bestmove M ponder P", P legal after M; 0000
            // when there is no legal move, or no position (a refused one).
            FUZZ_CHECK(w.size() == 2 || (w.size() == 4 && w[2] == "ponder"));
            if (noPosition) {
                FUZZ_CHECK(w.size() == 2 && w[1] == "0000" && saidNoPosition);
            } else if (w[1] == "0000") {
                FUZZ_CHECK(w.size() == 2 && !anyLegalMove());
            } else {
                int move = legalMove(w[1]);
                FUZZ_CHECK(move != 0);
                if (w.size() == 4) {
                    makeMove(move);
                    FUZZ_CHECK(legalMove(w[3]) != 0);
                    unmakeMove();
                }
            }
        }
        saidNoPosition = saidNoPosition || line.rfind("info string no position to search", 0) == 0;
    }
}

// The state of the game: valid codes, an empty move stack, and, walking the
// undo frames back to the set-up position (on a copy), the key of each
// position in the key history.
void checkGame() {
    static fuzz::Snapshot saved;
    fuzz::checkBoardCodes();
    FUZZ_CHECK(moveTop == 0);
    FUZZ_CHECK(ply >= 0 && ply <= MAX_GAME_PLY);
    fuzz::take(saved);
    int frames = fuzz::walkToBottom(true);
    FUZZ_CHECK(frames <= saved.ply);
    fuzz::restore(saved);
}

// The name UCI gives a move: its squares, and the promotion piece of a pawn
// that reaches its last rank.
std::string uciName(int move) {
    int from = moveFrom(move), to = moveTo(move);
    std::string name = {(char)('a' + from / 8), (char)('1' + from % 8), (char)('a' + to / 8),
                        (char)('1' + to % 8)};
    bool promotes = (Board[from] == WPAWN && to % 8 == 7) || (Board[from] == BPAWN && to % 8 == 0);
    if (promotes) name += "qrbn"[promotionIndex(move)];
    return name;
}

// The legal move a word of a move list names (its promotion letter in either
// case), or 0.
int namedMove(std::string word) {
    if (word.size() == 5) word[4] = (char)tolower((unsigned char)word[4]);
    computeAttacks();
    int base = moveTop, found = 0;
    generateMoves(0);
    for (int i = base; i < moveTop && !found; i++)
        if (uciName(MoveStack[i].move) == word && triesLegal(MoveStack[i].move)) found = MoveStack[i].move;
    moveTop = base;
    return found;
}

// After a "position" command that set its position up: the words after its
// first "moves" are played in order, however many, up to the first that is
// no legal move there or up to the longest game the board keeps, and an info
// string says which stopped them. Replayed here from the set-up position
// (the bottom of the undo log), they must give the game on the board, with
// one undo frame for each.
void checkMovesPlayed(const std::string &line, const std::string &out) {
    static fuzz::Snapshot game;
    std::vector<std::string> w = wordsOf(line);
    size_t i = 0;
    while (w[i] != "position") i++;
    i += 2;
    while (i < w.size() && w[i] != "moves") i++;
    fuzz::take(game);
    int frames = fuzz::walkToBottom(true);
    int played = 0;
    bool illegal = false, tooLong = false;
    for (i++; i < w.size() && !illegal && !tooLong; i++) {
        tooLong = ply >= MAX_GAME_PLY || !roomForMove();
        int move = tooLong ? 0 : namedMove(w[i]);
        illegal = !tooLong && !move;
        if (move) makeMove(move), played++;
    }
    if (played != frames) fprintf(stderr, "%d moves played, %d expected\n", frames, played);
    FUZZ_CHECK(played == frames);
    FUZZ_CHECK(memcmp(Board, game.board, sizeof Board) == 0 && ply == game.ply);
    FUZZ_CHECK(saysLine(out, "info string illegal move: ") == illegal);
    FUZZ_CHECK(saysLine(out, "info string game too long") == tooLong);
    fuzz::restore(game);
}

using fuzz::SettingVariables;

int settingIndex(const char *key) {
    int k = 0;
    while (strcmp(SettingVariables[k].key, key) != 0) k++;
    return k;
}

// A number as the options read it: a sign, then digits only; its value
// saturated to 32 bits.
bool optionNumber(const std::string &text, int &value) {
    size_t start = text[0] == '-' || text[0] == '+';
    if (start == text.size()) return false;
    long long v = 0;
    for (size_t i = start; i < text.size(); i++) {
        if (!isdigit((unsigned char)text[i])) return false;
        if (v < (1LL << 40)) v = v * 10 + (text[i] - '0');
    }
    v = text[0] == '-' ? -v : v;
    value = (int)(v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v);
    return true;
}

// "setoption name KEY value V" for a setting (the key in any case): a
// number is held to the setting's range, the nearest end taken and said in
// an info string; a switch takes true or false (in any case); anything
// else leaves the setting as it was and says so.
void checkSettingOption(const std::string &line, const std::string &out, const int *valuesBefore) {
    std::vector<std::string> w = wordsOf(line);
    size_t i = 0;
    while (w[i] != "setoption") i++;
    if (i + 1 >= w.size() || w[i + 1] != "name") return;
    std::string name;
    for (i += 2; i < w.size() && w[i] != "value"; i++) name += (name.empty() ? "" : " ") + w[i];
    std::string value;
    for (i++; i < w.size(); i++) value += (value.empty() ? "" : " ") + w[i];
    // The limited strength plays with the strong search, and turns it on.
    bool limits =
        strcasecmp(name.c_str(), "UCI_LimitStrength") == 0 && strcasecmp(value.c_str(), "true") == 0;
    bool turnsOn = limits && valuesBefore[settingIndex("strong_search_on")] == 0;
    FUZZ_CHECK(saysLine(out, "info string UCI_LimitStrength plays with the strong search") == turnsOn);
    for (int k = 0; k < SETTING_COUNT; k++) {
        const char *key = SettingVariables[k].key;
        int expected = valuesBefore[k];
        if (turnsOn && strcmp(key, "strong_search_on") == 0) expected = 1;
        bool clamped = false, refused = false;
        if (strcasecmp(name.c_str(), key) == 0) {
            int low, high, number;
            fuzz::settingRangeOf(key, low, high);
            bool on = strcasecmp(value.c_str(), "true") == 0, off = strcasecmp(value.c_str(), "false") == 0;
            if (low == INT_MIN && high == INT_MAX) { // a switch
                refused = !on && !off;
                if (!refused) expected = on;
            } else {
                refused = !optionNumber(value, number);
                if (!refused) expected = number < low ? low : number > high ? high : number;
                clamped = !refused && expected != number;
            }
        }
        fuzz::checkSettingHolds(k, expected);
        char said[SETTING_NAME_SIZE + 32];
        snprintf(said, sizeof said, "info string option %s: ", key);
        FUZZ_CHECK(saysLine(out, said) == clamped);
        snprintf(said, sizeof said, "info string option %s needs ", key);
        FUZZ_CHECK(saysLine(out, said) == refused);
    }
}

fuzz::Snapshot before, after;

// Runs one line; returns false when the input ends here (the program ended,
// or the evaluation budget ran out in the middle of a search).
bool runLine(const char *line) {
    std::string command = commandOf(line);
    int settings[SETTING_COUNT];
    for (int k = 0; k < SETTING_COUNT; k++) settings[k] = *SettingVariables[k].value;
    fuzz::take(before);
    std::string out;
    try {
        out = fuzz::printed([&] { runUciLine(line); });
    } catch (const fuzz::ProcessEnded &end) {
        FUZZ_CHECK(end.status == 0);
        return false;
    } catch (const fuzz::BudgetSpent &) {
        return false;
    }
    bool refused = command == "position" && saysLine(out, "info string bad FEN");
    bool noSetUp = command == "position" && saysLine(out, "info string position needs");
    if (command == "ucinewgame") noPosition = false;
    if (command == "position" && !noSetUp) noPosition = refused;
    checkOutput(out);
    checkGame();
    if (command == "position" && !refused && !noSetUp) checkMovesPlayed(line, out);
    if (command == "setoption") checkSettingOption(line, out, settings);
    if (refused || noSetUp || (command != "position" && command != "ucinewgame")) {
        fuzz::take(after);
        FUZZ_CHECK(fuzz::same(before, after));
    }
    return true;
}

// The program as start-up leaves it, quietly and the same for every input,
// switched to UCI mode.
void startUci(uint8_t flags) {
    resetEngineState();
    if (flags & 8) tournament_book_on = 0;
    if (flags & 16) draw_on = 0;
    if (flags & 32) drawlimitthreshold = 0;
    newCommand("new");
    loadBook("big.bk");
    processLine("uci");
    FUZZ_CHECK(uciMode && !xboardMode);
    if (flags & 64) ownBook = false;
    fuzz::setBudgets(EVALUATION_BUDGET, 1 << 30);
    fuzz::setSearchShare(SEARCH_SHARE, false, FULL_SHARE_SEARCHES, LATER_SHARE);
}

} // namespace

// Each input sets up its own game: nothing to do once.
void fuzz::startHarness() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // With no tournament book "ucinewgame" reports it missing.
    fuzz::enterBookDir((data[0] & 7) % 3);
    startUci(data[0]);
    noPosition = false;
    std::string text(reinterpret_cast<const char *>(data + 1), size - 1), input;
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; count < MAX_LINES && std::getline(lines, line); count++)
        input += bounded(line) + (lines.eof() ? "" : "\n");
    feedUciInput(input.data(), (int)input.size());
    static char line[UCI_LINE_SIZE];
    while (nextUciLine(line))
        if (!runLine(line)) break;
    fuzz::leaveBookDir();
    return 0;
}
