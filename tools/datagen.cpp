// Training data from the program's own play: the strong search plays itself
// at a fixed node count from varied openings and writes every quiet
// position of its games with the search's score and the game's result, in
// the record of tools/training_record.h.
//
// Usage: zarn-datagen --out DIR [--workers N] [--nodes N] [--seconds S]
//                     [--games G] [--chunk N] [--seed S] [--name NAME]
//                     [--set KEY=VALUE]...
//   --out DIR     where the files go: DIR/NAME-wW-CCCC.bin, worker W's chunk
//                 C; a chunk is written as .bin.part and renamed to .bin once
//                 it holds --chunk positions or the worker ends
//   --workers N   worker processes, one game at a time each (default 1)
//   --nodes N     nodes a move (default 6000)
//   --seconds S   no worker begins a game after S seconds (default: none)
//   --games G     games per worker (default: no limit; one of the two is needed)
//   --chunk N     positions a file (default 100000)
//   --seed S      the random openings' seed (worker W plays from S + W)
//   --set K=V     a setting for the games (for instance the evaluation)
//
// A game: 8 or 9 random legal plies (half the games each, so that either
// side may move first from the searched part), kept when the search scores
// the position within OPENING_MARGIN of equality, else another; then the
// search moves until the game is decided: mate or stalemate, the fifty-move
// rule, a threefold repetition, too little material to mate, a mate score
// found, a score beyond WIN_SCORE for one side through WIN_PLIES plies, a
// score within DRAW_SCORE of 0 through DRAW_PLIES plies from ply DRAW_FROM
// on, or MAX_PLIES plies.
//
// The quiet filter: a position after the opening is written when its side
// to move is not in check, the search's best move is neither a capture nor a
// promotion, and the quiescence search scores it at most QUIET_MARGIN above
// the static evaluation (no capture sequence changes it much).
//
// The workers are processes, not threads: the search's stop flag (which the
// node limit raises) and its results are the program's, so two searches in
// one process would stop each other. Each process has its own board, table
// and files.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board/board.h"
#include "config/settings.h"
#include "driver/driver.h"
#include "eval/eval.h"
#include "search/search.h"
#include "training_record.h"

namespace {

constexpr int OPENING_MARGIN = 150;
constexpr int QUIET_MARGIN = 50;
constexpr int WIN_SCORE = 1000, WIN_PLIES = 8;
constexpr int DRAW_SCORE = 10, DRAW_PLIES = 12, DRAW_FROM = 80;
constexpr int MAX_PLIES = 400;
constexpr int MATE_FOUND = MATE_SCORE - 1000;

struct Options {
    std::string out, name = "gen";
    int workers = 1, nodes = 6000, chunk = 100000;
    long long seconds = 0, games = 0;
    unsigned long long seed = 1;
    std::vector<std::string> settings;
};

struct Random {
    unsigned long long state;
    unsigned next(unsigned bound) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return (unsigned)((state >> 11) % bound);
    }
};

// One worker's files: the chunk being written and how many it holds.
struct Writer {
    std::string stem;
    int chunk = 0, inChunk = 0, perChunk;
    FILE *file = nullptr;
    long long written = 0;

    std::string path(int c, bool part) const {
        char suffix[32];
        snprintf(suffix, sizeof suffix, "-%04d.bin%s", c, part ? ".part" : "");
        return stem + suffix;
    }
    void close() {
        if (!file) return;
        fclose(file);
        file = nullptr;
        if (inChunk)
            rename(path(chunk, true).c_str(), path(chunk, false).c_str());
        else
            remove(path(chunk, true).c_str());
        chunk++;
        inChunk = 0;
    }
    bool write(const std::vector<TrainingRecord> &records) {
        for (const TrainingRecord &r : records) {
            if (!file && !(file = fopen(path(chunk, true).c_str(), "wb"))) return false;
            if (!writeRecords(file, &r, 1)) return false;
            written++;
            if (++inChunk == perChunk) close();
        }
        if (file) fflush(file);
        return true;
    }
};

void makeGameMove(int move) {
    makeMove(move);
    KeyHistory[ply] = computeKey();
}

