// Configuration: the 62 named settings with their built-in defaults, the
// settings table that names them, and the reader of the settings file.
#pragma once

constexpr int SETTING_COUNT = 62;
constexpr int SETTINGS_TABLE_SIZE = 100;
constexpr int SETTING_NAME_SIZE = 150;

struct Setting {
    char name[SETTING_NAME_SIZE];
};
extern Setting SettingsTable[SETTINGS_TABLE_SIZE];

// The one list of the settings, in table order: each key (the name of its
// int variable) with its built-in default. X(key, default) is applied to
// every entry.
#define ZARN_SETTINGS(X)                                                                                     \
    X(san_on, 0)                                                                                             \
    X(show_nodes_per_sec, 1)                                                                                 \
    X(tournament_book_on, 1)                                                                                 \
    X(penalty_doubled_pawn, 10)                                                                              \
    X(penalty_isolated_pawn, 10)                                                                             \
    X(penalty_backwards_pawn, 10)                                                                            \
    X(bonus_passed_pawn, 10)                                                                                 \
    X(bonus_semi_open_file_rook, 30)                                                                         \
    X(bonus_open_file_rook, 30)                                                                              \
    X(bonus_seventh_rank_rook, 30)                                                                           \
    X(aggressive_on, 0)                                                                                      \
    X(drawforcethreshold, 600)                                                                               \
    X(draw_on, 1)                                                                                            \
    X(drawmovelimit_on, 1)                                                                                   \
    X(drawlimitthreshold, 160)                                                                               \
    X(middle_game, 7)                                                                                        \
    X(middle_endgame, 30)                                                                                    \
    X(end_game, 40)                                                                                          \
    X(resign_on, 1)                                                                                          \
    X(fiftymove_on, 1)                                                                                       \
    X(whiteknight_opening, 310)                                                                              \
    X(whiteknight_middle, 310)                                                                               \
    X(whiteknight_end, 310)                                                                                  \
    X(blackknight_opening, 310)                                                                              \
    X(blackknight_middle, 310)                                                                               \
    X(blackknight_end, 310)                                                                                  \
    X(whitebishop_opening, 320)                                                                              \
    X(whitebishop_middle, 320)                                                                               \
    X(whitebishop_end, 320)                                                                                  \
    X(blackbishop_opening, 320)                                                                              \
    X(blackbishop_middle, 320)                                                                               \
    X(blackbishop_end, 320)                                                                                  \
    X(whiterook_opening, 500)                                                                                \
    X(whiterook_middle, 500)                                                                                 \
    X(whiterook_end, 500)                                                                                    \
    X(blackrook_opening, 500)                                                                                \
    X(blackrook_middle, 500)                                                                                 \
    X(blackrook_end, 500)                                                                                    \
    X(whitequeen_opening, 900)                                                                               \
    X(whitequeen_middle, 900)                                                                                \
    X(whitequeen_end, 900)                                                                                   \
    X(blackqueen_opening, 900)                                                                               \
    X(blackqueen_middle, 900)                                                                                \
    X(blackqueen_end, 900)                                                                                   \
    X(whiteking_opening, 400)                                                                                \
    X(whiteking_middle, 400)                                                                                 \
    X(whiteking_end, 400)                                                                                    \
    X(blackking_opening, 400)                                                                                \
    X(blackking_middle, 400)                                                                                 \
    X(blackking_end, 400)                                                                                    \
    X(whitepawn_opening, 100)                                                                                \
    X(whitepawn_middle, 100)                                                                                 \
    X(whitepawn_end, 130)                                                                                    \
    X(blackpawn_opening, 100)                                                                                \
    X(blackpawn_middle, 100)                                                                                 \
    X(blackpawn_end, 130)                                                                                    \
    X(strong_search_on, 0)                                                                                   \
    X(strong_bishop_pair, 100)                                                                               \
    X(strong_passed_pawns, 100)                                                                              \
    X(strong_king_attacks, 100)                                                                              \
    X(strong_evaluation_on, 1)                                                                               \
    X(strong_evaluation_kind, 2)

#define ZARN_DECLARE_SETTING(key, value) extern int key;
ZARN_SETTINGS(ZARN_DECLARE_SETTING)
#undef ZARN_DECLARE_SETTING

// The range of each setting, within which the search and the evaluation
// stay sound. Switches (keys ending in "_on", and show_nodes_per_sec) are only
// tested for being 0 or 1 and take any value. The value and weight
// settings (piece values, pawn and rook terms) are held to plus or minus
// SETTING_VALUE_LIMIT, the phase move numbers to 0 to PHASE_MOVE_LIMIT
// (from there on the endgame applies), the draw rules' move thresholds to 0
// to DRAW_THRESHOLD_LIMIT (so that the draw offers, which step the counter
// back by 40 from the threshold, stay within the int range) and the strong
// evaluation's weights to 0 to STRONG_WEIGHT_MAX percent, and its kind to 0
// to STRONG_EVALUATION_KINDS - 1.
constexpr int SETTING_VALUE_LIMIT = 1000000;
constexpr int PHASE_MOVE_LIMIT = 800;
constexpr int DRAW_THRESHOLD_LIMIT = 1026;
constexpr int STRONG_WEIGHT_MAX = 400;
// strong_evaluation_kind chooses the strong evaluation: 0 the hand-set
// weights, 1 the ones tuned on the program's own games, 2 the network.
constexpr int STRONG_EVALUATION_KINDS = 3;
struct SettingRange {
    int min, max;
};
bool isSwitchSetting(const char *key);
SettingRange settingRange(const char *key);

int findSetting(const char *key);
// Sets the setting from the text (base 10, as strtol reads it; a number
// beyond the int range counts as the nearest end of it). A value outside the
// setting's range is taken as the nearest end: the answer is then false and
// *taken holds the value set. An unknown key changes nothing (true).
bool setSetting(const char *key, const char *valueText, int *taken = nullptr);
void loadSettings(const char *fileName);
// Puts every setting back to its built-in default.
void resetSettings();
