// The 62 named settings, the table of their keys and the reader of the
// settings file.
#include "config/settings.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/core.h"

#define ZARN_DEFINE_SETTING(key, value) int key = value;
ZARN_SETTINGS(ZARN_DEFINE_SETTING)
#undef ZARN_DEFINE_SETTING

// The keys, in table order; entries 62 to 99 stay empty.
#define ZARN_SETTING_NAME(key, value) {#key},
Setting SettingsTable[SETTINGS_TABLE_SIZE] = {ZARN_SETTINGS(ZARN_SETTING_NAME)};
#undef ZARN_SETTING_NAME

namespace {

// The variable and built-in default of each key, row i for SettingsTable
// entry i.
struct SettingSlot {
    int *variable;
    int defaultValue;
};

#define ZARN_SETTING_SLOT(key, value) {&key, value},
constexpr SettingSlot SettingSlots[SETTING_COUNT] = {ZARN_SETTINGS(ZARN_SETTING_SLOT)};
#undef ZARN_SETTING_SLOT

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
// nothing; an unknown key is skipped silently; a value out of range is taken
// as the nearest end of the range, which is said.
int rangeReports;

void readEntry(FILE *file) {
    static char key[KEY_BUFFER_SIZE];
    static char value[VALUE_BUFFER_SIZE];
    int keyRead = readWord(file, key, KEY_BUFFER_SIZE);
    if (keyRead == 0) return;
    int valueRead = readWord(file, value, VALUE_BUFFER_SIZE);
    if (keyRead != 1 || valueRead != 1) return;
    int taken;
    if (!setSetting(key, value, &taken)) {
        printf("\n%s %.40s is out of range: %d taken", key, value, taken);
        rangeReports++;
    }
}

struct OwnRange {
    const char *key;
    SettingRange range;
};
constexpr OwnRange OwnRanges[] = {
    {"middle_game", {0, PHASE_MOVE_LIMIT}},
    {"middle_endgame", {0, PHASE_MOVE_LIMIT}},
    {"end_game", {0, PHASE_MOVE_LIMIT}},
    {"drawforcethreshold", {0, DRAW_THRESHOLD_LIMIT}},
    {"drawlimitthreshold", {0, DRAW_THRESHOLD_LIMIT}},
    {"strong_bishop_pair", {0, STRONG_WEIGHT_MAX}},
    {"strong_passed_pawns", {0, STRONG_WEIGHT_MAX}},
    {"strong_king_attacks", {0, STRONG_WEIGHT_MAX}},
    {"strong_evaluation_kind", {0, STRONG_EVALUATION_KINDS - 1}},
};

} // namespace

int findSetting(const char *key) {
    for (int i = 0; i < SETTINGS_TABLE_SIZE; i++)
        if (strcmp(SettingsTable[i].name, key) == 0) return i;
    return -1;
}

bool isSwitchSetting(const char *key) {
    size_t n = strlen(key);
    return strcmp(key, "show_nodes_per_sec") == 0 || (n > 3 && strcmp(key + n - 3, "_on") == 0);
}

SettingRange settingRange(const char *key) {
    if (isSwitchSetting(key)) return {INT32_MIN, INT32_MAX};
    for (const OwnRange &r : OwnRanges)
        if (strcmp(r.key, key) == 0) return r.range;
    return {-SETTING_VALUE_LIMIT, SETTING_VALUE_LIMIT};
}

bool setSetting(const char *key, const char *valueText, int *taken) {
    int index = findSetting(key);
    if (index < 0 || index >= SETTING_COUNT) return true;
    int value = convertValue(valueText);
    SettingRange r = settingRange(key);
    int held = value < r.min ? r.min : value > r.max ? r.max : value;
    *SettingSlots[index].variable = held;
    if (taken) *taken = held;
    return held == value;
}

void loadSettings(const char *fileName) {
    FILE *file = openDataFile(fileName, "r");
    if (file == nullptr) {
        printf("\nNo %s file found - setting internal default values.", fileName);
        return;
    }
    printf("\n%s found. Loading values....   ", fileName);
    rangeReports = 0;
    for (int c = fgetc(file); c != EOF; c = fgetc(file))
        if (c == '*') readEntry(file);
    printf("%sdone. \n\n", rangeReports ? "\n" : "");
    fclose(file);
}

void resetSettings() {
    for (const SettingSlot &slot : SettingSlots) *slot.variable = slot.defaultValue;
}
