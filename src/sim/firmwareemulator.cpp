/*
 * Simulates the instrument's command interpreter. receive gathers host bytes into lines, switching
 * to raw capture for the clock bytes after "syncdatetime", and hands each finished line to
 * answerLine. answerLine logs the line and takes its answer from the stored survey memory or file,
 * or from execute, which answers reads and routes setting writes to executeWrite. A configured
 * fault may then reshape the bytes around the "QV2Over" marker. The partial line and the count of
 * clock bytes still expected persist between receive calls, so one command may arrive over several
 * writes.
 */
#include "firmwareemulator.h"

#include <algorithm>
#include <charconv>

namespace quavin {

namespace {

constexpr std::string_view kMarker = "QV2Over";
constexpr std::string_view kOk = "OK\r\n";
// A command line longer than this cannot be a command; the firmware's line
// buffer keeps the start and drops the rest.
constexpr std::size_t kMaxLine = 1024;

// One default per entry of kColorSlots, in the same order; the constructor and
// "defaultcolorscheme" both copy them into colors_.
constexpr std::array<uint32_t, kColorSlots.size()> kDefaultColors = {0x2196F3, 0x4CAF50, 0xFFFFFF,
                                                                     0x00FF00, 0xFFC107};

// Cells the firmware reads at start: compass axis signs (1 or 255 for -1),
// time and date formats, calibration mode, double tap, switch-on safety.
constexpr std::array<std::pair<std::size_t, uint8_t>, 8> kDefaultCells = {
    {{32, 1}, {33, 1}, {34, 1}, {35, 0}, {36, 0}, {37, 0}, {56, 0}, {57, 1}}};

// Only the blank character separates words, and runs of blanks give no empty words: "  getcolor
// ready " yields "getcolor" and "ready".
std::vector<std::string> splitWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

// A plain decimal number no greater than `max`; nothing for anything else.
std::optional<uint64_t> parseNumber(std::string_view text, uint64_t max) {
    // from_chars for an unsigned type takes no sign, so "-1" fails, as do trailing text ("12a"),
    // overflow and empty text; "256" with max 255 is refused too.
    uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end || value > max) return std::nullopt;
    return value;
}

// The line after its first `count` words and the blanks that follow them.
std::string restAfterWords(std::string_view line, std::size_t count) {
    // Each pass skips blanks then one word; the rest keeps its inner and trailing blanks:
    // "addwifinet home my pass" with count 2 gives "my pass".
    std::size_t i = 0;
    for (std::size_t word = 0; word < count; ++word) {
        while (i < line.size() && line[i] == ' ') ++i;
        while (i < line.size() && line[i] != ' ') ++i;
    }
    while (i < line.size() && line[i] == ' ') ++i;
    return std::string(line.substr(i));
}

std::string decimalLine(uint64_t value) {
    return std::to_string(value) + "\r\n";
}

std::string invalid(const std::string& line) {
    return "Invalid argument: " + line + "\r\n";
}

std::string commandWord(std::string_view line) {
    const auto blank = line.find(' ');
    return std::string(line.substr(0, blank));
}

// The setting a write command changes: the line without its last word.
std::string settingOf(std::string_view line) {
    // Applied to the rebuilt line, so "eepromwrite 37 5" gives "eepromwrite 37" and "setcolor
    // ready 255" gives "setcolor ready", the forms refusedWrites is keyed by.
    const auto blank = line.rfind(' ');
    return std::string(blank == std::string_view::npos ? line : line.substr(0, blank));
}

// The position in kColorSlots is also the index into colors_.
std::optional<std::size_t> slotIndex(std::string_view slot) {
    const auto it = std::find(kColorSlots.begin(), kColorSlots.end(), slot);
    if (it == kColorSlots.end()) return std::nullopt;
    return static_cast<std::size_t>(it - kColorSlots.begin());
}

void append(Bytes& to, std::string_view text) {
    to.insert(to.end(), text.begin(), text.end());
}

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace

bool commandMatches(std::string_view key, std::string_view line) {
    return key == line || key == commandWord(line);
}

FirmwareEmulator::FirmwareEmulator() {
    // eeprom_ starts all zero; only the listed cells get other start values.
    for (const auto& [cell, value] : kDefaultCells) eeprom_[cell] = value;
    restoreDefaultColors();
}

void FirmwareEmulator::resetInput() {
    pendingLine_.clear();
    // A half-received clock is dropped as well, leaving lastClock_ as it was.
    clockBytesExpected_ = 0;
}

std::optional<uint32_t> FirmwareEmulator::color(std::string_view slot) const {
    const auto index = slotIndex(slot);
    if (!index) return std::nullopt;
    return colors_[*index];
}

void FirmwareEmulator::restoreDefaultColors() {
    colors_ = kDefaultColors;
}

void FirmwareEmulator::addWifi(std::string name, std::string password) {
    const auto known = std::find_if(wifi_.begin(), wifi_.end(),
                                    [&](const auto& network) { return network.first == name; });
    // A known name keeps its place in the list and only takes the new password; a new name goes to
    // the end.
    if (known != wifi_.end()) {
        known->second = std::move(password);
    } else {
        wifi_.emplace_back(std::move(name), std::move(password));
    }
}

Bytes FirmwareEmulator::receive(std::span<const uint8_t> bytes) {
    Bytes out;
    for (const uint8_t byte : bytes) {
        // The clock follows "syncdatetime" as raw bytes: a month 10 is a line
        // feed and must not end anything.
        if (clockBytesExpected_ > 0) {
            // With five clock bytes, the first goes to index 0 and the fifth to index 4.
            clockInProgress_[kClockBytes - clockBytesExpected_] = byte;
            // lastClock_ changes only once all five bytes have come, possibly across several
            // receive calls.
            if (--clockBytesExpected_ == 0) lastClock_ = clockInProgress_;
            continue;
        }
        if (byte != '\n') {
            // Bytes past kMaxLine are dropped, but the line feed still ends the line and the
            // command is answered.
            if (pendingLine_.size() < kMaxLine) pendingLine_.push_back(static_cast<char>(byte));
            continue;
        }
        // pendingLine_ is cleared after the move because a moved-from string need not be empty.
        std::string line = std::move(pendingLine_);
        pendingLine_.clear();
        // "getname\r\n" and "getname\n" both give the line "getname".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        answerLine(line, out);
    }
    return out;
}

const AnswerFault* FirmwareEmulator::faultFor(const std::string& line) const {
    // The exact line is tried before its first word, and everyAnswer is the fallback, so the
    // result is never null.
    if (const auto whole = faults_.byCommand.find(line); whole != faults_.byCommand.end()) {
        return &whole->second;
    }
    if (const auto word = faults_.byCommand.find(commandWord(line));
        word != faults_.byCommand.end()) {
        return &word->second;
    }
    return &faults_.everyAnswer;
}

// "getdata" and "readfile" answer stored bytes, up to 16 MiB: they are copied
// once, straight into the answer.
const Bytes* FirmwareEmulator::storedAnswer(const std::string& line) const {
    const std::string word = commandWord(line);
    if (word == "getdata") return &surveyMemory_;
    if (word == "readfile") return &file_;
    return nullptr;
}

void FirmwareEmulator::answerLine(const std::string& line, Bytes& out) {
    // Every line is logged, empty ones and "syncdatetime" included; FakeDevice compares the log's
    // size before and after a write to find the commands it completed.
    commandLog_.push_back(line);
    if (commandWord(line) == "syncdatetime") {
        // The host collects no answer here, so the instrument sends none.
        clockBytesExpected_ = kClockBytes;
        return;
    }
    const Bytes* stored = storedAnswer(line);
    // execute runs, so a write takes effect, even when the fault below silences or replaces its
    // answer.
    const Bytes text = stored != nullptr ? Bytes() : execute(line);
    const AnswerFault& fault = *faultFor(line);
    if (fault.silent) return;

    const Bytes& body = stored != nullptr ? *stored : text;
    out.reserve(out.size() + body.size() + kMarker.size() + fault.afterMarker.size() + 3);
    if (fault.notUtf8) out.insert(out.end(), {0xC3, 0x28, 0xFF});
    // A replacement body stands in for the stored or executed answer and is still followed by the
    // marker unless withoutMarker is set.
    if (fault.body) {
        append(out, *fault.body);
    } else {
        out.insert(out.end(), body.begin(), body.end());
    }
    if (!fault.withoutMarker) append(out, kMarker);
    // afterMarker is appended even when the marker is left out.
    append(out, fault.afterMarker);
}

Bytes FirmwareEmulator::execute(const std::string& line) {
    const std::vector<std::string> words = splitWords(line);
    const std::string word = words.empty() ? std::string() : words.front();
    // The getters below answer only with no arguments, so "getname x" ends as an unknown command.
    const std::size_t args = words.empty() ? 0 : words.size() - 1;

    if (word == "getname" && args == 0) return bytesOf(name_ + "\r\n");
    if (word == "gettimeon" && args == 0) return bytesOf(decimalLine(timeOn_));
    if (word == "gettimesurvey" && args == 0) return bytesOf(decimalLine(timeSurvey_));
    if (word == "getclickthreshold" && args == 0) return bytesOf(decimalLine(clickThreshold_));
    if (word == "getBMclickfactor" && args == 0) return bytesOf(decimalLine(bmClickFactor_));
    if (word == "getstabilizationfactor" && args == 0) {
        return bytesOf(decimalLine(stabilizationFactor_));
    }
    if (word == "listcommands") return bytesOf(listCommands());
    if (word == "listwifinet") return bytesOf(listWifi());
    if (word == "eepromread") {
        // Cells 0 to 255 are accepted; a missing, extra or out-of-range argument answers "Invalid
        // argument" with the line.
        const auto cell = args == 1 ? parseNumber(words[1], kEepromSize - 1) : std::nullopt;
        return bytesOf(cell ? decimalLine(eeprom_[*cell]) : invalid(line));
    }
    if (word == "getcolor") {
        const auto rgb = args == 1 ? color(words[1]) : std::nullopt;
        return bytesOf(rgb ? decimalLine(*rgb) : invalid(line));
    }
    if (word == "defaultcolorscheme") {
        restoreDefaultColors();
        return bytesOf(kOk);
    }
    if (word == "addwifinet") {
        // The password is everything after the name, blanks included.
        if (args < 2) return bytesOf(invalid(line));
        // The name is one word: "addwifinet home my pass" stores "home" with password "my pass".
        addWifi(words[1], restAfterWords(line, 2));
        return bytesOf(kOk);
    }
    if (word == "removewifinet") {
        if (args == 0) return bytesOf(invalid(line));
        // Unlike addwifinet, the name here is the whole rest of the line.
        const std::string name = restAfterWords(line, 1);
        const auto known = std::find_if(wifi_.begin(), wifi_.end(),
                                        [&](const auto& network) { return network.first == name; });
        if (known == wifi_.end()) return bytesOf("Unknown network: " + name + "\r\n");
        wifi_.erase(known);
        return bytesOf(kOk);
    }
    if (word == "eepromwrite" || word == "setclickthreshold" || word == "setBMclickfactor" ||
        word == "setstabilizationfactor" || word == "setcolor") {
        return bytesOf(executeWrite(words));
    }
    return bytesOf("Unknown command: " + line + "\r\n");
}

std::string FirmwareEmulator::executeWrite(const std::vector<std::string>& words) {
    const std::string& word = words.front();
    const std::size_t args = words.size() - 1;
    // Rebuilt with single blanks, so the echo in an invalid answer and the refusedWrites key do
    // not depend on the host's spacing.
    std::string line = words.front();
    for (std::size_t i = 1; i < words.size(); ++i) line += " " + words[i];

    long* factor = word == "setclickthreshold"        ? &clickThreshold_
                   : word == "setBMclickfactor"       ? &bmClickFactor_
                   : word == "setstabilizationfactor" ? &stabilizationFactor_
                                                      : nullptr;
    std::optional<std::size_t> cell;
    std::optional<std::size_t> slot;
    std::optional<uint64_t> value;
    // Factors take 0 to 0xFFFF, cells 0 to 255 with values 0 to 255, colours 0 to 0xFFFFFFFF; a
    // wrong argument count leaves value empty.
    if (factor != nullptr && args == 1) {
        value = parseNumber(words[1], 0xFFFF);
    } else if (word == "eepromwrite" && args == 2) {
        cell = parseNumber(words[1], kEepromSize - 1);
        value = parseNumber(words[2], 0xFF);
    } else if (word == "setcolor" && args == 2) {
        slot = slotIndex(words[1]);
        value = parseNumber(words[2], 0xFFFFFFFF);
    }
    // Value and target must both parse: "setcolor purple 5" has no slot and "eepromwrite 300 5" no
    // cell, so both answer "Invalid argument".
    const bool valid = value && (factor != nullptr || cell || slot);
    if (!valid) return invalid(line);

    // Checked only after validation, so a malformed write answers "Invalid argument" even when its
    // setting is refused.
    if (const auto refusal = faults_.refusedWrites.find(settingOf(line));
        refusal != faults_.refusedWrites.end()) {
        return refusal->second == WriteRefusal::AnswersOk ? std::string(kOk)
                                                          : "ERR write refused: " + line + "\r\n";
    }
    if (factor != nullptr) *factor = static_cast<long>(*value);
    if (cell) eeprom_[*cell] = static_cast<uint8_t>(*value);
    // The instrument's LEDs have no alpha: only the RGB part of the ARGB value is kept.
    if (slot) colors_[*slot] = static_cast<uint32_t>(*value) & 0xFFFFFF;
    return std::string(kOk);
}

std::string FirmwareEmulator::listCommands() const {
    static constexpr std::array<std::string_view, 22> kHelp = {
        "getname",
        "gettimeon",
        "gettimesurvey",
        "eepromread <cell>",
        "eepromwrite <cell> <value>",
        "getclickthreshold",
        "setclickthreshold <value>",
        "getBMclickfactor",
        "setBMclickfactor <value>",
        "getstabilizationfactor",
        "setstabilizationfactor <value>",
        "getcolor <slot>",
        "setcolor <slot> <argb>",
        "defaultcolorscheme",
        "listwifinet",
        "addwifinet <name> <password>",
        "removewifinet <name>",
        "syncdatetime",
        "getdata",
        "readfile",
        "listcommands",
        "slots: readinga readingb standby ready stabilize",
    };
    std::string text;
    for (const auto entry : kHelp) {
        text += entry;
        text += "\r\n";
    }
    return text;
}

std::string FirmwareEmulator::listWifi() const {
    std::string text;
    // Names only, in the order added; with no networks the answer is empty and only the marker
    // follows.
    for (const auto& network : wifi_) text += network.first + "\r\n";
    return text;
}

}  // namespace quavin
