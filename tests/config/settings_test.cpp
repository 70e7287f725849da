#include "config/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Expected {
    const char *key;
    int *variable;
    int defaultValue;
};

// Every setting in table order with its built-in default.
const Expected AllSettings[SETTING_COUNT] = {
    {"san_on", &san_on, 0},
    {"show_nodes_per_sec", &show_nodes_per_sec, 1},
    {"tournament_book_on", &tournament_book_on, 1},
    {"penalty_doubled_pawn", &penalty_doubled_pawn, 10},
    {"penalty_isolated_pawn", &penalty_isolated_pawn, 10},
    {"penalty_backwards_pawn", &penalty_backwards_pawn, 10},
    {"bonus_passed_pawn", &bonus_passed_pawn, 10},
    {"bonus_semi_open_file_rook", &bonus_semi_open_file_rook, 30},
    {"bonus_open_file_rook", &bonus_open_file_rook, 30},
    {"bonus_seventh_rank_rook", &bonus_seventh_rank_rook, 30},
    {"aggressive_on", &aggressive_on, 0},
    {"drawforcethreshold", &drawforcethreshold, 600},
    {"draw_on", &draw_on, 1},
    {"drawmovelimit_on", &drawmovelimit_on, 1},
    {"drawlimitthreshold", &drawlimitthreshold, 160},
    {"middle_game", &middle_game, 7},
    {"middle_endgame", &middle_endgame, 30},
    {"end_game", &end_game, 40},
    {"resign_on", &resign_on, 1},
    {"fiftymove_on", &fiftymove_on, 1},
    {"whiteknight_opening", &whiteknight_opening, 310},
    {"whiteknight_middle", &whiteknight_middle, 310},
    {"whiteknight_end", &whiteknight_end, 310},
    {"blackknight_opening", &blackknight_opening, 310},
    {"blackknight_middle", &blackknight_middle, 310},
    {"blackknight_end", &blackknight_end, 310},
    {"whitebishop_opening", &whitebishop_opening, 320},
    {"whitebishop_middle", &whitebishop_middle, 320},
    {"whitebishop_end", &whitebishop_end, 320},
    {"blackbishop_opening", &blackbishop_opening, 320},
    {"blackbishop_middle", &blackbishop_middle, 320},
    {"blackbishop_end", &blackbishop_end, 320},
    {"whiterook_opening", &whiterook_opening, 500},
    {"whiterook_middle", &whiterook_middle, 500},
    {"whiterook_end", &whiterook_end, 500},
    {"blackrook_opening", &blackrook_opening, 500},
    {"blackrook_middle", &blackrook_middle, 500},
    {"blackrook_end", &blackrook_end, 500},
    {"whitequeen_opening", &whitequeen_opening, 900},
    {"whitequeen_middle", &whitequeen_middle, 900},
    {"whitequeen_end", &whitequeen_end, 900},
    {"blackqueen_opening", &blackqueen_opening, 900},
    {"blackqueen_middle", &blackqueen_middle, 900},
    {"blackqueen_end", &blackqueen_end, 900},
    {"whiteking_opening", &whiteking_opening, 400},
    {"whiteking_middle", &whiteking_middle, 400},
    {"whiteking_end", &whiteking_end, 400},
    {"blackking_opening", &blackking_opening, 400},
    {"blackking_middle", &blackking_middle, 400},
    {"blackking_end", &blackking_end, 400},
    {"whitepawn_opening", &whitepawn_opening, 100},
    {"whitepawn_middle", &whitepawn_middle, 100},
    {"whitepawn_end", &whitepawn_end, 130},
    {"blackpawn_opening", &blackpawn_opening, 100},
    {"blackpawn_middle", &blackpawn_middle, 100},
    {"blackpawn_end", &blackpawn_end, 130},
    {"strong_search_on", &strong_search_on, 0},
    {"strong_bishop_pair", &strong_bishop_pair, 100},
    {"strong_passed_pawns", &strong_passed_pawns, 100},
    {"strong_king_attacks", &strong_king_attacks, 100},
    {"strong_evaluation_on", &strong_evaluation_on, 1},
    {"strong_evaluation_kind", &strong_evaluation_kind, 2},
};

