// Move notation: standard algebraic output with check and mate marks,
// coordinate output, the parser for both notations, and the "ls" listing.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "board/bitboard.h"
#include "board/board.h"

static inline char upperLetter(int piece) { return PieceLetters[piece > 6 ? piece - 6 : piece]; }
static inline char fileLetter(int square) { return (char)('a' + (square >> 3)); }
static inline char rankDigit(int square) { return (char)('1' + (square & 7)); }

// The attack records of the position the last legality test made, with the
// squares and side to move they describe. The book plays each move right
// after parsing, and so testing, it: parsing the next move finds the
// records of its position here.
struct TriedRecords {
    uint8_t squares[64];
    int side;
    SideInfo white, black;
    PieceSets sets;
};
static TriedRecords Tried = {{}, -1, {}, {}, {}};

// Whether the move keeps its own king safe, as triesLegal tells it; the
// attack records of the position after it are kept in Tried for the next
// look at that position. The move is made and taken back.
static bool legalWithRecords(int move) {
    makeMove(move);
    computeAttacks();
    memcpy(Tried.squares, Board, sizeof Tried.squares);
    Tried.side = ply & 1;
    Tried.white = whiteInfo;
    Tried.black = blackInfo;
    Tried.sets = RecordSets;
    unmakeMove();
    return !moverLeftInCheck();
}

// computeAttacks, or in the position of the last legality test a copy of
// the records it built, which are the same.
static void attacksOfPosition() {
    if (Tried.side != (ply & 1) || memcmp(Tried.squares, Board, sizeof Tried.squares) != 0) {
        computeAttacks();
        return;
    }
    whiteInfo = Tried.white;
    blackInfo = Tried.black;
    RecordSets = Tried.sets;
    friendInfo = (ply & 1) ? &blackInfo : &whiteInfo;
    enemyInfo = (ply & 1) ? &whiteInfo : &blackInfo;
}

// The squares holding the piece code.
static uint64_t squaresOf(int piece) {
    PieceSets sets;
    readPieceSets(sets);
    return piece >= WKING && piece <= BPAWN ? sets.of[piece] : 0;
}

// Writes the file and rank needed to tell the moving piece apart from the
// other pieces of its kind that can legally reach the same square. The
// moves compared are the ones parseMove finds, so the text reads back. Of
// the generated moves only castling depends on the attack records (which
// describe whatever position was looked at last), and it competes only with
// a king's move to the same square, that is only when a side has two kings
// (a set-up position can give it them): for a king the records are brought
// up to date first.
static void writeDisambiguation(int move, int piece) {
    int from = moveFrom(move), to = moveTo(move);
    int base = moveTop;
    if (piece == WKING || piece == BKING) computeAttacks();
    generateMovesBetween(0, squaresOf(piece), 1ULL << to);
    int sameFile = 0, shape = 0;
    for (int i = base; i < moveTop; i++) {
        int other = MoveStack[i].move;
        int otherFrom = moveFrom(other);
        if (other == move || moveTo(other) != to || Board[otherFrom] != piece) continue;
        if (!legalWithRecords(other)) continue;
        if ((otherFrom >> 3) == (from >> 3)) sameFile |= 1;
        if ((otherFrom & 7) == (from & 7))
            shape |= 2;
        else
            shape |= 1;
    }
    moveTop = base;
    if (sameFile != shape) putchar(fileLetter(from));
    if (sameFile) putchar(rankDigit(from));
}

static void writeCheckMark(int move) {
    makeMove(move);
    computeAttacks();
    if (sideToMoveInCheck()) {
        int base = moveTop;
        generateMoves(0);
        bool reply = false;
        while (!reply && moveTop > base) reply = legalWithRecords(MoveStack[--moveTop].move);
        moveTop = base;
        putchar(reply ? '+' : '#');
    }
    unmakeMove();
}

void writeSan(int move) {
    int from = moveFrom(move), to = moveTo(move);
    int piece = Board[from];
    if (move == WHITE_SHORT_CASTLING || move == BLACK_SHORT_CASTLING) {
        printf("O-O");
    } else if (move == WHITE_LONG_CASTLING || move == BLACK_LONG_CASTLING) {
        printf("O-O-O");
    } else if (isPawn(piece)) {
        if ((from >> 3) != (to >> 3)) printf("%cx", fileLetter(from));
        printf("%c%c", fileLetter(to), rankDigit(to));
        if ((move & SPECIAL_FLAG) && ((to & 7) == 0 || (to & 7) == 7))
            printf("=%c", "QRBN"[promotionIndex(move)]);
    } else {
        putchar(upperLetter(piece));
        writeDisambiguation(move, piece);
        if (Board[to]) putchar('x');
        printf("%c%c", fileLetter(to), rankDigit(to));
    }
    writeCheckMark(move);
}

