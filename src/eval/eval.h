// Evaluation: the piece-square tables prepared before each search from the
// game phase, the piece-value settings, the constant base tables and the
// root's king squares and pawn files; the static evaluation at the leaves,
// and the strong search's evaluation (its own base by default, the classic
// evaluation with strong_evaluation_on 0).
#pragma once

#include <cstdint>

// The settings as the evaluation reads them. A value or weight setting
// (piece values, pawn and rook terms) counts as at most SETTING_LIMIT in
// size, so that no sum of the evaluation can leave the int range (64 pieces,
// each with its value and a few weighted terms). The phase settings are move
// numbers; from LAST_PHASED_MOVE on the endgame values apply whatever they
// say.
constexpr int SETTING_LIMIT = 1000000;
constexpr int LAST_PHASED_MOVE = 800;
// The strong evaluation's weight settings are percentages of its built-in
// weights, counted as at most STRONG_WEIGHT_LIMIT and at least 0.
constexpr int STRONG_WEIGHT_LIMIT = 400;

// Both evaluations are held below the search's mate scores (30000 less up
// to 999 plies of distance) and its infinity (512000), whose windows and
// mate tests assume so.
constexpr int EVALUATION_LIMIT = 29000;

// Indexed by Piece code 0..12 (row 0, the empty square, stays 0) and Square.
extern int PieceSquareTable[13][64];

extern const int KnightTableA[64], KnightTableB[64], KnightTableC[64];
extern const int BishopTableA[64], BishopTableB[64], BishopTableC[64];
extern const int RookTableA[64], RookTableB[64];
extern const int QueenTableA[64], QueenTableB[64], QueenTableC[64];
extern const int KingTableA[64], KingTableB[64], KingTableC[64], KingTableD[64], KingTableE[64];
extern const int PawnTableA[64], PawnTableB[64], PawnTableC[64], PawnTableD[64], PawnTableE[64];
extern const int ControlWeight[64];

void preparePieceSquares();
int evaluate(uint32_t key);
// The strong search's evaluation (strong_terms.cpp): its own base (or, with
// strong_evaluation_on 0, evaluate) and the terms the strong search adds,
// relative to the side to move like evaluate.
int strongEvaluate(uint32_t key);
