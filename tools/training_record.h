// The training-data record of the data tool (zarn-datagen) and the tuner
// (zarn-tune): one position in 32 bytes, little-endian, with no header, so
// that a file is a plain array of records (its size a multiple of 32).
//
//   bytes  0-7   uint64 occupied: bit s set when square s holds a piece (the
//                board's numbering, s = file * 8 + rank, a1 = 0, a2 = 1, ...,
//                h8 = 63)
//   bytes  8-23  4-bit piece codes (1..12: K Q R B N P k q r b n p), one per
//                set bit of occupied, lowest square first: the first piece in
//                the low nibble of byte 8, the second in its high nibble, and
//                so on; unused nibbles 0
//   bytes 24-25  int16 score: the search's score of the position from White's
//                point of view in centipawns, clamped to +-32000 (mates too)
//   byte  26     int8 the game's result from White's point of view: 0 Black
//                won, 1 draw, 2 White won
//   byte  27     uint8 side to move: 0 White, 1 Black
//   byte  28     uint8 plies since the last capture or pawn move (at most 255)
//   byte  29     uint8 the full-move number (at most 255)
//   bytes 30-31  uint16 reserved, 0
//
// numpy reads it as dtype [('occ','<u8'), ('pieces','u1',16), ('score','<i2'),
// ('result','i1'), ('stm','u1'), ('fifty','u1'), ('move','u1'), ('pad','<u2')].
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>

static_assert(std::endian::native == std::endian::little, "records are written as they lie in memory");

struct TrainingRecord {
    uint64_t occupied;
    uint8_t pieces[16];
    int16_t score;
    int8_t result;
    uint8_t sideToMove;
    uint8_t fifty;
    uint8_t moveNumber;
    uint16_t reserved;
};
static_assert(sizeof(TrainingRecord) == 32);

constexpr int RECORD_SCORE_LIMIT = 32000;
enum RecordResult { BLACK_WON = 0, DRAWN = 1, WHITE_WON = 2 };

inline int saturate(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// The record of a position given by its 64 squares' piece codes (at most 32
// pieces: a 33rd and further are left out).
inline TrainingRecord packRecord(const uint8_t squares[64], int score, int result, int sideToMove, int fifty,
                                 int moveNumber) {
    TrainingRecord r{};
    int n = 0;
    for (int s = 0; s < 64; s++) {
        int code = squares[s] & 15;
        if (!code || n == 32) continue;
        r.occupied |= 1ULL << s;
        r.pieces[n / 2] |= (uint8_t)(code << (4 * (n & 1)));
        n++;
    }
    r.score = (int16_t)saturate(score, -RECORD_SCORE_LIMIT, RECORD_SCORE_LIMIT);
    r.result = (int8_t)result;
    r.sideToMove = (uint8_t)(sideToMove & 1);
    r.fifty = (uint8_t)saturate(fifty, 0, 255);
    r.moveNumber = (uint8_t)saturate(moveNumber, 0, 255);
    return r;
}

// The 64 squares' piece codes of a record (0 for an empty square).
inline void unpackSquares(const TrainingRecord &r, uint8_t squares[64]) {
    int n = 0;
    for (int s = 0; s < 64; s++) {
        squares[s] = 0;
        if (!(r.occupied >> s & 1) || n == 32) continue;
        squares[s] = (uint8_t)(r.pieces[n / 2] >> (4 * (n & 1)) & 15);
        n++;
    }
}

// Reads up to capacity records; the count read (a trailing part record is
// left out).
inline size_t readRecords(FILE *f, TrainingRecord *out, size_t capacity) {
    return fread(out, sizeof(TrainingRecord), capacity, f);
}
inline bool writeRecords(FILE *f, const TrainingRecord *records, size_t count) {
    return fwrite(records, sizeof(TrainingRecord), count, f) == count;
}
