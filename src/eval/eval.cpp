// Piece-square preparation once per search and the static evaluation at
// every leaf. Scores are built White-positive: white entries are positive,
// black entries negative, and evaluate turns the total to the side to move.
#include "eval/eval.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "board/bitboard.h"
#include "board/board.h"
#include "config/settings.h"
#include "core/core.h"

int PieceSquareTable[13][64];

namespace {

enum Phase { OPENING, MIDDLE_GAME, LATE_MIDDLE_GAME, ENDGAME };

constexpr int CASTLED_KING_BONUS = 100;
constexpr int WHITE_CASTLED_SQUARE = 48; // g1
constexpr int BLACK_CASTLED_SQUARE = 55; // g8

// Piece-value settings by colour (0 White, 1 Black), piece (king, queen,
// rook, bishop, knight, pawn, as in the piece codes) and value column
// (opening, middle, end).
int *const PieceValueSetting[2][6][3] = {
    {{&whiteking_opening, &whiteking_middle, &whiteking_end},
     {&whitequeen_opening, &whitequeen_middle, &whitequeen_end},
     {&whiterook_opening, &whiterook_middle, &whiterook_end},
     {&whitebishop_opening, &whitebishop_middle, &whitebishop_end},
     {&whiteknight_opening, &whiteknight_middle, &whiteknight_end},
     {&whitepawn_opening, &whitepawn_middle, &whitepawn_end}},
    {{&blackking_opening, &blackking_middle, &blackking_end},
     {&blackqueen_opening, &blackqueen_middle, &blackqueen_end},
     {&blackrook_opening, &blackrook_middle, &blackrook_end},
     {&blackbishop_opening, &blackbishop_middle, &blackbishop_end},
     {&blackknight_opening, &blackknight_middle, &blackknight_end},
     {&blackpawn_opening, &blackpawn_middle, &blackpawn_end}},
};

// The late middle game shares the middle-game values.
constexpr int ValueColumn[4] = {0, 1, 1, 2};

// Each phase test that holds selects its phase, so a later phase wins when
// settings out of order make the ranges overlap. The opening test
// (moveNumber < middle_game) needs no code: every move number that fails it
// passes one of the later tests.
Phase selectPhase(int moveNumber) {
    Phase phase = OPENING;
    if (middle_game <= moveNumber && moveNumber < middle_endgame) phase = MIDDLE_GAME;
    if (middle_endgame <= moveNumber && moveNumber < end_game) phase = LATE_MIDDLE_GAME;
    if (end_game <= moveNumber || moveNumber >= LAST_PHASED_MOVE) phase = ENDGAME;
    return phase;
}

int absolute(int x) { return x < 0 ? -x : x; }

// Settings files may hold any int. A value or weight setting is read as at
// most SETTING_LIMIT in size (eval.h), and the evaluation itself is held
// within EVALUATION_LIMIT (eval.h).
static_assert(SETTING_LIMIT == SETTING_VALUE_LIMIT && LAST_PHASED_MOVE == PHASE_MOVE_LIMIT &&
                  STRONG_WEIGHT_LIMIT == STRONG_WEIGHT_MAX,
              "the settings' ranges are the ones the evaluation honours");

int bounded(int value, int limit = SETTING_LIMIT) {
    return value > limit ? limit : value < -limit ? -limit : value;
}

// What a piece on a square knows of the root position: the square to read
// the base tables at (rank-mirrored for Black), the distances from the
// square itself to the enemy king, and whether the enemy has a pawn on the
// square's file.
struct Placement {
    int table;
    int kingDistance;
    int kingFileDistance;
    bool noEnemyPawn;
    bool black;
};

int kingPlacement(Phase phase, const Placement &p) {
    int t = p.table;
    switch (phase) {
    case OPENING:
        return KingTableA[t];
    case MIDDLE_GAME:
        return KingTableB[t];
    case LATE_MIDDLE_GAME:
        return 2 * KingTableB[t] + KingTableC[t] + KingTableD[t];
    default:
        return KingTableB[t] + KingTableC[t] + KingTableD[t] + KingTableE[t];
    }
}

int queenPlacement(Phase phase, const Placement &p) {
    int t = p.table;
    switch (phase) {
    case OPENING:
        return QueenTableA[t];
    case MIDDLE_GAME:
    case LATE_MIDDLE_GAME:
        return QueenTableB[t];
    default:
        return QueenTableC[t];
    }
}

int rookPlacement(Phase phase, const Placement &p) {
    int t = p.table;
    switch (phase) {
    case OPENING:
        return RookTableA[t] + p.kingFileDistance;
    case MIDDLE_GAME:
        return RookTableB[t] + p.kingFileDistance;
    default:
        return RookTableA[t];
    }
}

int bishopPlacement(Phase phase, const Placement &p) {
    int t = p.table;
    switch (phase) {
    case OPENING:
    case MIDDLE_GAME:
        return BishopTableA[t];
    case LATE_MIDDLE_GAME:
        return BishopTableA[t] + BishopTableB[t];
    default:
        return BishopTableB[t] + (p.black ? BishopTableC[t] : 0);
    }
}

int knightPlacement(Phase phase, const Placement &p) {
    int t = p.table;
    switch (phase) {
    case OPENING:
        return KnightTableA[t] - p.kingDistance;
    case MIDDLE_GAME:
        return KnightTableB[t] - p.kingDistance;
    default:
        return KnightTableB[t] + KnightTableC[t] - p.kingDistance;
    }
}

int pawnPlacement(Phase phase, const Placement &p) {
    int t = p.table;
    int open = p.noEnemyPawn;
    switch (phase) {
    case OPENING:
        return PawnTableA[t] + PawnTableB[t] + PawnTableC[t] +
               open * (PawnTableA[t] + PawnTableB[t] + PawnTableD[t]);
    case MIDDLE_GAME:
        return PawnTableA[t] + (p.black ? PawnTableC[t] : 0) + open * (PawnTableA[t] + PawnTableD[t]);
    case LATE_MIDDLE_GAME:
        return PawnTableE[t] + PawnTableB[t] + PawnTableC[t] +
               open * (PawnTableE[t] + PawnTableB[t] + PawnTableD[t]);
    default:
        return PawnTableA[t] + PawnTableB[t] + PawnTableC[t] + PawnTableE[t];
    }
}

typedef int (*PlacementRule)(Phase phase, const Placement &p);
constexpr PlacementRule PlacementRules[6] = {kingPlacement,   queenPlacement,  rookPlacement,
                                             bishopPlacement, knightPlacement, pawnPlacement};

// Fills the six entries of one colour on one square.
void fillSquare(Phase phase, int black, int s) {
    const SideInfo &enemy = black ? whiteInfo : blackInfo;
    int enemyKing = enemy.kingSquare & 63;
    int fileDistance = absolute((s >> 3) - (enemyKing >> 3));
    Placement p = {black ? s ^ 7 : s, fileDistance + absolute((s & 7) - (enemyKing & 7)), fileDistance,
                   enemy.pawnFiles[(s >> 3) + 1] == 0, black != 0};
    for (int kind = 0; kind < 6; kind++) {
        int value =
            bounded(*PieceValueSetting[black][kind][ValueColumn[phase]]) + PlacementRules[kind](phase, p);
        PieceSquareTable[WKING + 6 * black + kind][s] = black ? -value : value;
    }
}

// Pawn structure cost of the pawn on s to its owner (positive is bad for
// the owner). own and enemy are the attack records of the pawn's side and of
// the other side; white tells the pawn's colour.
//
// A backward pawn is one that is not isolated and has no own pawn level with
// it or behind it on either neighbour file, so no neighbour pawn can advance
// to guard it. The test reads the pawn ranks per file that computeAttacks
// gathers in its pass over the board, so it costs two mask tests.
int pawnCost(int s, const SideInfo &own, const SideInfo &enemy, bool white) {
    int f = s >> 3, rank = s & 7;
    int cost = 0;
    if (own.pawnFiles[f + 1] >= 2) cost += 15 + bounded(penalty_doubled_pawn);
    bool leftEmpty = own.pawnFiles[f] == 0, rightEmpty = own.pawnFiles[f + 2] == 0;
    int g = leftEmpty + rightEmpty + (enemy.pawnFiles[f + 1] == 0);
    cost += 5 * g * g;
    if (leftEmpty && rightEmpty) {
        cost += bounded(penalty_isolated_pawn);
    } else {
        unsigned levelOrBehind = white ? (2u << rank) - 1 : 0xFFu << rank;
        if (!((own.pawnRanks[f] | own.pawnRanks[f + 2]) & levelOrBehind))
            cost += bounded(penalty_backwards_pawn);
    }
    if (enemy.pawnFiles[f] == 0 && enemy.pawnFiles[f + 1] == 0 && enemy.pawnFiles[f + 2] == 0) {
        int ranksToGo = white ? 7 - rank : rank;
        cost -= (7 - ranksToGo) * bounded(bonus_passed_pawn);
    }
    return cost;
}

// The pawn structure term, White-positive, of every pawn on the board.
int pawnTerm(uint64_t whitePawns, uint64_t blackPawns) {
    int total = 0;
    for (uint64_t set = whitePawns; set; set &= set - 1)
        total -= pawnCost(__builtin_ctzll(set), whiteInfo, blackInfo, true);
    for (uint64_t set = blackPawns; set; set &= set - 1)
        total += pawnCost(__builtin_ctzll(set), blackInfo, whiteInfo, false);
    return total;
}

// When the attack records describe the pawns on the Board, the pawn
// structure term depends on the pawns and the four pawn weights alone, and
// the pawns seldom change within a search: the terms last met are kept in a
// small table under the two pawn sets, one for each thread. A change of a weight empties the
// table.
struct PawnEntry {
    uint64_t white, black;
    int32_t term;
    bool filled;
};
constexpr int PAWN_ENTRIES = 4096;
THREAD_BOARD PawnEntry PawnTable[PAWN_ENTRIES];
THREAD_BOARD int PawnWeights[4];

int pawnStructure(uint64_t whitePawns, uint64_t blackPawns) {
    const int weights[4] = {penalty_doubled_pawn, penalty_isolated_pawn, penalty_backwards_pawn,
                            bonus_passed_pawn};
    if (memcmp(weights, PawnWeights, sizeof weights) != 0) {
        memset(PawnTable, 0, sizeof PawnTable);
        memcpy(PawnWeights, weights, sizeof weights);
    }
    uint64_t mix = whitePawns * 0x9E3779B97F4A7C15ULL ^ blackPawns * 0xC2B2AE3D27D4EB4FULL;
    PawnEntry &entry = PawnTable[mix >> 52];
    if (!entry.filled || entry.white != whitePawns || entry.black != blackPawns)
        entry = {whitePawns, blackPawns, pawnTerm(whitePawns, blackPawns), true};
    return entry.term;
}

// Rook file and rank bonus to the rook's owner.
int rookBonus(int s, const uint8_t *own, const uint8_t *enemy, int seventhRank) {
    int f = s >> 3;
    int bonus = (s & 7) == seventhRank ? bounded(bonus_seventh_rank_rook) : 0;
    if (own[f + 1] != 0) return bonus;
    if (enemy[f + 1] == 0) return bonus + 20 + bounded(bonus_open_file_rook);
    return bonus + 10 + bounded(bonus_semi_open_file_rook);
}

// The control weights of the squares of one file, summed for each set of
// them (bit r for rank r), for White's control and for Black's, whose
// control of s is weighted by the entry of s ^ 7. The sums are made once at
// start-up; ControlWeight is a constant table, initialised before any
// start-up code runs.
struct FileWeights {
    int16_t white[8][256], black[8][256];
};
FileWeights fileWeights() {
    FileWeights w = {};
    for (int f = 0; f < 8; f++)
        for (int ranks = 0; ranks < 256; ranks++)
            for (int r = 0; r < 8; r++)
                if (ranks & (1 << r)) {
                    w.white[f][ranks] = (int16_t)(w.white[f][ranks] + ControlWeight[f * 8 + r]);
                    w.black[f][ranks] = (int16_t)(w.black[f][ranks] + ControlWeight[(f * 8 + r) ^ 7]);
                }
    return w;
}
const FileWeights ControlSums = fileWeights();

// The sum of the weights of the squares in the set, a file at a time.
int weightOf(uint64_t set, const int16_t (*sums)[256]) {
    int total = 0;
    for (int f = 0; f < 8; f++) total += sums[f][(set >> (8 * f)) & 0xFF];
    return total;
}

// The squares where the first count exceeds the second.
#if defined(__SSE2__)
uint64_t exceeding(const uint8_t *first, const uint8_t *second) {
    uint64_t set = 0;
    for (int chunk = 0; chunk < 4; chunk++) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(first + 16 * chunk));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(second + 16 * chunk));
        __m128i notMore = _mm_cmpeq_epi8(_mm_subs_epu8(a, b), _mm_setzero_si128());
        set |= (uint64_t)(uint16_t)~_mm_movemask_epi8(notMore) << (16 * chunk);
    }
    return set;
}
#else
uint64_t exceeding(const uint8_t *first, const uint8_t *second) {
    uint64_t set = 0;
    for (int s = 0; s < 64; s++) set |= (uint64_t)(first[s] > second[s]) << s;
    return set;
}
#endif

