// UCI_LimitStrength and UCI_Elo: a weaker player made of the strong search
// by the nodes it may search for a move. The strength is one number, the
// level: each level up doubles the nodes. UCI_Elo is turned into a level
// through the calibration table below, measured in matches against engines
// of known strength.
#include "driver/driver.h"

bool limitStrength;
int uciElo = UCI_ELO_MAX;

namespace {

// The nodes of a move at level 0; level L searches 2^L times as many.
constexpr long long LEVEL_0_NODES = 32;
constexpr int MAX_LEVEL = 13;

// The calibration: the level and the Elo measured there, in increasing
// order of both. Each point is 100 games at 10 seconds + 0.1 second a
// move from the paired positions of tools/openings.fen, ZARN's book off,
// against Fairy-Max (taken as 1,950), Phalanx XXV (taken as 2,400), or a
// level measured before; the 95% margins are in Elo.
struct LevelElo {
    int level, elo;
};
constexpr LevelElo Calibration[] = {
    {0, 529},   // 6.5% against level 2 (+/-147)
    {2, 992},   // 3.5% against level 5 (+/-160)
    {5, 1568},  // 10.0% against Fairy-Max (+/-85)
    {8, 2010},  // 58.5% against Fairy-Max (+/-60)
    {11, 2347}, // 42.5% against Phalanx (+/-42)
    {13, 2456}, // 58.0% against Phalanx (+/-61)
};
// Checked by 100 games each through this table: UCI_Elo 1950 scored 53.0%
// against Fairy-Max (+21 +/-50), 2400 45.5% against Phalanx (-31 +/-45),
// 2100 59.5% against Sjeng (+67 +/-49), 1500 12.5% against 1800 (-338
// +/-78, the table says -300).
constexpr int CALIBRATED = sizeof Calibration / sizeof Calibration[0];
static_assert(Calibration[CALIBRATED - 1].level == MAX_LEVEL);
static_assert(Calibration[0].elo <= UCI_ELO_MIN && Calibration[CALIBRATED - 1].elo >= UCI_ELO_MAX);

// The level of an Elo, interpolated between the calibrated points, in
// sixteenths of a level.
int levelOf(int elo) {
    if (elo <= Calibration[0].elo) return 16 * Calibration[0].level;
    for (int i = 1; i < CALIBRATED; i++) {
        const LevelElo &a = Calibration[i - 1], &b = Calibration[i];
        if (elo <= b.elo) return 16 * a.level + 16 * (b.level - a.level) * (elo - a.elo) / (b.elo - a.elo);
    }
    return 16 * Calibration[CALIBRATED - 1].level;
}

} // namespace

unsigned strengthNodes(int elo) {
    int level16 = levelOf(elo);
    long long nodes = LEVEL_0_NODES << (level16 / 16);
    // Between two levels the nodes grow by the same factor at each
    // sixteenth: 2^(1/16) is about 1 + 0.0443.
    for (int i = 0; i < level16 % 16; i++) nodes += nodes * 443 / 10000;
    return (unsigned)nodes;
}