// Names every setting whose value is not the one expected: the value given
// for its key in changed (a " key=value " list), else its default.
std::string unexpectedChanges(const std::string &changed = "") {
    std::string report;
    for (const Expected &e : AllSettings) {
        int expected = e.defaultValue;
        size_t at = changed.find(std::string(" ") + e.key + "=");
        if (at != std::string::npos) expected = atoi(changed.c_str() + at + strlen(e.key) + 2);
        if (*e.variable != expected) report += std::string(e.key) + "=" + std::to_string(*e.variable) + " ";
    }
    return report;
}

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override { resetSettings(); }
    void TearDown() override {
        resetSettings();
        for (const std::string &path : files) unlink(path.c_str());
    }

    // Writes a settings file to a fresh temporary path.
    std::string writeFile(const std::string &content) {
        char path[] = "/tmp/zarn-settings-XXXXXX";
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, content.data(), content.size()), (ssize_t)content.size());
        close(fd);
        files.push_back(path);
        return path;
    }

    // Loads content as a settings file and returns what loading printed
    // between its first line and "done.".
    std::string load(const std::string &content, const std::string &reports = "") {
        std::string path = writeFile(content);
        ::testing::internal::CaptureStdout();
        loadSettings(path.c_str());
        fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "\n" + path + " found. Loading values....   " + reports + "done. \n\n");
        return out;
    }

    std::vector<std::string> files;
};

TEST_F(SettingsTest, TableHoldsTheKeysInOrderAndEmptyEntriesAfter) {
    for (int i = 0; i < SETTING_COUNT; i++) {
        EXPECT_STREQ(SettingsTable[i].name, AllSettings[i].key);
        EXPECT_EQ(findSetting(AllSettings[i].key), i);
    }
    for (int i = SETTING_COUNT; i < SETTINGS_TABLE_SIZE; i++) EXPECT_EQ(SettingsTable[i].name[0], '\0') << i;
    for (const char *key : {"SAN_ON", "san_on:", "san_o", "san_on ", "nosuchkey"})
        EXPECT_EQ(findSetting(key), -1);
}

TEST_F(SettingsTest, DefaultsAndEachKeySetsOnlyItsOwnVariable) {
    EXPECT_EQ(unexpectedChanges(), "");
    for (const Expected &e : AllSettings) {
        // Within the range of every setting but those that start at 0.
        int value = settingRange(e.key).min < 0 ? -777 : 0;
        setSetting(e.key, "-777");
        EXPECT_EQ(*e.variable, value) << e.key;
        EXPECT_EQ(unexpectedChanges(" " + std::string(e.key) + "=" + std::to_string(value) + " "), "")
            << e.key;
        resetSettings();
    }
    setSetting("SAN_ON", "1");
    setSetting("", "1");
    EXPECT_EQ(unexpectedChanges(), "");
}

TEST_F(SettingsTest, ValueTextConvertsLikeStrtolAndSaturates) {
    const struct {
        const char *text;
        int value;
    } cases[] = {
        {"+1", 1},
        {"-3", -3},
        {"1x", 1},
        {"x", 0},
        {"0x10", 0},
        {"007", 7},
        {"-", 0},
        {"+-1", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"123456789012345678901234567890", INT_MAX},
        {"-99999999999999999999", INT_MIN},
    };
    for (const auto &c : cases) {
        setSetting("resign_on", c.text); // a switch: any int value is its own
        EXPECT_EQ(resign_on, c.value) << c.text;
    }
}

// Each kind of setting at and beyond the ends of its range: the nearest end
// is taken and the answer says so; an unknown key is no change.
TEST_F(SettingsTest, ValuesOutOfRangeTakeTheNearestEnd) {
    const struct {
        const char *key, *text;
        int *variable, value;
        bool kept;
    } cases[] = {
        {"drawlimitthreshold", "-2147483648", &drawlimitthreshold, 0, false},
        {"drawlimitthreshold", "1026", &drawlimitthreshold, 1026, true},
        {"drawlimitthreshold", "1027", &drawlimitthreshold, 1026, false},
        {"drawforcethreshold", "99999999999999", &drawforcethreshold, 1026, false},
        {"drawforcethreshold", "0", &drawforcethreshold, 0, true},
        {"middle_game", "801", &middle_game, 800, false},
        {"end_game", "-1", &end_game, 0, false},
        {"whitequeen_opening", "-1000000", &whitequeen_opening, -1000000, true},
        {"whitequeen_opening", "1000001", &whitequeen_opening, 1000000, false},
        {"bonus_passed_pawn", "-2147483649", &bonus_passed_pawn, -1000000, false},
        {"strong_king_attacks", "401", &strong_king_attacks, 400, false},
        {"strong_bishop_pair", "-5", &strong_bishop_pair, 0, false},
        {"strong_evaluation_kind", "-1", &strong_evaluation_kind, 0, false},
        {"strong_evaluation_kind", "1", &strong_evaluation_kind, 1, true},
        {"strong_evaluation_kind", "99", &strong_evaluation_kind, STRONG_EVALUATION_KINDS - 1, false},
        {"draw_on", "-2147483648", &draw_on, INT_MIN, true},
    };
    for (const auto &c : cases) {
        resetSettings();
        int taken = 12345;
        EXPECT_EQ(setSetting(c.key, c.text, &taken), c.kept) << c.key << " " << c.text;
        EXPECT_EQ(*c.variable, c.value) << c.key << " " << c.text;
        EXPECT_EQ(taken, c.value) << c.key << " " << c.text;
    }
    EXPECT_TRUE(setSetting("nosuchkey", "5"));
}

