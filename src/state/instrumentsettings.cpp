/*
 * Settings are described by one constant table, and every lookup, label and command is derived
 * from it: by id through indexing, by tool name or option text through a linear search.
 * InstrumentSettings sends commands through the instrument client and passes every answer through
 * store, which writes the field through its member pointer and then calls the change callback. A
 * setting write is two steps: sendWrite only sends the command and leaves the values alone, and
 * readBack reads the setting again and compares it with what was requested. Colours work the other
 * way round: the value is stored first and then sent.
 */
#include "instrumentsettings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "instrumentclient.h"

namespace quavin {
namespace {

using S = InstrumentValues;

// Each label is what the Settings tab shows; each number is what the instrument stores and
// reports.
constexpr SettingOption kTimeFormats[] = {{"24H", 0}, {"12AM/12PM", 1}};
constexpr SettingOption kDateFormats[] = {{"DD/MM", 0}, {"MM/DD", 1}};
// The values start at 0, which no option here has, so valueLabel shows "0" until a read replaces
// it.
constexpr SettingOption kStabilization[] = {{"LOW", 5}, {"MID", 10}, {"HIGH", 20}};
// The click threshold: the number falls as the sensitivity rises.
constexpr SettingOption kSliderButton[] = {
    {"LOW", 50}, {"MID", 40}, {"HIGH", 30}, {"ULTRA HIGH", 25}};
constexpr SettingOption kBasicMode[] = {
    {"EXTRA FAST", 25}, {"FAST", 50}, {"NORMAL", 100}, {"SLOW", 150}};
constexpr SettingOption kOnOff[] = {{"DISABLED", 0}, {"ENABLED", 1}};
// An inverted axis is the byte 255 in its EEPROM cell.
constexpr SettingOption kAxis[] = {{"1", 1}, {"-1", 255}};
constexpr SettingOption kCalModes[] = {{"SLOW", 0}, {"FAST", 1}};

// Each writeCommand ends in a space, so writeCommandFor can append the decimal value directly.
constexpr std::array kSettings{
    InstrumentSetting{SettingId::TimeFormat, "time-format", "Time format", &S::timeFormat,
                      "eepromread 35", "eepromwrite 35 ", kTimeFormats},
    InstrumentSetting{SettingId::DateFormat, "date-format", "Date format", &S::dateFormat,
                      "eepromread 36", "eepromwrite 36 ", kDateFormats},
    InstrumentSetting{SettingId::Stabilization, "stabilization", "Stabilization",
                      &S::stabilizationFactor, "getstabilizationfactor", "setstabilizationfactor ",
                      kStabilization, /*writeWaitsForRead=*/true},
    InstrumentSetting{SettingId::SliderButton, "slider-button", "Slider Button", &S::clickThreshold,
                      "getclickthreshold", "setclickthreshold ", kSliderButton},
    InstrumentSetting{SettingId::BasicMode, "basic-mode", "Basic Mode", &S::bmClickDurationFactor,
                      "getBMclickfactor", "setBMclickfactor ", kBasicMode},
    InstrumentSetting{SettingId::SafetySwitch, "switch-on-safety", "Switch ON Safety",
                      &S::safetySwitchOn, "eepromread 57", "eepromwrite 57 ", kOnOff},
    InstrumentSetting{SettingId::DoubleTap, "double-tap", "Double Tap", &S::doubleTap,
                      "eepromread 56", "eepromwrite 56 ", kOnOff},
    InstrumentSetting{SettingId::XCompass, "compass-x", "Compass X axis", &S::xCompass,
                      "eepromread 32", "eepromwrite 32 ", kAxis},
    InstrumentSetting{SettingId::YCompass, "compass-y", "Compass Y axis", &S::yCompass,
                      "eepromread 33", "eepromwrite 33 ", kAxis},
    InstrumentSetting{SettingId::ZCompass, "compass-z", "Compass Z axis", &S::zCompass,
                      "eepromread 34", "eepromwrite 34 ", kAxis},
    InstrumentSetting{SettingId::CalMode, "calibration-mode", "Calibration mode", &S::calMode,
                      "eepromread 37", "eepromwrite 37 ", kCalModes},
};

// instrumentSetting(id) indexes the table by id.
constexpr bool inIdOrder() {
    // Checked at compile time: if CalMode were listed before ZCompass, entry 9 would carry id 10
    // and the build would stop.
    for (std::size_t i = 0; i < kSettings.size(); ++i) {
        if (static_cast<std::size_t>(kSettings[i].id) != i) return false;
    }
    return true;
}
static_assert(inIdOrder(), "the settings table must list its settings in SettingId order");

// The four-iterator std::equal returns false when the lengths differ. The cast to unsigned char
// keeps tolower's argument in range for bytes above 127.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// from_chars accepts a leading '-' but not '+' or spaces. The whole text must be consumed, so
// "12x", an empty string and a value too large for int64_t all give nothing.
std::optional<int64_t> decimal(std::string_view text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::span<const InstrumentSetting> instrumentSettings() {
    return kSettings;
}

// Indexing is enough because the static_assert above ties each entry to the index of its id.
const InstrumentSetting& instrumentSetting(SettingId id) {
    return kSettings[static_cast<std::size_t>(id)];
}

// The match is exact and case-sensitive, unlike option labels.
const InstrumentSetting* findSetting(std::string_view name) {
    const auto found = std::find_if(kSettings.begin(), kSettings.end(),
                                    [&](const InstrumentSetting& s) { return s.name == name; });
    return found == kSettings.end() ? nullptr : &*found;
}

// Within each options table the values are distinct, so the first match is the only match.
const SettingOption* optionWithValue(const InstrumentSetting& setting, int64_t value) {
    const auto found = std::find_if(setting.options.begin(), setting.options.end(),
                                    [&](const SettingOption& o) { return o.value == value; });
    return found == setting.options.end() ? nullptr : &*found;
}

const SettingOption* optionNamed(const InstrumentSetting& setting, std::string_view text) {
    // The value first: "1" is the compass option 1, and "-1", which is no
    // value, is the label of the option 255.
    if (const auto value = decimal(text)) {
        // "255" on a compass axis finds option 255 here. "-1" parses to -1, which no option has,
        // so it falls through to the label search.
        if (const SettingOption* option = optionWithValue(setting, *value)) return option;
    }
    const auto found =
        std::find_if(setting.options.begin(), setting.options.end(),
                     [&](const SettingOption& o) { return sameIgnoringCase(o.label, text); });
    return found == setting.options.end() ? nullptr : &*found;
}

// For example, XCompass with 255 gives "eepromwrite 32 255".
std::string writeCommandFor(const InstrumentSetting& setting, int64_t value) {
    return std::string(setting.writeCommand) + std::to_string(value);
}

// For example, Stabilization with 20 gives "HIGH", and with 0 it gives "0".
std::string valueLabel(const InstrumentSetting& setting, int64_t value) {
    const SettingOption* option = optionWithValue(setting, value);
    return option ? std::string(option->label) : std::to_string(value);
}

// ---- Colours and what a write did ----

namespace {

// readColours goes through the slots in this order: readinga, readingb, standby, ready, stabilize.
constexpr ColourSlot kColourSlots[] = {
    {"readinga", &S::colorReadingA},   {"readingb", &S::colorReadingB},
    {"standby", &S::colorStandBy},     {"ready", &S::colorReady},
    {"stabilize", &S::colorStabilize},
};

// The size is passed explicitly because a string_view need not end in a null byte.
QString qtext(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

std::span<const ColourSlot> colourSlots() {
    return kColourSlots;
}

// `now` is the value just read back. Requested 5 with now 10 gives not taken and "Stabilization is
// still MID: the Quavin did not take LOW".
SettingOutcome settingOutcome(const InstrumentSetting& setting, int64_t requested, int64_t now) {
    const QString title = qtext(setting.title);
    const QString shown = QString::fromStdString(valueLabel(setting, now));
    if (now == requested) return {true, title + QStringLiteral(" set to ") + shown};
    return {false, title + QStringLiteral(" is still ") + shown +
                       QStringLiteral(": the Quavin did not take ") +
                       QString::fromStdString(valueLabel(setting, requested))};
}

QString writeFailedText(const InstrumentSetting& setting, const QString& reason) {
    return qtext(setting.title) + QStringLiteral(" was not changed: ") + reason;
}

QString readBackFailedText(const InstrumentSetting& setting, int64_t requested,
                           const QString& reason) {
    return qtext(setting.title) + QStringLiteral(" may not be ") +
           QString::fromStdString(valueLabel(setting, requested)) +
           QStringLiteral(": reading it back failed (") + reason + QLatin1Char(')');
}

// ---- InstrumentSettings ----

InstrumentSettings::InstrumentSettings(InstrumentClient& client, std::function<void()> changed)
    : client_(client), changed_(std::move(changed)) {}

// The callback runs after every store, whether or not the value differs, and only when one was
// given.
template <typename T>
void InstrumentSettings::store(T InstrumentValues::*field, T value) {
    values_.*field = std::move(value);
    if (changed_) changed_();
}

QCoro::Task<> InstrumentSettings::readName() {
    QString name = co_await client_.readText(QStringLiteral("getname"));
    store(&S::deviceName, std::move(name));
}

QCoro::Task<> InstrumentSettings::readTimeOn() {
    const int64_t minutes = co_await client_.readInteger(QStringLiteral("gettimeon"));
    store(&S::timeOn, minutes);
}

QCoro::Task<> InstrumentSettings::readTimeSurvey() {
    const int64_t minutes = co_await client_.readInteger(QStringLiteral("gettimesurvey"));
    store(&S::timeSurvey, minutes);
}

// If readInteger throws, store is never reached and the old value stays.
QCoro::Task<> InstrumentSettings::read(const InstrumentSetting& setting) {
    const int64_t value = co_await client_.readInteger(qtext(setting.readCommand));
    store(setting.field, value);
}

// Nothing is stored here, so the values keep the old setting until readBack reads the new one.
QCoro::Task<> InstrumentSettings::sendWrite(const InstrumentSetting& setting, int64_t value) {
    co_await client_.exchange(QString::fromStdString(writeCommandFor(setting, value)));
}

QCoro::Task<SettingOutcome> InstrumentSettings::readBack(const InstrumentSetting& setting,
                                                         int64_t requested) {
    // The read stores the fresh value and fires the callback before the comparison, so the window
    // already shows what the instrument holds.
    co_await read(setting);
    co_return settingOutcome(setting, requested, values_.*setting.field);
}

QCoro::Task<> InstrumentSettings::readColours() {
    // The slots are read one at a time. An exception stops the loop, and the slots read before it
    // keep their new values.
    for (const ColourSlot& slot : kColourSlots) {
        // For example "getcolor readinga"; the word goes in as Latin-1 text.
        const QString command = QStringLiteral("getcolor ") + QLatin1String(slot.word);
        const uint32_t colour = co_await client_.readColour(command);
        store(slot.field, colour);
    }
}

QCoro::Task<> InstrumentSettings::writeColour(const ColourSlot& slot, uint32_t colour) {
    // The value is stored before the exchange, so it already holds the new colour even if the
    // exchange then throws.
    store(slot.field, colour);
    co_await client_.exchange(QStringLiteral("setcolor ") + QLatin1String(slot.word) +
                              QLatin1Char(' ') + QString::number(colour));
}

QCoro::Task<> InstrumentSettings::readWifiList() {
    QStringList networks = co_await client_.readList(QStringLiteral("listwifinet"));
    store(&S::wifiList, std::move(networks));
}

}  // namespace quavin
