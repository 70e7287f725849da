// The 56 named settings, the table of their keys and the reader of the
// settings file.
#include "config/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

int san_on = 0;
int show_nodes_per_sec = 1;
int tournament_book_on = 1;
int penalty_doubled_pawn = 10;
int penalty_isolated_pawn = 10;
int penalty_backwards_pawn = 10;
int bonus_passed_pawn = 10;
int bonus_semi_open_file_rook = 30;
int bonus_open_file_rook = 30;
int bonus_seventh_rank_rook = 30;
int aggressive_on = 0;
int drawforcethreshold = 600;
int draw_on = 1;
int drawmovelimit_on = 1;
int drawlimitthreshold = 160;
int middle_game = 7;
int middle_endgame = 30;
int end_game = 40;
int resign_on = 1;
int fiftymove_on = 1;
int whiteknight_opening = 310;
int whiteknight_middle = 310;
int whiteknight_end = 310;
int blackknight_opening = 310;
int blackknight_middle = 310;
int blackknight_end = 310;
int whitebishop_opening = 320;
int whitebishop_middle = 320;
int whitebishop_end = 320;
int blackbishop_opening = 320;
int blackbishop_middle = 320;
int blackbishop_end = 320;
int whiterook_opening = 500;
int whiterook_middle = 500;
int whiterook_end = 500;
int blackrook_opening = 500;
int blackrook_middle = 500;
int blackrook_end = 500;
int whitequeen_opening = 900;
int whitequeen_middle = 900;
int whitequeen_end = 900;
int blackqueen_opening = 900;
int blackqueen_middle = 900;
int blackqueen_end = 900;
int whiteking_opening = 400;
int whiteking_middle = 400;
int whiteking_end = 400;
int blackking_opening = 400;
int blackking_middle = 400;
int blackking_end = 400;
int whitepawn_opening = 100;
int whitepawn_middle = 100;
int whitepawn_end = 130;
int blackpawn_opening = 100;
int blackpawn_middle = 100;
int blackpawn_end = 130;

// The keys, in table order; entries 56 to 99 stay empty.
Setting SettingsTable[SETTINGS_TABLE_SIZE] = {
    {"san_on"},
    {"show_nodes_per_sec"},
    {"tournament_book_on"},
    {"penalty_doubled_pawn"},
    {"penalty_isolated_pawn"},
    {"penalty_backwards_pawn"},
    {"bonus_passed_pawn"},
    {"bonus_semi_open_file_rook"},
    {"bonus_open_file_rook"},
    {"bonus_seventh_rank_rook"},
    {"aggressive_on"},
    {"drawforcethreshold"},
    {"draw_on"},
    {"drawmovelimit_on"},
    {"drawlimitthreshold"},
    {"middle_game"},
    {"middle_endgame"},
    {"end_game"},
    {"resign_on"},
    {"fiftymove_on"},
    {"whiteknight_opening"},
    {"whiteknight_middle"},
    {"whiteknight_end"},
    {"blackknight_opening"},
    {"blackknight_middle"},
    {"blackknight_end"},
    {"whitebishop_opening"},
    {"whitebishop_middle"},
    {"whitebishop_end"},
    {"blackbishop_opening"},
    {"blackbishop_middle"},
    {"blackbishop_end"},
    {"whiterook_opening"},
    {"whiterook_middle"},
    {"whiterook_end"},
    {"blackrook_opening"},
    {"blackrook_middle"},
    {"blackrook_end"},
    {"whitequeen_opening"},
    {"whitequeen_middle"},
    {"whitequeen_end"},
    {"blackqueen_opening"},
    {"blackqueen_middle"},
    {"blackqueen_end"},
    {"whiteking_opening"},
    {"whiteking_middle"},
    {"whiteking_end"},
    {"blackking_opening"},
    {"blackking_middle"},
    {"blackking_end"},
    {"whitepawn_opening"},
    {"whitepawn_middle"},
    {"whitepawn_end"},
    {"blackpawn_opening"},
    {"blackpawn_middle"},
    {"blackpawn_end"},
};