// The legal moves of the position on the board.
std::vector<int> legalMoves() {
    computeAttacks();
    int base = moveTop;
    generateMoves(0);
    std::vector<int> moves;
    for (int i = base; i < moveTop; i++) moves.push_back(MoveStack[i].move);
    moveTop = base;
    std::vector<int> legal;
    for (int move : moves)
        if (triesLegal(move)) legal.push_back(move);
    computeAttacks();
    return legal;
}

// The side to move has played the same position twice before since the
// last capture or pawn move.
bool threefold() {
    uint32_t key = KeyHistory[ply];
    int seen = 0;
    for (int j = ply - 2; j >= lastIrreversiblePly() && j >= 0; j -= 2) seen += KeyHistory[j] == key;
    return seen >= 2;
}

// No pawn, queen or rook, and at most one bishop or knight on the board.
bool tooLittleMaterial() {
    int minors = 0;
    for (int s = 0; s < 64; s++) {
        int p = Board[s];
        if (p == WKING || p == BKING || p == EMPTY) continue;
        if (p == WBISHOP || p == BBISHOP || p == WKNIGHT || p == BKNIGHT) {
            minors++;
            continue;
        }
        return false;
    }
    return minors <= 1;
}

// The strong search's move at the node count; its score (for the side to
// move) in *score.
int searchMove(int nodes, int *score) {
    prepareSearchTables();
    SearchLimits limits = {99, UNLIMITED_BUDGET, 0, (unsigned)nodes, nullptr};
    int move = searchPosition(limits);
    *score = lastScore;
    return move;
}

bool capturesOrPromotes(int move) {
    int from = moveFrom(move), to = moveTo(move);
    bool pawn = isPawn(Board[from]);
    return Board[to] != EMPTY || (pawn && (from >> 3) != (to >> 3)) ||
           (pawn && ((to & 7) == 0 || (to & 7) == 7));
}

// Plays random legal plies from the start; false when the line ends in a
// position without moves.
bool playRandomOpening(Random &random, int plies) {
    setupFen(START_FEN);
    KeyHistory[ply] = computeKey();
    for (int i = 0; i < plies; i++) {
        std::vector<int> moves = legalMoves();
        if (moves.empty()) return false;
        makeGameMove(moves[random.next((unsigned)moves.size())]);
    }
    return !legalMoves().empty();
}

int whiteScore(int score) {
    if (score >= MATE_FOUND) return RECORD_SCORE_LIMIT;
    if (score <= -MATE_FOUND) return -RECORD_SCORE_LIMIT;
    return (ply & 1) ? -score : score;
}

struct Tally {
    long long games = 0, openingsTried = 0, positions = 0, plies = 0;
    long long results[3] = {0, 0, 0};
};