void writeCoordinates(int move) {
    int from = moveFrom(move), to = moveTo(move);
    printf("%c%c%c%c", fileLetter(from), rankDigit(from), fileLetter(to), rankDigit(to));
    int piece = Board[from];
    if ((move & 0x7000) && ((piece == WPAWN && (to & 7) == 7) || (piece == BPAWN && (to & 7) == 0)))
        printf("=%c", "QRBN"[promotionIndex(move)]);
}

static bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The parts of a move that a text names; -1 or 0 for a part not given.
struct MoveText {
    char piece, promotion;
    bool named; // at least a piece, file, rank or promotion letter was read
    int fromFile, fromRank, toFile, toRank;
};

// The character is one of the set's (a plain loop: the sets are a few
// characters and the parser runs for every book move).
static bool inSet(char c, const char *set) {
    for (; *set; set++)
        if (*set == c) return true;
    return false;
}

static bool takeChar(const char *text, int &i, const char *set, char &out) {
    if (text[i] && inSet(text[i], set)) {
        out = text[i++];
        return true;
    }
    return false;
}

static bool startsWith(const char *text, const char *prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// Reads the castling forms or the general form; returns the index after it.
static int readMoveText(const char *text, int i, MoveText &t) {
    t = {0, 0, true, -1, -1, -1, -1};
    bool castling = text[i] == 'o' || text[i] == 'O' || text[i] == '0';
    if (castling &&
        (startsWith(text + i, "o-o-o") || startsWith(text + i, "O-O-O") || startsWith(text + i, "0-0-0"))) {
        t.piece = 'K', t.fromFile = 4, t.toFile = 2;
        return i + 5;
    }
    if (castling &&
        (startsWith(text + i, "o-o") || startsWith(text + i, "O-O") || startsWith(text + i, "0-0"))) {
        t.piece = 'K', t.fromFile = 4, t.toFile = 6;
        return i + 3;
    }
    char c, file1 = 0, rank1 = 0, file2 = 0, rank2 = 0;
    takeChar(text, i, "KQRBNP", t.piece);
    takeChar(text, i, "abcdefgh", file1);
    takeChar(text, i, "12345678", rank1);
    takeChar(text, i, "x-", c);
    takeChar(text, i, "abcdefgh", file2);
    takeChar(text, i, "12345678", rank2);
    takeChar(text, i, "=", c);
    if (takeChar(text, i, "QRBNqrbn", t.promotion)) t.promotion = (char)toupper((unsigned char)t.promotion);
    if (file2) {
        t.fromFile = file1 ? file1 - 'a' : -1;
        t.fromRank = rank1 ? rank1 - '1' : -1;
        t.toFile = file2 - 'a';
    } else {
        t.toFile = file1 ? file1 - 'a' : -1;
        t.toRank = rank1 ? rank1 - '1' : -1;
    }
    if (rank2) t.toRank = rank2 - '1';
    t.named = t.piece || file1 || rank1 || file2 || rank2 || t.promotion;
    return i;
}

static bool fits(int move, const MoveText &t) {
    int from = moveFrom(move), to = moveTo(move);
    if (t.piece && upperLetter(Board[from]) != t.piece) return false;
    if (t.fromFile >= 0 && (from >> 3) != t.fromFile) return false;
    if (t.fromRank >= 0 && (from & 7) != t.fromRank) return false;
    if (t.toFile >= 0 && (to >> 3) != t.toFile) return false;
    if (t.toRank >= 0 && (to & 7) != t.toRank) return false;
    if (t.promotion && "QRBN"[promotionIndex(move)] != t.promotion) return false;
    return true;
}

void printAmbiguity(const char *text) { printf("ambiguous!\n%s\n", text); }
void (*reportAmbiguity)(const char *text) = printAmbiguity;

// The squares a move that fits the text can start and end on: fits tests
// the same.
static uint64_t squaresOn(int file, int rank) {
    uint64_t set = ~0ULL;
    if (file >= 0) set &= 0xFFULL << (8 * file);
    if (rank >= 0) set &= 0x0101010101010101ULL << rank;
    return set;
}

// A superset of the pieces that can move to the one square of target: the
// pawns a step, a double step or a capture away of either colour, the
// knights and sliders that attack it, and the kings (castling included).
static uint64_t reachingPieces(const PieceSets &p, uint64_t target) {
    int t = __builtin_ctzll(target);
    uint64_t pawnSquares = target >> 1 | target >> 2 | target << 1 | target << 2 | target >> 9 | target << 9 |
                           target >> 7 | target << 7;
    uint64_t straight = rookAttacks(t, p.occupied), diagonal = bishopAttacks(t, p.occupied);
    return ((p.of[WPAWN] | p.of[BPAWN]) & pawnSquares) |
           ((p.of[WKNIGHT] | p.of[BKNIGHT]) & knightReach(target)) |
           ((p.of[WROOK] | p.of[BROOK] | p.of[WQUEEN] | p.of[BQUEEN]) & straight) |
           ((p.of[WBISHOP] | p.of[BBISHOP] | p.of[WQUEEN] | p.of[BQUEEN]) & diagonal) | p.of[WKING] |
           p.of[BKING];
}

static uint64_t origins(const MoveText &t, uint64_t targets) {
    uint64_t set = squaresOn(t.fromFile, t.fromRank);
    PieceSets p;
    readPieceSets(p);
    if (t.piece) {
        int white = (int)(strchr(PieceLetters, t.piece) - PieceLetters); // t.piece is one of KQRBNP
        set &= p.of[white] | p.of[white + 6];
    }
    if (!(targets & (targets - 1))) set &= reachingPieces(p, targets);
    return set;
}

static uint64_t destinations(const MoveText &t) { return squaresOn(t.toFile, t.toRank); }

static int reportAmbiguous(const char *text, int base) {
    if (reportAmbiguity) reportAmbiguity(text);
    moveTop = base;
    return 0;
}

int parseMove(const char *text, int *consumed) {
    int i = 0;
    while (isSpace(text[i])) i++;
    MoveText t;
    i = readMoveText(text, i, t);
    while (text[i] && strchr("+#!?", text[i])) i++;
    *consumed = i;
    if (!t.named) return 0;

    attacksOfPosition();
    int base = moveTop;
    uint64_t targets = destinations(t);
    generateMovesBetween(0, origins(t, targets), targets);
    int candidate = 0, count = 0;
    bool candidatePawn = false;
    for (int top = moveTop - 1; top >= base; top--) {
        int move = MoveStack[top].move;
        if (!fits(move, t) || !legalWithRecords(move)) continue;
        bool pawn = isPawn(Board[moveFrom(move)]);
        if (!candidate) {
            candidate = move, count = 1, candidatePawn = pawn;
        } else if (t.piece || (pawn && candidatePawn)) {
            return reportAmbiguous(text, base);
        } else if (pawn) {
            candidate = move, count = 1, candidatePawn = true;
        } else if (!candidatePawn) {
            count++;
        }
    }
    moveTop = base;
    if (count > 1) return reportAmbiguous(text, base);
    return candidate;
}

int parseWholeMove(const char *text) {
    int i = 0;
    while (isSpace(text[i])) i++;
    MoveText t;
    i = readMoveText(text, i, t);
    while (text[i] && strchr("+#!?", text[i])) i++;
    while (isSpace(text[i])) i++;
    if (text[i]) return 0;
    int consumed;
    return parseMove(text, &consumed);
}

void listMoves(const char *) {
    printf("moves are:\n");
    computeAttacks();
    int base = moveTop;
    generateMoves(0);
    sortFrame(base);
    int count = 0;
    for (int top = moveTop - 1; top >= base; top--) {
        int move = MoveStack[top].move;
        if (!legalWithRecords(move)) continue;
        writeSan(move);
        printf("\n");
        count++;
    }
    moveTop = base;
    printf("%d move%s\n", count, count == 1 ? "" : "s");
}

int isLegalMove(int move) {
    computeAttacks();
    int base = moveTop;
    generateMovesBetween(0, 1ULL << moveFrom(move), 1ULL << moveTo(move));
    bool found = false;
    for (int i = base; i < moveTop && !found; i++) found = MoveStack[i].move == move;
    moveTop = base;
    return found && legalWithRecords(move);
}
