// Every option of every instrument setting, as the instrument must receive it:
// the end-to-end walks (a click in the Settings tab, `quavin settings set`)
// run through this one table of cases. The commands and numbers are written
// out here, not taken from the product's table, so that a wrong option value
// there fails.
#pragma once

#include <cstdint>

namespace quavin::test {

struct SettingOptionCase {
    const char* setting;  // the tool's name
    const char* title;    // the window's words
    const char* label;    // the option as shown
    const char* write;    // the command the instrument receives
    const char* read;     // the read back that follows it
    int64_t value;        // what the instrument then reports and the state holds
};

inline constexpr SettingOptionCase kSettingOptionCases[] = {
    {"time-format", "Time format", "24H", "eepromwrite 35 0", "eepromread 35", 0},
    {"time-format", "Time format", "12AM/12PM", "eepromwrite 35 1", "eepromread 35", 1},
    {"date-format", "Date format", "DD/MM", "eepromwrite 36 0", "eepromread 36", 0},
    {"date-format", "Date format", "MM/DD", "eepromwrite 36 1", "eepromread 36", 1},
    {"stabilization", "Stabilization", "LOW", "setstabilizationfactor 5", "getstabilizationfactor",
     5},
    {"stabilization", "Stabilization", "MID", "setstabilizationfactor 10", "getstabilizationfactor",
     10},
    {"stabilization", "Stabilization", "HIGH", "setstabilizationfactor 20",
     "getstabilizationfactor", 20},
    {"slider-button", "Slider Button", "LOW", "setclickthreshold 50", "getclickthreshold", 50},
    {"slider-button", "Slider Button", "MID", "setclickthreshold 40", "getclickthreshold", 40},
    {"slider-button", "Slider Button", "HIGH", "setclickthreshold 30", "getclickthreshold", 30},
    {"slider-button", "Slider Button", "ULTRA HIGH", "setclickthreshold 25", "getclickthreshold",
     25},
    {"basic-mode", "Basic Mode", "EXTRA FAST", "setBMclickfactor 25", "getBMclickfactor", 25},
    {"basic-mode", "Basic Mode", "FAST", "setBMclickfactor 50", "getBMclickfactor", 50},
    {"basic-mode", "Basic Mode", "NORMAL", "setBMclickfactor 100", "getBMclickfactor", 100},
    {"basic-mode", "Basic Mode", "SLOW", "setBMclickfactor 150", "getBMclickfactor", 150},
    {"switch-on-safety", "Switch ON Safety", "DISABLED", "eepromwrite 57 0", "eepromread 57", 0},
    {"switch-on-safety", "Switch ON Safety", "ENABLED", "eepromwrite 57 1", "eepromread 57", 1},
    {"double-tap", "Double Tap", "DISABLED", "eepromwrite 56 0", "eepromread 56", 0},
    {"double-tap", "Double Tap", "ENABLED", "eepromwrite 56 1", "eepromread 56", 1},
    {"compass-x", "Compass X axis", "1", "eepromwrite 32 1", "eepromread 32", 1},
    {"compass-x", "Compass X axis", "-1", "eepromwrite 32 255", "eepromread 32", 255},
    {"compass-y", "Compass Y axis", "1", "eepromwrite 33 1", "eepromread 33", 1},
    {"compass-y", "Compass Y axis", "-1", "eepromwrite 33 255", "eepromread 33", 255},
    {"compass-z", "Compass Z axis", "1", "eepromwrite 34 1", "eepromread 34", 1},
    {"compass-z", "Compass Z axis", "-1", "eepromwrite 34 255", "eepromread 34", 255},
    {"calibration-mode", "Calibration mode", "SLOW", "eepromwrite 37 0", "eepromread 37", 0},
    {"calibration-mode", "Calibration mode", "FAST", "eepromwrite 37 1", "eepromread 37", 1},
};

}  // namespace quavin::test