// One game from a balanced random opening; its quiet positions with the
// result go to the writer.
bool playGame(const Options &o, Random &random, Writer &writer, Tally &tally) {
    int score = 0;
    for (;;) {
        tally.openingsTried++;
        if (!playRandomOpening(random, 8 + (int)random.next(2))) continue;
        clearStrongTables();
        searchMove(o.nodes, &score);
        if (score >= -OPENING_MARGIN && score <= OPENING_MARGIN) break;
    }
    std::vector<TrainingRecord> game;
    int result = DRAWN, winRun = 0, drawRun = 0, start = ply;
    for (;;) {
        std::vector<int> moves = legalMoves();
        bool inCheck = sideToMoveInCheck();
        if (moves.empty()) {
            result = !inCheck ? DRAWN : (ply & 1) ? WHITE_WON : BLACK_WON;
            break;
        }
        if (ply - lastIrreversiblePly() >= 100 || threefold() || tooLittleMaterial() ||
            ply - start >= MAX_PLIES)
            break;
        int move = searchMove(o.nodes, &score);
        if (!move) break;
        int white = whiteScore(score);
        computeAttacks();
        if (!inCheck && !capturesOrPromotes(move)) {
            int quiet = strongEvaluate(positionKey());
            if (strongQuiescence() - quiet <= QUIET_MARGIN)
                game.push_back(
                    packRecord(Board, white, DRAWN, ply & 1, ply - lastIrreversiblePly(), ply / 2 + 1));
        }
        if (white == RECORD_SCORE_LIMIT || white == -RECORD_SCORE_LIMIT) {
            result = white > 0 ? WHITE_WON : BLACK_WON;
            break;
        }
        winRun = white >= WIN_SCORE    ? (winRun > 0 ? winRun + 1 : 1)
                 : white <= -WIN_SCORE ? (winRun < 0 ? winRun - 1 : -1)
                                       : 0;
        if (winRun >= WIN_PLIES || winRun <= -WIN_PLIES) {
            result = winRun > 0 ? WHITE_WON : BLACK_WON;
            break;
        }
        drawRun = ply >= DRAW_FROM && white >= -DRAW_SCORE && white <= DRAW_SCORE ? drawRun + 1 : 0;
        if (drawRun >= DRAW_PLIES) break;
        makeGameMove(move);
    }
    for (TrainingRecord &r : game) r.result = (int8_t)result;
    tally.games++;
    tally.results[result]++;
    tally.positions += (long long)game.size();
    tally.plies += ply - start;
    return writer.write(game);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int runWorker(const Options &o, int index) {
    resetEngineState();
    searchReporter = nullptr;
    reportAmbiguity = nullptr;
    reportFenError = nullptr;
    chooseStrongSearch();
    for (const std::string &s : o.settings) {
        size_t eq = s.find('=');
        setSetting(s.substr(0, eq).c_str(), s.substr(eq + 1).c_str());
    }
    Random random = {(o.seed + (unsigned long long)index) * 0x9E3779B97F4A7C15ULL | 1};
    Writer writer;
    writer.perChunk = o.chunk;
    writer.stem = o.out + "/" + o.name + "-w" + std::to_string(index);
    Tally tally;
    auto start = std::chrono::steady_clock::now();
    while ((!o.games || tally.games < o.games) && (!o.seconds || secondsSince(start) < (double)o.seconds)) {
        if (!playGame(o, random, writer, tally)) {
            fprintf(stderr, "zarn-datagen: cannot write %s\n", writer.path(writer.chunk, true).c_str());
            return 1;
        }
        if (tally.games % 50 == 0)
            fprintf(stderr, "worker %d: %lld games, %lld positions, %.0f positions/s\n", index, tally.games,
                    tally.positions, (double)tally.positions / secondsSince(start));
    }
    writer.close();
    double s = secondsSince(start);
    printf(
        "worker %d: %lld games (+%lld =%lld -%lld), %lld openings tried, %.1f plies a game, %lld positions "
        "in %.0f s, %.1f positions/s\n",
        index, tally.games, tally.results[WHITE_WON], tally.results[DRAWN], tally.results[BLACK_WON],
        tally.openingsTried, tally.games ? (double)tally.plies / (double)tally.games : 0.0, tally.positions,
        s, (double)tally.positions / s);
    fflush(stdout);
    return 0;
}

bool parseOptions(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const char *v = argv[++i];
        if (a == "--out")
            o.out = v;
        else if (a == "--workers")
            o.workers = atoi(v);
        else if (a == "--nodes")
            o.nodes = atoi(v);
        else if (a == "--seconds")
            o.seconds = atoll(v);
        else if (a == "--games")
            o.games = atoll(v);
        else if (a == "--chunk")
            o.chunk = atoi(v);
        else if (a == "--seed")
            o.seed = strtoull(v, nullptr, 10);
        else if (a == "--name")
            o.name = v;
        else if (a == "--set" && strchr(v, '='))
            o.settings.push_back(v);
        else
            return false;
    }
    return !o.out.empty() && o.workers >= 1 && o.nodes >= 1 && o.chunk >= 1 && (o.seconds > 0 || o.games > 0);
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parseOptions(argc, argv, o)) {
        fprintf(stderr, "usage: zarn-datagen --out DIR [--workers N] [--nodes N] [--seconds S] [--games G] "
                        "[--chunk N] [--seed S] [--name NAME] [--set KEY=VALUE]...\n"
                        "(--seconds or --games is needed)\n");
        return 2;
    }
    mkdir(o.out.c_str(), 0777);
    fflush(stdout);
    std::vector<pid_t> children;
    for (int w = 0; w < o.workers; w++) {
        pid_t pid = fork();
        if (pid == 0) _exit(runWorker(o, w));
        if (pid < 0) {
            perror("zarn-datagen: fork");
            return 1;
        }
        children.push_back(pid);
    }
    int status = 0;
    for (pid_t pid : children) {
        int s = 0;
        waitpid(pid, &s, 0);
        if (!WIFEXITED(s) || WEXITSTATUS(s) != 0) status = 1;
    }
    return status;
}