namespace {

// The variable and built-in default of each key, row i for SettingsTable
// entry i.
struct SettingSlot {
    int *variable;
    int defaultValue;
};

constexpr SettingSlot SettingSlots[SETTING_COUNT] = {
    {&san_on, 0},
    {&show_nodes_per_sec, 1},
    {&tournament_book_on, 1},
    {&penalty_doubled_pawn, 10},
    {&penalty_isolated_pawn, 10},
    {&penalty_backwards_pawn, 10},
    {&bonus_passed_pawn, 10},
    {&bonus_semi_open_file_rook, 30},
    {&bonus_open_file_rook, 30},
    {&bonus_seventh_rank_rook, 30},
    {&aggressive_on, 0},
    {&drawforcethreshold, 600},
    {&draw_on, 1},
    {&drawmovelimit_on, 1},
    {&drawlimitthreshold, 160},
    {&middle_game, 7},
    {&middle_endgame, 30},
    {&end_game, 40},
    {&resign_on, 1},
    {&fiftymove_on, 1},
    {&whiteknight_opening, 310},
    {&whiteknight_middle, 310},
    {&whiteknight_end, 310},
    {&blackknight_opening, 310},
    {&blackknight_middle, 310},
    {&blackknight_end, 310},
    {&whitebishop_opening, 320},
    {&whitebishop_middle, 320},
    {&whitebishop_end, 320},
    {&blackbishop_opening, 320},
    {&blackbishop_middle, 320},
    {&blackbishop_end, 320},
    {&whiterook_opening, 500},
    {&whiterook_middle, 500},
    {&whiterook_end, 500},
    {&blackrook_opening, 500},
    {&blackrook_middle, 500},
    {&blackrook_end, 500},
    {&whitequeen_opening, 900},
    {&whitequeen_middle, 900},
    {&whitequeen_end, 900},
    {&blackqueen_opening, 900},
    {&blackqueen_middle, 900},
    {&blackqueen_end, 900},
    {&whiteking_opening, 400},
    {&whiteking_middle, 400},
    {&whiteking_end, 400},
    {&blackking_opening, 400},
    {&blackking_middle, 400},
    {&blackking_end, 400},
    {&whitepawn_opening, 100},
    {&whitepawn_middle, 100},
    {&whitepawn_end, 130},
    {&blackpawn_opening, 100},
    {&blackpawn_middle, 100},
    {&blackpawn_end, 130},
};

constexpr int KEY_BUFFER_SIZE = SETTING_NAME_SIZE;
constexpr int VALUE_BUFFER_SIZE = 4000;

// Base-10 conversion in the manner of strtol: leading whitespace, an
// optional sign, then the digits up to the first other character; no digits
// give 0; results beyond the 32-bit range saturate.
int convertValue(const char *text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) text++;
    int negative = 0;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    const int64_t limit = negative ? -(int64_t)INT32_MIN : INT32_MAX;
    int64_t magnitude = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > limit) magnitude = limit; // stays bounded, result saturates
    }
    return (int)(negative ? -magnitude : magnitude);
}

int isBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads one whitespace-separated word into buffer (size bytes). Returns 0
// when the file ends before a word starts, 1 for a word that fits and 2 for
// a word longer than the buffer, which is read to its end but stored only in
// part. The blank that ends a word is consumed.
int readWord(FILE *file, char *buffer, int size) {
    int c = fgetc(file);
    while (c != EOF && isBlank(c)) c = fgetc(file);
    if (c == EOF) return 0;
    int length = 0, tooLong = 0;
    for (; c != EOF && !isBlank(c); c = fgetc(file)) {
        if (length < size - 1)
            buffer[length++] = (char)c;
        else
            tooLong = 1;
    }
    buffer[length] = '\0';
    return tooLong ? 2 : 1;
}

// Reads the key and value after a '*' and applies them. An entry whose words
// do not fit their buffers, or that the end of the file cuts short, changes
// nothing; an unknown key is skipped silently.
void readEntry(FILE *file) {
    static char key[KEY_BUFFER_SIZE];
    static char value[VALUE_BUFFER_SIZE];
    int keyRead = readWord(file, key, KEY_BUFFER_SIZE);
    if (keyRead == 0) return;
    int valueRead = readWord(file, value, VALUE_BUFFER_SIZE);
    if (keyRead != 1 || valueRead != 1) return;
    setSetting(key, value);
}

} // namespace

int findSetting(const char *key) {
    for (int i = 0; i < SETTINGS_TABLE_SIZE; i++)
        if (strcmp(SettingsTable[i].name, key) == 0) return i;
    return -1;
}

void setSetting(const char *key, const char *valueText) {
    int index = findSetting(key);
    if (index < 0 || index >= SETTING_COUNT) return;
    *SettingSlots[index].variable = convertValue(valueText);
}

void loadSettings(const char *fileName) {
    FILE *file = fopen(fileName, "r");
    if (file == nullptr) {
        printf("\nNo %s file found - setting internal default values.", fileName);
        return;
    }
    printf("\n%s found. Loading values....   ", fileName);
    for (int c = fgetc(file); c != EOF; c = fgetc(file))
        if (c == '*') readEntry(file);
    printf("done. \n\n");
    fclose(file);
}

void resetSettings() {
    for (const SettingSlot &slot : SettingSlots) *slot.variable = slot.defaultValue;
}
