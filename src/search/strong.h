// The strong search's own header, for its files: the scores and heights
// of its tree, and the context that holds all one strong search changes
// while it runs (its meter, histories, killers, counter moves, the keys and
// moves of its path, its principal lines and its root moves). The table
// (strong_table.h) lasts from search to search and is shared; a context is
// given to every function of the tree, so that several searches can run at
// once, each with its own, on the one table.
#pragma once

#include "board/board.h"
#include "search/common.h"

// Inside the tree a mate in h plies from the root scores MATE_SCORE - h, so
// the table and mate-distance pruning can work in plies; reports turn it into
// the classic scale, which counts the mating side's moves (reportedScore).
constexpr int WINDOW_LIMIT = 31000;
constexpr int MAX_HEIGHT = 100;
static_assert(MAX_HEIGHT < PV_PLIES);
constexpr int MATE_BOUND = MATE_SCORE - 2 * MAX_HEIGHT;
// Pieces by code (1 to 12) and target squares, for the continuation history.
constexpr int PIECE_TO_SIZE = 13 * 64;
inline bool isMateScore(int score) { return score >= MATE_BOUND || score <= -MATE_BOUND; }

constexpr int ROOT_CAPACITY = 256;
// The most best lines an iteration finds (MultiPV): as many as a position
// has moves.
constexpr int MAX_MULTI_PV = ROOT_CAPACITY;
struct RootMove {
    int move;
    unsigned nodes; // the size of its tree in the last iteration
};

struct StrongContext {
    TreeMeter meter;
    // Move ordering (strong_order.cpp): butterfly history by side and
    // from-to squares, killers by height, the reply that refuted each from-to
    // move last, and the ordering score of each entry of the move stack, by
    // index.
    int16_t history[2][4096];
    // Continuation history: how well a quiet move (by piece and target
    // square) did after the move one or two plies before it (by piece and
    // target), one table for both distances. pieceToAtHeight holds, by
    // height, the piece and target square of the move that led there
    // (piece * 64 + square; 0 at the root and after a null move).
    int16_t continuation[PIECE_TO_SIZE][PIECE_TO_SIZE];
    int pieceToAtHeight[MAX_HEIGHT + 2];
    uint16_t killers[MAX_HEIGHT + 1][2];
    uint16_t counterMove[4096];
    int moveScore[MOVE_STACK_SIZE];
    // The path: the full key of each ply's position, kept when the move that
    // led to it is made (the node's bucket is then loaded from memory while
    // the move's legality is tested, instead of when the node first looks at
    // it), and the move that led to each height (0 for a null move).
    uint64_t keyAtPly[KEY_HISTORY_SIZE];
    int moveAtHeight[MAX_HEIGHT + 1];
    // The static evaluation of each node on the path (NO_EVAL in check),
    // by height: a node whose evaluation rose since its side's last move
    // is "improving" and is pruned less.
    int evalAtHeight[MAX_HEIGHT + 1];
    // The principal line of each node on the path, by height.
    int16_t lines[PV_PLIES][PV_PLIES];
    int lineLength[PV_PLIES];
    // The legal root moves, best first, and the line of the best so far.
    RootMove rootMoves[ROOT_CAPACITY];
    int rootCount;
    int bestLine[PV_PLIES];
    int bestLineLength;
    // The nodes of the running quiescence search and the most it may open
    // (see strong_tree.cpp).
    unsigned quiescenceNodes, quiescenceLimit;
    // The deepest height the iteration's nodes reached; with more than one
    // best line (MultiPV), the lines after the first of the last iteration
    // and their scores.
    int selDepth;
    int multiLines[MAX_MULTI_PV][PV_PLIES];
    int multiLineLength[MAX_MULTI_PV];
    int multiScore[MAX_MULTI_PV];
};

// The context of the program's one strong search.
extern StrongContext mainContext;

inline int sideToMove() { return ply & 1; }
inline uint64_t &keyAtPly(StrongContext &c) { return c.keyAtPly[ply & (KEY_HISTORY_SIZE - 1)]; }
