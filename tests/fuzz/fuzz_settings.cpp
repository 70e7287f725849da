// Fuzzes the settings file: the input is written to a file and read with
// loadSettings. Every setting must then hold the value the file's rules
// give, worked out here on the side: each '*' starts an entry of two
// blank-separated words, the key (compared as a C string) and the value
// (converted like strtol and saturated to 32 bits, then held to the
// setting's range, the nearest end taken and reported), the last entry for
// a key wins, and the program's choices for entries that cannot be read
// whole hold: a word longer than its buffer, or an entry cut short by the
// end of the file, changes nothing. What loading prints must be the model's
// text exactly. The table of names must stay as it was
// and the file must be closed again. The evaluation is then prepared and
// run with the settings read, in a few positions at every game phase, and a
// short search follows (the classic one for an input of even length, the
// strong one for odd), so that extreme numbers meet the arithmetic that
// uses them.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "board/board.h"
#include "config/settings.h"
#include "driver/driver.h"
#include "eval/eval.h"
#include "fuzz_common.h"
#include "search/search.h"

namespace {

using fuzz::SettingVariables;

constexpr long SEARCH_EVALUATION_LIMIT = 100000;
constexpr size_t KEY_LIMIT = SETTING_NAME_SIZE - 1;
constexpr size_t VALUE_LIMIT = 3999;

int Defaults[SETTING_COUNT];
Setting TableAtStart[SETTINGS_TABLE_SIZE];

bool isBlank(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads one blank-separated word from position i on, consuming the blank
// that ends it; false when the data ends before a word starts.
bool readWord(const uint8_t *data, size_t size, size_t &i, std::string &word) {
    while (i < size && isBlank(data[i])) i++;
    if (i == size) return false;
    size_t start = i;
    while (i < size && !isBlank(data[i])) i++;
    word.assign(reinterpret_cast<const char *>(data + start), i - start);
    if (i < size) i++;
    return true;
}

int converted(const std::string &value) {
    long long v = strtoll(value.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return (int)v;
}

// The values the file gives, and what loading it prints: the line that names
// the file, one report for each entry of a known key whose value lies
// outside its range (the key, the value's first 40 characters, the value
// taken), and "done." (after a line end when there were reports).
std::string expectedValues(const uint8_t *data, size_t size, const std::string &path, int *values) {
    memcpy(values, Defaults, sizeof Defaults);
    std::string printed = "\n" + path + " found. Loading values....   ", reports;
    size_t i = 0;
    std::string key, value;
    while (i < size) {
        if (data[i++] != '*') continue;
        if (!readWord(data, size, i, key) || !readWord(data, size, i, value)) break;
        if (key.size() > KEY_LIMIT || value.size() > VALUE_LIMIT) continue;
        for (int k = 0; k < SETTING_COUNT; k++) {
            if (strcmp(key.c_str(), SettingVariables[k].key) != 0) continue;
            int v = converted(value), low, high;
            fuzz::settingRangeOf(SettingVariables[k].key, low, high);
            values[k] = v < low ? low : v > high ? high : v;
            if (values[k] != v)
                reports += "\n" + std::string(SettingVariables[k].key) + " " +
                           std::string(value.c_str()).substr(0, 40) +
                           " is out of range: " + std::to_string(values[k]) + " taken";
        }
    }
    return printed + reports + (reports.empty() ? "" : "\n") + "done. \n\n";
}

const char *const Positions[] = {
    START_FEN,
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ -",
    "8/5pk1/6p1/1P5p/P7/6P1/5PKP/3r4 b - -",
    "8/PPPPPPPP/8/k7/7K/8/pppppppp/8 w - -",
};

void evaluateEverywhere(bool strong) {
    fuzz::setBudgets(1L << 40, 1);
    for (const char *fen : Positions) {
        FUZZ_CHECK(setupFen(fen) == 1);
        for (int gamePly : {0, 1, 14, 60, 80, 200, 1999}) {
            ply = gamePly;
            computeAttacks();
            preparePieceSquares();
            evaluate(computeKey());
        }
    }
    // With the default settings this search evaluates about a thousand
    // positions; no choice of values can make a depth-2 search of it need a
    // hundred times that, so running out of the budget means the search has
    // lost its way (it loops).
    // The strong search, whose draw rules read the thresholds, is held to
    // the same. One search an input, of the kind the input's length
    // chooses: the two searches were most of the harness's time.
    {
        setupFen(Positions[1]);
        clearSearchTables();
        if (strong) clearStrongTables();
        fuzz::setBudgets(SEARCH_EVALUATION_LIMIT, 1);
        bool ended = true;
        try {
            if (strong)
                strongRootSearch(depthAndBudget(2, moveTime));
            else
                rootSearch(depthAndBudget(2, moveTime));
        } catch (const fuzz::BudgetSpent &) {
            ended = false;
        }
        FUZZ_CHECK(ended);
    }
    setupFen(START_FEN);
}

int nextFreeDescriptor() {
    int fd = open("/dev/null", O_RDONLY);
    close(fd);
    return fd;
}

} // namespace

void fuzz::startHarness() {
    setOutputMode(1);
    moveTime = UNLIMITED_BUDGET;
    resetSettings();
    for (int k = 0; k < SETTING_COUNT; k++) {
        FUZZ_CHECK(strcmp(SettingsTable[k].name, SettingVariables[k].key) == 0);
        Defaults[k] = *SettingVariables[k].value;
    }
    memcpy(TableAtStart, SettingsTable, sizeof TableAtStart);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = fuzz::writeScratchFile("zarn.ini", data, size);
    int expected[SETTING_COUNT];
    std::string expectedPrint = expectedValues(data, size, path, expected);
    resetSettings();
    int freeDescriptor = nextFreeDescriptor();
    std::string print = fuzz::printed([&] { loadSettings(path.c_str()); });
    FUZZ_CHECK(nextFreeDescriptor() == freeDescriptor);
    FUZZ_CHECK(print == expectedPrint);
    for (int k = 0; k < SETTING_COUNT; k++) {
        fuzz::checkSettingHolds(k, expected[k]);
    }
    FUZZ_CHECK(memcmp(TableAtStart, SettingsTable, sizeof TableAtStart) == 0);
    evaluateEverywhere(size % 2 == 1);
    return 0;
}
