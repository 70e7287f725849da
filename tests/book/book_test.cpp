// Opening book: loading, sort and merge, the weighted probe and the book
// commands, plus the two book files shipped in data/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "book/book.h"
#include "config/settings.h"
#include "driver/driver.h"

namespace {

template <typename F> std::string captured(F f) {
    testing::internal::CaptureStdout();
    f();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Plays space-separated moves from the current position.
void play(const char *moves) {
    std::istringstream in(moves);
    std::string word;
    while (in >> word) {
        int consumed = 0;
        int move = parseMove(word.c_str(), &consumed);
        ASSERT_NE(move, 0) << word;
        makeMove(move);
        KeyHistory[ply] = computeKey();
    }
}

// The move named by text in the current position.
int moveOf(const char *text) {
    int consumed = 0;
    return parseMove(text, &consumed);
}

// The weight of the record for move after the moves of path from the start
// position, or -1 when there is none.
int weightOf(const char *path, const char *move) {
    setupFen(START_FEN);
    play(path);
    uint32_t key = computeKey();
    int m = moveOf(move);
    setupFen(START_FEN);
    for (int i = 0; i < bookSize; i++)
        if (BookRecords[i].key == key && BookRecords[i].move == m) return BookRecords[i].weight;
    return -1;
}

bool sortedAndUnique() {
    for (int i = 1; i < bookSize; i++) {
        const BookEntry &a = BookRecords[i - 1], &b = BookRecords[i];
        if (a.key > b.key || (a.key == b.key && a.move >= b.move)) return false;
    }
    return true;
}

struct ProcessEnded {};
int endStatus = -1;
void recordEnd(int status) {
    endStatus = status;
    throw ProcessEnded{};
}

class BookTest : public testing::Test {
  protected:
    std::filesystem::path dir;
    std::filesystem::path oldDir;

    void SetUp() override {
        resetEngineState();
        setOutputMode(1);
        std::string name = (std::filesystem::temp_directory_path() / "zarn-book-XXXXXX").string();
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name;
        oldDir = std::filesystem::current_path();
    }
    void TearDown() override {
        std::filesystem::current_path(oldDir);
        std::filesystem::remove_all(dir);
        resetEngineState();
    }
    std::string file(const char *name, const std::string &content) {
        std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string load(const std::string &content) {
        std::string path = file("test.bk", content);
        return captured([&] { loadBook(path.c_str()); });
    }
};

struct Expect {
    const char *path;
    const char *move;
    int weight; // -1: no such record
};
struct LoadCase {
    std::string content;
    int size;
    std::vector<Expect> records;
};

TEST_F(BookTest, LoadRecordsEveryPositionOfEveryLine) {
    const std::string longLine = "e2e4" + std::string(1015, ' ') + "e7e5\n";
    const std::string tooLong = "e2e4" + std::string(1019, ' ') + "e7e5\n";
    const LoadCase cases[] = {
        {"e2e4 e7e5 g1f3\n", 3, {{"", "e2e4", 1}, {"e2e4", "e7e5", 1}, {"e2e4 e7e5", "g1f3", 1}}},
        {"e2e4 e7e5 g1f3\ne2e4 e7e5 g1f3\n",
         3,
         {{"", "e2e4", 2}, {"e2e4", "e7e5", 2}, {"e2e4 e7e5", "g1f3", 2}}},
        {"e2e4 e7e5\ne2e4 c7c5\n", 3, {{"", "e2e4", 2}, {"e2e4", "e7e5", 1}, {"e2e4", "c7c5", 1}}},
        // Both orders reach the same position before e7e6.
        {"g1f3 g8f6 b1c3 e7e6\nb1c3 g8f6 g1f3 e7e6\n",
         7,
         {{"g1f3 g8f6 b1c3", "e7e6", 2}, {"", "g1f3", 1}, {"", "b1c3", 1}}},
        {"e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6 O-O\n", 9, {{"e4 e5 Nf3 Nc6 Bb5 a6 Ba4 Nf6", "O-O", 1}}},
        {"1. e2e4 e7e5\n", 0, {}},
        // Reading a line stops at the first text that is not a legal move.
        {"e2e4 e7e5 e7e5 d2d4\n", 2, {{"e2e4 e7e5", "d2d4", -1}}},
        {"e2e4 e7e5 {comment} d2d4\n", 2, {{"e2e4 e7e5", "d2d4", -1}}},
        {"e2e4 e7e5\nd2d4", 2, {{"", "d2d4", -1}}},
        {"\n\n  \n", 0, {}},
        {longLine, 2, {{"e2e4", "e7e5", 1}}},
        // The rest of an overlong line is dropped; the next line is read.
        {tooLong + "d2d4\n", 2, {{"e2e4", "e7e5", -1}, {"", "d2d4", 1}}},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.content.substr(0, 60));
        load(c.content);
        EXPECT_EQ(bookSize, c.size);
        EXPECT_TRUE(sortedAndUnique());
        for (const Expect &e : c.records)
            EXPECT_EQ(weightOf(e.path, e.move), e.weight) << e.path << " " << e.move;
    }
}

TEST_F(BookTest, LoadMessagesInXboardModeOnly) {
    EXPECT_EQ(load("e2e4 e7e5\ne2e4 c7c5\n"),
              "\nLoading book...\nzarn loaded `opening book'\n4 moves in book\n");
    EXPECT_EQ(bookSize, 3);
    setOutputMode(0);
    EXPECT_EQ(load("e2e4 e7e5\n"), "");
    EXPECT_EQ(bookSize, 2);
}

TEST_F(BookTest, ProbeListsTheMovesOfThePosition) {
    load("e2e4 e7e5 g1f3\n");
    int move = 0;
    EXPECT_EQ(captured([&] { move = probeBook(); }), "\nzarn from opening book: (1)e2e4\n");
    EXPECT_EQ(move, moveOf("e2e4"));

    play("d2d4");
    EXPECT_EQ(captured([&] { move = probeBook(); }), "\n");
    EXPECT_EQ(move, 0);
    EXPECT_EQ(bookState, IN_BOOK);
}

TEST_F(BookTest, ProbeDrawsInProportionToWeight) {
    load("e2e4\ne2e4\ne2e4\nd2d4\n");
    int e4 = moveOf("e2e4"), d4 = moveOf("d2d4");
    EXPECT_EQ(captured([] { probeBook(); }), "\nzarn from opening book: (3)e2e4, (1)d2d4\n");
    san_on = 1;
    EXPECT_EQ(captured([] { probeBook(); }), "\nzarn from opening book: (3)e4, (1)d4\n");
    san_on = 2; // only 1 selects SAN in the listing
    EXPECT_EQ(captured([] { probeBook(); }), "\nzarn from opening book: (3)e2e4, (1)d2d4\n");

    // One step of the generator per record listed.
    randomSeed = 12345;
    nextRandom();
    int32_t expected = nextRandom();
    randomSeed = 12345;
    captured([] { probeBook(); });
    EXPECT_EQ(randomSeed, expected);

    const int probes = 4000;
    int chosenE4 = 0, other = 0;
    captured([&] {
        for (int i = 0; i < probes; i++) {
            randomSeed = 1 + i * 7919;
            int m = probeBook();
            if (m == e4)
                chosenE4++;
            else if (m != d4)
                other++;
        }
    });
    EXPECT_EQ(other, 0);
    EXPECT_GE(chosenE4, probes * 70 / 100);
    EXPECT_LE(chosenE4, probes * 80 / 100);
}

// The silent draw takes the move the listing probe takes, with the same
// steps of the generator, and prints nothing, also with an empty book,
// whose end it leaves unannounced.
TEST_F(BookTest, SilentDrawChoosesAsTheProbeDoes) {
    load("e2e4\ne2e4\ne2e4\nd2d4\nc2c4\n");
    for (int32_t seed : {1, 777, 123456, 2147483646}) {
        randomSeed = seed;
        int listed = 0;
        captured([&] { listed = probeBook(); });
        int32_t afterProbe = randomSeed;
        randomSeed = seed;
        int silent = -1;
        EXPECT_EQ(captured([&] { silent = chooseBookMove(); }), "");
        EXPECT_EQ(silent, listed) << seed;
        EXPECT_EQ(randomSeed, afterProbe) << seed;
    }
    play("g1f3");
    EXPECT_EQ(chooseBookMove(), 0);
    bookSize = 0;
    int32_t seed = randomSeed;
    EXPECT_EQ(captured([] { EXPECT_EQ(chooseBookMove(), 0); }), "");
    EXPECT_EQ(randomSeed, seed);
    EXPECT_EQ(bookState, IN_BOOK);
}

TEST_F(BookTest, EmptyBookAnnouncesOutOfBookOnce) {
    load("");
    EXPECT_EQ(bookSize, 0);
    int move = -1;
    EXPECT_EQ(captured([&] { move = probeBook(); }), "\nzarn out of book\n");
    EXPECT_EQ(move, 0);
    EXPECT_EQ(bookState, LEFT_BOOK);
    EXPECT_EQ(captured([&] { move = probeBook(); }), "\n");
    EXPECT_EQ(move, 0);
    EXPECT_EQ(captured([] { bookCommand("book"); }), "0 moves in book\n\n");

    // A reloaded book is probed as usual; running out again is not announced.
    load("e2e4\n");
    EXPECT_EQ(captured([] { probeBook(); }), "\nzarn from opening book: (1)e2e4\n");
    bookSize = 0;
    EXPECT_EQ(captured([] { probeBook(); }), "\n");
    EXPECT_EQ(bookState, LEFT_BOOK);
}

TEST_F(BookTest, BookCommandShowsTheSelectionWithoutPlaying) {
    load("e2e4 e7e5 g1f3\n");
    uint8_t before[BOARD_BYTES];
    memcpy(before, Board, sizeof before);
    EXPECT_EQ(captured([] { bookCommand("book"); }),
              "3 moves in book\n\nzarn from opening book: (1)e2e4\ne4 selected\n");
    EXPECT_EQ(memcmp(before, Board, sizeof before), 0);
    EXPECT_EQ(ply, 0);
    EXPECT_EQ(undoTop, 0);
}

TEST_F(BookTest, SortBookOrdersByUnsignedKeyThenSignedMoveAndMerges) {
    const BookEntry input[] = {
        {0x80000000u, 5, 1}, {1, 7, 2},      {0xFFFFFFFFu, 1, 1}, {1, 2, 65535},
        {1, 7, 3},           {1, -32767, 4}, {1, 2, 1},           {0x80000000u, 5, 9},
    };
    const BookEntry expected[] = {
        {1, -32767, 4}, {1, 2, 0}, {1, 7, 5}, {0x80000000u, 5, 10}, {0xFFFFFFFFu, 1, 1},
    };
    bookSize = (int)std::size(input);
    std::copy(std::begin(input), std::end(input), BookRecords);
    sortBook();
    ASSERT_EQ(bookSize, (int)std::size(expected));
    for (int i = 0; i < bookSize; i++) {
        EXPECT_EQ(BookRecords[i].key, expected[i].key) << i;
        EXPECT_EQ(BookRecords[i].move, expected[i].move) << i;
        EXPECT_EQ(BookRecords[i].weight, expected[i].weight) << i;
    }
}

TEST_F(BookTest, WeightWrapsToZeroAndZeroIsNeverPreferred) {
    std::string lines;
    for (int i = 0; i < 65536; i++) lines += "e2e4\n";
    load(lines + "d2d4\n");
    EXPECT_EQ(weightOf("", "e2e4"), 0);
    int d4 = moveOf("d2d4");
    std::string out;
    for (int i = 0; i < 200; i++) {
        randomSeed = 1 + i * 104729;
        int move = 0;
        out = captured([&] { move = probeBook(); });
        ASSERT_EQ(move, d4);
    }
    EXPECT_EQ(out, "\nzarn from opening book: (0)e2e4, (1)d2d4\n");

    // All weights 0: the first record scanned (the highest move) is taken.
    int nf3 = moveOf("g1f3"), e4 = moveOf("e2e4");
    uint32_t key = computeKey();
    const BookEntry zeros[] = {{key, (int16_t)e4, 0}, {key, (int16_t)nf3, 0}};
    bookSize = 2;
    std::copy(std::begin(zeros), std::end(zeros), BookRecords);
    int move = 0;
    EXPECT_EQ(captured([&] { move = probeBook(); }), "\nzarn from opening book: (0)g1f3, (0)e2e4\n");
    EXPECT_EQ(move, nf3);
}

// Records are merged early when the table fills, and loading goes on
// recording into the room that the merge made.
TEST_F(BookTest, EarlyMergeWhenTheTableFills) {
    std::string line;
    for (int i = 0; i < 51; i++) line += i ? " g1f3 g8f6 f3g1 f6g8" : "g1f3 g8f6 f3g1 f6g8";
    line += "\n";
    const int lines = 9804; // 9804 * 204 = 2,000,016 moves
    std::string content;
    content.reserve(line.size() * lines);
    for (int i = 0; i < lines; i++) content += line;
    EXPECT_EQ(load(content), "\nLoading book...\nzarn loaded `opening book'\n2000016 moves in book\n");
    ASSERT_EQ(bookSize, 4);
    const int weight = 51 * lines % 65536;
    EXPECT_EQ(weightOf("", "g1f3"), weight);
    EXPECT_EQ(weightOf("g1f3", "g8f6"), weight);
    EXPECT_EQ(weightOf("g1f3 g8f6", "f3g1"), weight);
    EXPECT_EQ(weightOf("g1f3 g8f6 f3g1", "f6g8"), weight);
}

struct GameState {
    uint8_t board[BOARD_BYTES];
    int ply, undoTop, moveTop;
    std::vector<uint8_t> log;
};
GameState gameState() {
    GameState s;
    memcpy(s.board, Board, sizeof s.board);
    s.ply = ply;
    s.undoTop = undoTop;
    s.moveTop = moveTop;
    s.log.assign(UndoLog, UndoLog + undoTop);
    return s;
}
void expectSameGame(const GameState &a, const GameState &b) {
    EXPECT_EQ(memcmp(a.board, b.board, sizeof a.board), 0);
    EXPECT_EQ(a.ply, b.ply);
    EXPECT_EQ(a.undoTop, b.undoTop);
    EXPECT_EQ(a.moveTop, b.moveTop);
    EXPECT_EQ(a.log, b.log);
}

TEST_F(BookTest, BkDuringAGameLoadsFromThePositionAndKeepsTheGame) {
    file("tournament.bk", "g1f3 b8c6\nf1c4\n");
    file("big.bk", "b1c3\n");
    std::filesystem::current_path(dir);
    play("e2e4 e7e5");
    GameState before = gameState();

    int32_t seed = randomSeed;
    nextRandom();
    bool bishop = nextRandom() % 2 == 0; // the second record replaces the first
    randomSeed = seed;
    std::string out = captured([] { bkCommand("bk"); });
    EXPECT_EQ(out, std::string("zarn using 'tournament' book.\n\n"
                               "\nLoading book...\nzarn loaded `opening book'\n3 moves in book\n"
                               "\t3 moves in book\n"
                               "\nzarn from opening book: (1)g1f3, (1)f1c4\n") +
                       (bishop ? "Bc4" : "Nf3") + " selected\n \n");
    expectSameGame(before, gameState());

    tournament_book_on = 0;
    out = captured([] { bkCommand("bk"); });
    EXPECT_EQ(out.substr(0, 24), "zarn using 'big' book.\n\n");
    EXPECT_EQ(bookSize, 1);
    expectSameGame(before, gameState());
    unmakeMove();
    unmakeMove();
    EXPECT_EQ(undoTop, 0);

    // Black to move with an empty log, as after "black" or such a FEN.
    setupFen("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3");
    before = gameState();
    tournament_book_on = 1;
    captured([] { bkCommand("bk"); });
    expectSameGame(before, gameState());
    EXPECT_EQ(bookSize, 0); // g1f3 is not Black's move

    file("tournament.bk", "e7e5 g1f3\n");
    captured([] { bkCommand("bk"); });
    expectSameGame(before, gameState());
    EXPECT_EQ(bookSize, 2);
    EXPECT_EQ(captured([] { probeBook(); }), "\nzarn from opening book: (1)e7e5\n");
}

TEST_F(BookTest, BkAnswersOnlyTheBareWordInXboardMode) {
    file("tournament.bk", "d2d4\n");
    std::filesystem::current_path(dir);
    load("e2e4\n");
    setOutputMode(0);
    EXPECT_EQ(captured([] { processLine("bk"); }), "");
    setOutputMode(1);
    EXPECT_EQ(captured([] { bkCommand("bk now"); }), "");
    EXPECT_EQ(captured([] { bkCommand("bk "); }), "");
    EXPECT_EQ(captured([] { probeBook(); }), "\nzarn from opening book: (1)e2e4\n");
}

TEST_F(BookTest, ReloadAfterWhiteFollowsTheSetting) {
    file("tournament.bk", "d2d4\n");
    std::filesystem::current_path(dir);
    load("e2e4\n");
    setOutputMode(0);
    tournament_book_on = 0;
    EXPECT_EQ(captured([] { reloadAfterWhite(); }), "");
    EXPECT_EQ(bookSize, 1);
    tournament_book_on = 1;
    EXPECT_EQ(captured([] { reloadAfterWhite(); }), "zarn using 'tournament' book.\n\n");
    EXPECT_EQ(weightOf("", "e2e4"), -1);
    EXPECT_EQ(weightOf("", "d2d4"), 1);
}

// Points standard input at a file with content while f runs, and returns
// what f left unread.
template <typename F> std::string withInput(const std::string &path, const std::string &content, F f) {
    std::ofstream(path, std::ios::binary) << content;
    int saved = dup(0);
    int fd = open(path.c_str(), O_RDONLY);
    dup2(fd, 0);
    close(fd);
    clearerr(stdin);
    f();
    std::string rest;
    for (int c; (c = getchar()) != EOF;) rest += (char)c;
    dup2(saved, 0);
    close(saved);
    clearerr(stdin);
    return rest;
}

TEST_F(BookTest, MissingFileWaitsForEnterAndEndsWithStatusOne) {
    void (*savedEnd)(int) = endProcess;
    endProcess = recordEnd;
    const std::string missing = (dir / "absent.bk").string();
    const std::string message =
        "\nzarn detects opening book not present: " + missing + "\n\ncannot continue, press ENTER to exit";
    // The prompt reads its line as the command loop does, a block at a time
    // (the process ends after it): what follows the line is taken too.
    const struct { const char *input, *rest; } cases[] = {{"abc\nZ", ""}, {"", ""}};
    for (const auto &c : cases) {
        endStatus = -1;
        std::string out;
        std::string rest = withInput((dir / "stdin").string(), c.input, [&] {
            out = captured([&] { EXPECT_THROW(loadBook(missing.c_str()), ProcessEnded); });
        });
        EXPECT_EQ(out, message);
        EXPECT_EQ(endStatus, 1);
        EXPECT_EQ(rest, c.rest);
        EXPECT_EQ(bookSize, 0);
    }

    // The reload after "white" takes the same path (with the working
    // directory as the program's data directory, so that the shipped book
    // is not found there).
    std::filesystem::current_path(dir);
    setenv("ZARN_DATA_DIR", dir.c_str(), 1);
    endStatus = -1;
    std::string out;
    withInput((dir / "stdin").string(), "\n",
              [&] { out = captured([&] { EXPECT_THROW(reloadAfterWhite(), ProcessEnded); }); });
    unsetenv("ZARN_DATA_DIR");
    EXPECT_EQ(endStatus, 1);
    EXPECT_NE(out.find("opening book not present: tournament.bk\n"), std::string::npos);
    endProcess = savedEnd;
}

// Every token of every line of the shipped books is a legal move, so no line
// stops early, and every book move from the start position is legal.
TEST_F(BookTest, ShippedBooksArePlayableToTheEndOfEveryLine) {
    for (const char *name : {"data/big.bk", "data/tournament.bk"}) {
        SCOPED_TRACE(name);
        std::string path = std::string(ZARN_SOURCE_DIR) + "/" + name;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(content.empty());
        EXPECT_EQ(content.back(), '\n');

        long moves = 0;
        std::istringstream lines(content);
        std::string line;
        while (std::getline(lines, line)) {
            ASSERT_LE(line.size(), 1023u) << line;
            setupFen(START_FEN);
            size_t pos = 0;
            for (;;) {
                while (pos < line.size() && isspace((unsigned char)line[pos])) pos++;
                if (pos == line.size()) break;
                int consumed = 0;
                int move = parseMove(line.c_str() + pos, &consumed);
                ASSERT_NE(move, 0) << line << " at " << pos;
                ASSERT_TRUE(isLegalMove(move)) << line << " at " << pos;
                pos += consumed;
                ASSERT_TRUE(pos == line.size() || isspace((unsigned char)line[pos])) << line << " at " << pos;
                makeMove(move);
                moves++;
            }
        }
        setupFen(START_FEN);

        // The loader plays the same moves: its count is the number of tokens.
        std::string out = captured([&] { loadBook(path.c_str()); });
        EXPECT_NE(out.find("\n" + std::to_string(moves) + " moves in book\n"), std::string::npos) << out;
        EXPECT_TRUE(sortedAndUnique());
        uint32_t start = computeKey();
        int startMoves = 0;
        for (int i = 0; i < bookSize; i++) {
            if (BookRecords[i].key != start) continue;
            startMoves++;
            EXPECT_TRUE(isLegalMove(BookRecords[i].move)) << BookRecords[i].move;
        }
        EXPECT_GT(startMoves, 1);
        EXPECT_EQ(ply, 0);
        EXPECT_EQ(undoTop, 0);
    }
}

} // namespace