TEST_F(SettingsTest, MissingFileKeepsDefaultsAndLeavesTheLineOpen) {
    ::testing::internal::CaptureStdout();
    loadSettings("/nonexistent-dir/zarn.ini");
    fflush(stdout);
    printf("next");
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\nNo /nonexistent-dir/zarn.ini file found - setting internal default values.next");
    EXPECT_EQ(unexpectedChanges(), "");
}

TEST_F(SettingsTest, SingleEntryFile) {
    load("*san_on 1");
    EXPECT_EQ(unexpectedChanges(" san_on=1 "), "");
}

TEST_F(SettingsTest, FileValuesOutOfRangeAreSaidOnTheirOwnLines) {
    load("*drawlimitthreshold -2147483648\n*strong_search_on 1\n*middle_game 900000000000000000000000\n",
         "\ndrawlimitthreshold -2147483648 is out of range: 0 taken"
         "\nmiddle_game 900000000000000000000000 is out of range: 800 taken\n");
    EXPECT_EQ(unexpectedChanges(" drawlimitthreshold=0 strong_search_on=1 middle_game=800 "), "");
}

TEST_F(SettingsTest, FileEntries) {
    const std::string longKey(200, 'k');
    const struct {
        std::string content;
        const char *changed; // " key=value " list
    } cases[] = {
        {"*whiteknight_end 350\n", " whiteknight_end=350 "},
        {"*blackking_middle 500\n", " blackking_middle=500 "},
        {"*SAN_ON 1\n*san_on: 1\n*Draw_on 0\n", ""},
        {"Title words *draw_on 0 and trailing text\n", " draw_on=0 "},
        {"*middle_game 3\n*san_on +1\n", " middle_game=3 san_on=1 "},
        {"*middle_game 1x\n*draw_on x\n*end_game 0x10\n", " middle_game=1 draw_on=0 end_game=0 "},
        {"*resign_on 0 # a comment * draw_on 0 and more\n", " resign_on=0 draw_on=0 "},
        {"*\n\n   middle_endgame\n\t\n  33\n", " middle_endgame=33 "},
        {"*   fiftymove_on\t0\r\n", " fiftymove_on=0 "},
        {"*end_game 41\n*end_game 42\n", " end_game=42 "},
        // The unknown key still takes the next word as its value.
        {"*nosuchkey 5 *end_game 41\n", " end_game=41 "},
        {"*nosuchkey *end_game 41\n", ""},
        // Entries cut short by the end of the file.
        {"*san_on 1 *draw_on", " san_on=1 "},
        {"*san_on 1 *", " san_on=1 "},
        // An overlong key is read to its end and matches nothing; its value
        // word is "*end_game", so 42 is plain text.
        {"*" + longKey + " *end_game 42\n*san_on 1\n", " san_on=1 "},
        {"*" + std::string(149, 'k') + " 1 *draw_on 0\n", " draw_on=0 "},
        // An overlong value is ignored and the reader goes on after it.
        {"*end_game 4" + std::string(4100, '0') + " *san_on 1\n", " san_on=1 "},
        {"", ""},
    };
    for (const auto &c : cases) {
        resetSettings();
        load(c.content);
        EXPECT_EQ(unexpectedChanges(c.changed), "") << c.content.substr(0, 80);
    }
}

TEST_F(SettingsTest, ShippedFileSetsEverySettingToItsDefault) {
    const char *path = ZARN_SOURCE_DIR "/data/zarn.ini";
    FILE *file = fopen(path, "r");
    ASSERT_NE(file, nullptr);
    int stars = 0, previous = '\n';
    for (int c = fgetc(file); c != EOF; previous = c, c = fgetc(file)) {
        if (c != '*') continue;
        stars++;
        EXPECT_EQ(previous, '\n') << "a star that does not start a line";
    }
    fclose(file);
    EXPECT_EQ(stars, SETTING_COUNT);

    for (const Expected &e : AllSettings) *e.variable = -12345;
    ::testing::internal::CaptureStdout();
    loadSettings(path);
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              std::string("\n") + path + " found. Loading values....   done. \n\n");
    EXPECT_EQ(unexpectedChanges(), "");
}

TEST_F(SettingsTest, ResetRestoresEveryDefault) {
    for (const Expected &e : AllSettings) *e.variable = 5555;
    resetSettings();
    EXPECT_EQ(unexpectedChanges(), "");
}

} // namespace
