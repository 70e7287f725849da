#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "board/board.h"
#include "training_record.h"

namespace {

// Positions with few and with all 32 pieces, both sides to move, with the
// score, result and counters each record is given: beyond the ends of
// their fields too (they are clamped or saturated).
struct RecordCase {
    const char *fen;
    int score, result, fifty, moveNumber;
    int storedScore, storedFifty, storedMove;
};
const RecordCase Cases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 12, DRAWN, 0, 1, 12, 0, 1},
    {"4k3/8/8/8/8/8/8/4K3 b - - 0 1", -32767, BLACK_WON, 300, 400, -32000, 255, 255},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 40000, WHITE_WON, 99, 255, 32000,
     99, 255},
    {"8/2k5/3p4/p2P1p2/P2P1P2/8/8/4K3 b - - 0 1", -317, WHITE_WON, 7, 61, -317, 7, 61},
};

// Each case's record carries its squares' codes and fields, and a file
// of them reads back record by record.
TEST(TrainingRecord, RecordsRoundTripThroughAFile) {
    std::vector<TrainingRecord> written;
    std::vector<std::vector<uint8_t>> boards;
    for (const RecordCase &c : Cases) {
        ASSERT_TRUE(setupFen(c.fen)) << c.fen;
        TrainingRecord r = packRecord(Board, c.score, c.result, ply & 1, c.fifty, c.moveNumber);
        EXPECT_EQ(r.occupied, occupiedSquares()) << c.fen;
        EXPECT_EQ(r.score, c.storedScore) << c.fen;
        EXPECT_EQ(r.result, c.result) << c.fen;
        EXPECT_EQ(r.sideToMove, ply & 1) << c.fen;
        EXPECT_EQ(r.fifty, c.storedFifty) << c.fen;
        EXPECT_EQ(r.moveNumber, c.storedMove) << c.fen;
        EXPECT_EQ(r.reserved, 0) << c.fen;
        written.push_back(r);
        boards.emplace_back(Board, Board + 64);
    }
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(writeRecords(f, written.data(), written.size()));
    fputc(0x55, f); // a part record at the end is not read
    EXPECT_EQ(ftell(f), (long)(32 * written.size() + 1));
    rewind(f);
    std::vector<TrainingRecord> read(written.size() + 4);
    ASSERT_EQ(readRecords(f, read.data(), read.size()), written.size());
    fclose(f);
    for (size_t i = 0; i < written.size(); i++) {
        EXPECT_EQ(memcmp(&read[i], &written[i], sizeof(TrainingRecord)), 0) << Cases[i].fen;
        uint8_t squares[64];
        unpackSquares(read[i], squares);
        EXPECT_EQ(memcmp(squares, boards[i].data(), 64), 0) << Cases[i].fen;
    }
}

// The bytes as the format fixes them, for the two kings with White's on
// e1 (square 32) and Black's on e8 (39), Black to move.
TEST(TrainingRecord, BytesLieWhereTheFormatPutsThem) {
    ASSERT_TRUE(setupFen("4k3/8/8/8/8/8/8/4K3 b - - 0 1"));
    TrainingRecord r = packRecord(Board, -258, WHITE_WON, 1, 17, 300);
    uint8_t bytes[32];
    memcpy(bytes, &r, 32);
    const uint8_t expected[32] = {0, 0, 0, 0, 0x81, 0, 0, 0, 0x71, 0,    0, 0, 0,  0,   0, 0,
                                  0, 0, 0, 0, 0,    0, 0, 0, 0xFE, 0xFE, 2, 1, 17, 255, 0, 0};
    EXPECT_EQ(memcmp(bytes, expected, 32), 0);
}

} // namespace