int controlTerm() {
    return weightOf(exceeding(whiteInfo.attacks, blackInfo.attacks), ControlSums.white) -
           weightOf(exceeding(blackInfo.attacks, whiteInfo.attacks), ControlSums.black);
}

} // namespace

void preparePieceSquares() {
    int moveNumber = ply / 2;
    Phase phase = selectPhase(moveNumber);
    for (int s = 0; s < 64; s++) {
        PieceSquareTable[EMPTY][s] = 0;
        fillSquare(phase, 0, s);
        fillSquare(phase, 1, s);
    }
    PieceSquareTable[WKING][WHITE_CASTLED_SQUARE] += CASTLED_KING_BONUS;
    PieceSquareTable[BKING][BLACK_CASTLED_SQUARE] -= CASTLED_KING_BONUS;
}

// The pieces are read from the Board, the attack counts and pawn files from
// the attack records, whatever position those describe.
int evaluate(uint32_t key) {
    bool recorded = boardIsRecorded();
    PieceSets board;
    if (!recorded) readPieceSets(board);
    const PieceSets &p = recorded ? RecordSets : board;
    int total = 0;
    for (uint64_t set = p.occupied; set; set &= set - 1) {
        int s = __builtin_ctzll(set), piece = Board[s];
        if (piece <= BPAWN) total += PieceSquareTable[piece][s];
    }
    bool recordsOfBoard =
        recorded || (p.of[WPAWN] == RecordSets.of[WPAWN] && p.of[BPAWN] == RecordSets.of[BPAWN]);
    total += recordsOfBoard ? pawnStructure(p.of[WPAWN], p.of[BPAWN]) : pawnTerm(p.of[WPAWN], p.of[BPAWN]);
    const uint8_t *whitePawns = whiteInfo.pawnFiles, *blackPawns = blackInfo.pawnFiles;
    for (uint64_t set = p.of[WROOK]; set; set &= set - 1)
        total += rookBonus(__builtin_ctzll(set), whitePawns, blackPawns, 6);
    for (uint64_t set = p.of[BROOK]; set; set &= set - 1)
        total -= rookBonus(__builtin_ctzll(set), blackPawns, whitePawns, 1);
    total += controlTerm();
    total += (int)((key ^ (uint32_t)randomSeed) % 17) - 8;
    total = bounded(total, EVALUATION_LIMIT);
    return (ply & 1) ? -total : total;
}
