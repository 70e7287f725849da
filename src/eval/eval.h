// Evaluation: the piece-square tables prepared before each search from the
// game phase, the piece-value settings, the constant base tables and the
// root's king squares and pawn files; the static evaluation at the leaves,
// and the strong search's evaluation (its own base by default, the classic
// evaluation with strong_evaluation_on 0, or the network of network.cpp).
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
// relative to the side to move like evaluate. Its numbers come from a table
// of weights that strong_evaluation_kind chooses (see settings.h).
int strongEvaluate(uint32_t key);

// The strong evaluation's weights: each a middle-game and an endgame value,
// tapered by the material left, at these places of a table.
struct StrongWeight {
    int middle, end;
};
enum StrongWeightIndex {
    W_MATERIAL = 0,                              // by piece kind: king, queen, rook, bishop, knight, pawn
    W_PLACEMENT = W_MATERIAL + 6,                // by kind and square of a white piece (64 a kind)
    W_MOBILITY = W_PLACEMENT + 6 * 64,           // a square reached, by kind: queen, rook, bishop, knight
    W_DOUBLED_PAWN = W_MOBILITY + 4,             // each pawn after the first on a file
    W_ISOLATED_PAWN,                             // each pawn of a file without own pawns beside it
    W_ROOK_OPEN_FILE,                            // a rook on a file without pawns
    W_ROOK_HALF_OPEN_FILE,                       // a rook on a file with enemy pawns only
    W_SHIELD_PAWN,                               // a pawn in front of its king on its first two ranks
    W_TEMPO,                                     // the side to move
    W_BISHOP_PAIR,                               // two bishops or more
    W_PASSED_PAWN,                               // a passed pawn by its rank from its own side (8)
    W_PASSER_ENEMY_KING = W_PASSED_PAWN + 8,     // a step of the enemy king from its next square, by rank (8)
    W_PASSER_OWN_KING = W_PASSER_ENEMY_KING + 8, // a step of its own king from there, by rank (8)
    W_KING_DANGER = W_PASSER_OWN_KING + 8,       // by the enemy's attacks on and around the king (16)
    STRONG_WEIGHT_COUNT = W_KING_DANGER + 16
};
// The table of a kind: 0 the hand-set one, TUNED_EVALUATION the tuned one
// (its numbers in eval/tuned_weights.inc, written by tools/tune.cpp).
constexpr int TUNED_EVALUATION = 1;
const StrongWeight *strongWeights(int kind);
// What the tuner needs of a position: for each weight the times it counts
// for White less the times it counts for Black, and the phase (0 to
// STRONG_FULL_PHASE), so that the White-positive evaluation is the sum over
// the weights of count * (middle * phase + end * (STRONG_FULL_PHASE - phase))
// / STRONG_FULL_PHASE, up to rounding, with the weight settings at 100 and
// the strong evaluation's own base. The position is the one on the board,
// its attack records made.
constexpr int STRONG_FULL_PHASE = 24;
struct StrongTrace {
    int phase;
    int count[STRONG_WEIGHT_COUNT];
};
void traceStrongEvaluation(StrongTrace &trace);

// The strong evaluation's terms that depend on nothing but the pawns and
// the kings, White-positive, before the weight settings scale them: passed
// pawns with the kings' distances to them, and the pawn structure of the
// own base (doubled and isolated pawns, the kings' pawn shields), from the
// weight table of a kind (0 or 1). The evaluation reads them through
// pawnKingTerms from a small table of each thread's own under the pawn and
// king sets (at slot pawnKingSlot); computePawnKingTerms makes them anew.
// Both give the same.
struct PieceSets;
struct PawnKingTerms {
    StrongWeight passed, structure;
};
PawnKingTerms pawnKingTerms(const PieceSets &sets, int kind);
PawnKingTerms computePawnKingTerms(const PieceSets &sets, int kind);
uint32_t pawnKingSlot(const PieceSets &sets);

// The network evaluation (network.cpp). The network is read from the data
// file NETWORK_FILE (or a file named to loadNetwork); a file that is
// missing, cut short or not a network of this layout is refused with a
// message (networkMessage) and the hand-made evaluation stays in use.
// The value of strong_evaluation_kind that chooses it.
constexpr int NETWORK_EVALUATION = 2;
constexpr int NETWORK_INPUTS = 768;
constexpr int NETWORK_HIDDEN = 256;
constexpr int NETWORK_QA = 255;
constexpr int NETWORK_QB = 1024;
constexpr int NETWORK_SCALE = 400;
constexpr const char *NETWORK_FILE = "zarn.net";
bool loadNetwork(const char *name);
const char *networkMessage();
bool networkLoaded();
// Before a strong search: when strong_evaluation_kind chooses the network
// and no file has been read yet, reads NETWORK_FILE and reports a refusal
// through reportNetworkProblem (the modes install their own form).
void prepareNetwork();
extern void (*reportNetworkProblem)(const char *message);
// The network's score of the position on the board, relative to the side
// to move; a network must be loaded.
int networkEvaluate();
// The same from accumulators built afresh from the board, leaving those of
// the search as they are.
int networkEvaluateAfresh();
// Whether the AVX2 code is used where the processor has it (on by
// default); off runs the plain code, which gives the same numbers.
void setNetworkVectors(bool on);
