// The instrument's settings that the window and the tool read and write: the
// values the instrument last reported (InstrumentValues), the one table of
// settings (each setting's names, its value, its read and write commands and
// the options offered for it, in the order the Settings tab shows them), and
// InstrumentSettings, which keeps the values current through the instrument
// client. The window state's get and set operations, the Settings tab's
// option lists and `quavin settings` are all built from them.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quavin {

class InstrumentClient;

// What the instrument last reported about itself and its settings (or was
// last sent). -1 (and 0 for the compass axes and the stabilization factor)
// matches no option: nothing is read yet; 30 and 100 are the instrument's defaults.
struct InstrumentValues {
    QString deviceName;
    int64_t timeOn = 0;      // minutes switched on
    int64_t timeSurvey = 0;  // minutes spent surveying
    int64_t stabilizationFactor = 0;
    int64_t clickThreshold = 30;
    int64_t bmClickDurationFactor = 100;
    int64_t safetySwitchOn = -1;
    int64_t doubleTap = -1;
    int64_t xCompass = 0;
    int64_t yCompass = 0;
    int64_t zCompass = 0;
    int64_t calMode = -1;
    int64_t dateFormat = -1;
    int64_t timeFormat = -1;
    QStringList wifiList;  // one network a line, as the instrument lists them
    // The colours of the survey steps (ARGB).
    uint32_t colorReadingA = 0x00000000u;
    uint32_t colorReadingB = 0x00000000u;
    uint32_t colorStandBy = 0x00000000u;
    uint32_t colorStabilize = 0x00000000u;
    uint32_t colorReady = 0x00000000u;
};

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
    int64_t InstrumentValues::*field;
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

// A survey step's colour: its word in "getcolor"/"setcolor" and its value.
struct ColourSlot {
    const char* word;  // "readinga"
    uint32_t InstrumentValues::*field;
};
// READINGA, READINGB, STANDBY, READY, STABILIZE: the order they are read in.
std::span<const ColourSlot> colourSlots();

// What a setting's read back says after a write of `requested`.
struct SettingOutcome {
    bool taken = false;  // the instrument now reports what was asked
    // "Stabilization set to LOW", or "Stabilization is still MID: the Quavin did not take LOW".
    QString text;
};
SettingOutcome settingOutcome(const InstrumentSetting& setting, int64_t requested, int64_t now);
// "Stabilization was not changed: REASON" (the write failed).
QString writeFailedText(const InstrumentSetting& setting, const QString& reason);
// "Stabilization may not be LOW: reading it back failed (REASON)".
QString readBackFailedText(const InstrumentSetting& setting, int64_t requested,
                           const QString& reason);

// The instrument's settings and identity, read and written through the
// instrument client; each operation throws as the client's exchange does and
// then leaves the values as they were. `changed` is called after every value
// that changes, so a window can refresh.
class InstrumentSettings {
public:
    explicit InstrumentSettings(InstrumentClient& client, std::function<void()> changed = {});

    const InstrumentValues& values() const { return values_; }

    // The identity reads: "getname", "gettimeon", "gettimesurvey".
    QCoro::Task<> readName();
    QCoro::Task<> readTimeOn();
    QCoro::Task<> readTimeSurvey();

    // Reads the setting into its value.
    QCoro::Task<> read(const InstrumentSetting& setting);
    // The write exchange alone: its answer is not examined (the read back tells).
    QCoro::Task<> sendWrite(const InstrumentSetting& setting, int64_t value);
    // Reads the setting back after a write of `requested`: what it took.
    QCoro::Task<SettingOutcome> readBack(const InstrumentSetting& setting, int64_t requested);

    // The five colours, in colourSlots() order; stops at the first that fails.
    QCoro::Task<> readColours();
    // Sends `colour` to the slot; the value takes it at once.
    QCoro::Task<> writeColour(const ColourSlot& slot, uint32_t colour);
    // "listwifinet".
    QCoro::Task<> readWifiList();

private:
    template <typename T>
    void store(T InstrumentValues::*field, T value);

    InstrumentClient& client_;
    std::function<void()> changed_;
    InstrumentValues values_;
};

}  // namespace quavin
