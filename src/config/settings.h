// Configuration: the 56 named settings with their built-in defaults, the
// settings table that names them, and the reader of the settings file.
#pragma once

constexpr int SETTING_COUNT = 56;
constexpr int SETTINGS_TABLE_SIZE = 100;
constexpr int SETTING_NAME_SIZE = 150;

struct Setting {
    char name[SETTING_NAME_SIZE];
};
extern Setting SettingsTable[SETTINGS_TABLE_SIZE];

extern int san_on;                    // default 0
extern int show_nodes_per_sec;        // default 1
extern int tournament_book_on;        // default 1
extern int penalty_doubled_pawn;      // default 10
extern int penalty_isolated_pawn;     // default 10
extern int penalty_backwards_pawn;    // default 10
extern int bonus_passed_pawn;         // default 10
extern int bonus_semi_open_file_rook; // default 30
extern int bonus_open_file_rook;      // default 30
extern int bonus_seventh_rank_rook;   // default 30
extern int aggressive_on;             // default 0
extern int drawforcethreshold;        // default 600
extern int draw_on;                   // default 1
extern int drawmovelimit_on;          // default 1
extern int drawlimitthreshold;        // default 160
extern int middle_game;               // default 7
extern int middle_endgame;            // default 30
extern int end_game;                  // default 40
extern int resign_on;                 // default 1
extern int fiftymove_on;              // default 1
extern int whiteknight_opening;       // default 310
extern int whiteknight_middle;        // default 310
extern int whiteknight_end;           // default 310
extern int blackknight_opening;       // default 310
extern int blackknight_middle;        // default 310
extern int blackknight_end;           // default 310
extern int whitebishop_opening;       // default 320
extern int whitebishop_middle;        // default 320
extern int whitebishop_end;           // default 320
extern int blackbishop_opening;       // default 320
extern int blackbishop_middle;        // default 320
extern int blackbishop_end;           // default 320
extern int whiterook_opening;         // default 500
extern int whiterook_middle;          // default 500
extern int whiterook_end;             // default 500
extern int blackrook_opening;         // default 500
extern int blackrook_middle;          // default 500
extern int blackrook_end;             // default 500
extern int whitequeen_opening;        // default 900
extern int whitequeen_middle;         // default 900
extern int whitequeen_end;            // default 900
extern int blackqueen_opening;        // default 900
extern int blackqueen_middle;         // default 900
extern int blackqueen_end;            // default 900
extern int whiteking_opening;         // default 400
extern int whiteking_middle;          // default 400
extern int whiteking_end;             // default 400
extern int blackking_opening;         // default 400
extern int blackking_middle;          // default 400
extern int blackking_end;             // default 400
extern int whitepawn_opening;         // default 100
extern int whitepawn_middle;          // default 100
extern int whitepawn_end;             // default 130
extern int blackpawn_opening;         // default 100
extern int blackpawn_middle;          // default 100
extern int blackpawn_end;             // default 130

int findSetting(const char *key);
void setSetting(const char *key, const char *valueText);
void loadSettings(const char *fileName);
// Puts every setting back to its built-in default (tests and harnesses).
void resetSettings();
