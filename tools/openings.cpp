// Makes a file of balanced start positions for matches: the positions a
// fixed number of plies into the lines of a book file, each once, kept when
// the strong search scores them within a margin of equality at a fixed
// depth. Prints one FEN per line.
//
// Usage: zarn-openings BOOK PLIES[,PLIES...] DEPTH MARGIN
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"
#include "driver/driver.h"
#include "fen_text.h"
#include "search/search.h"

namespace {

std::string fenOf() {
    std::string fen = placementText(Board);
    bool black = ply & 1;
    fen += black ? " b " : " w ";
    int rights = Board[CASTLE_RIGHTS];
    std::string castle;
    if (rights & 1) castle += 'K';
    if (rights & 2) castle += 'Q';
    if (rights & 4) castle += 'k';
    if (rights & 8) castle += 'q';
    fen += castle.empty() ? "-" : castle;
    int ep = Board[EP_SQUARE];
    fen += ep ? std::string(" ") + (char)('a' + (ep >> 3)) + (black ? '3' : '6') : std::string(" -");
    return fen + " 0 " + std::to_string(ply / 2 + 1);
}

// Plays the first plies moves of the line; false when it is shorter or a
// move is not legal.
bool playLine(const char *line, int plies) {
    setupFen(START_FEN);
    char word[64];
    int consumed, played = 0;
    for (const char *p = line; played < plies && sscanf(p, "%63s%n", word, &consumed) == 1; p += consumed) {
        int length;
        computeAttacks();
        int move = parseMove(word, &length);
        if (!move) return false;
        makeMove(move);
        KeyHistory[ply] = computeKey();
        played++;
    }
    return played == plies;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: zarn-openings BOOK PLIES[,PLIES...] DEPTH MARGIN\n");
        return 2;
    }
    FILE *book = fopen(argv[1], "r");
    if (!book) {
        fprintf(stderr, "zarn-openings: cannot read %s\n", argv[1]);
        return 2;
    }
    int depth = atoi(argv[3]), margin = atoi(argv[4]);
    resetEngineState();
    searchReporter = nullptr;
    reportAmbiguity = nullptr;
    std::set<std::string> seen;
    char line[4096];
    while (fgets(line, sizeof line, book)) {
        for (const char *p = argv[2]; *p; p = strchr(p, ',') ? strchr(p, ',') + 1 : "") {
            if (!playLine(line, atoi(p))) continue;
            std::string fen = fenOf();
            if (!seen.insert(fen).second) continue;
            clearStrongTables();
            strongRootSearch(depthAndBudget(depth, UNLIMITED_BUDGET));
            if (lastScore >= -margin && lastScore <= margin) printf("%s\n", fen.c_str());
        }
    }
    fclose(book);
    return 0;
}
