// The tools' FEN writer: the placement field of 64 squares (file * 8 + rank,
// the board's piece codes), for the tools that turn a position into text.
#pragma once

#include <cstdint>
#include <string>

#include "board/board.h"

inline std::string placementText(const uint8_t *squares) {
    std::string fen;
    for (int rank = 7; rank >= 0; rank--) {
        int empty = 0;
        for (int file = 0; file < 8; file++) {
            int piece = squares[file * 8 + rank];
            if (!piece) {
                empty++;
                continue;
            }
            if (empty) fen += (char)('0' + empty);
            empty = 0;
            fen += PieceLetters[piece];
        }
        if (empty) fen += (char)('0' + empty);
        if (rank) fen += '/';
    }
    return fen;
}
