// The instrument's settings that the window and the tool read and write, in
// one table: each setting's names, its field in the state, its read and write
// commands and the options offered for it (label, value), in the order the
// Settings tab shows them. The state's get and set operations, the Settings
// tab's option lists and `quavin settings` are all built from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quavin {

class MyHomePageState;

struct SettingOption {
    std::string_view label;  // as the Settings tab shows it: "MID", "-1"
    int64_t value;           // as the instrument stores it: 40, 255
};

enum class SettingId {
    TimeFormat,
    DateFormat,
    Stabilization,
    SliderButton,
    BasicMode,
    SafetySwitch,
    DoubleTap,
    XCompass,
    YCompass,
    ZCompass,
    CalMode,
};

struct InstrumentSetting {
    SettingId id;
    std::string_view name;   // the tool's name: "stabilization"
    std::string_view title;  // the window's words: "Stabilization set to LOW"
    int64_t MyHomePageState::*field;
    std::string_view readCommand;   // "getstabilizationfactor"
    std::string_view writeCommand;  // "setstabilizationfactor ": the value follows in decimal
    std::span<const SettingOption> options;
    // The stabilization write completes only once its read-back has; every
    // other write completes as soon as its read-back has started.
    bool writeWaitsForRead = false;
};

// Every setting, in the Settings tab's order.
std::span<const InstrumentSetting> instrumentSettings();
const InstrumentSetting& instrumentSetting(SettingId id);
// The setting the tool calls `name`; nothing for an unknown name.
const InstrumentSetting* findSetting(std::string_view name);

// The option whose value is `value`; nothing when the instrument reports a
// value that no option has.
const SettingOption* optionWithValue(const InstrumentSetting& setting, int64_t value);
// The option a user means by `text`: its value in decimal ("255") or its
// label, case ignored ("-1", "ultra high"); nothing when neither matches.
const SettingOption* optionNamed(const InstrumentSetting& setting, std::string_view text);

// The write command with its value: "eepromwrite 32 255".
std::string writeCommandFor(const InstrumentSetting& setting, int64_t value);
// The label of `value`, or the number itself when no option has it.
std::string valueLabel(const InstrumentSetting& setting, int64_t value);

}  // namespace quavin
