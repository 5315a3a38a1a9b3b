// The instrument's firmware, simulated: it takes the bytes the host writes and
// gives back the bytes the instrument answers, each answer ending in "QV2Over".
// Not thread-safe; transports (in-process port, pseudo-terminal) serialise access.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quavin {

using Bytes = std::vector<uint8_t>;

// How one answer is spoiled. An empty AnswerFault changes nothing.
struct AnswerFault {
    std::optional<std::string> body;  // replaces the answer's text (e.g. "ERR\r\n")
    bool silent = false;              // nothing at all is sent, not even the marker
    bool withoutMarker = false;       // the answer comes without "QV2Over"
    std::string afterMarker;          // bytes sent right after the marker
    bool notUtf8 = false;             // the answer begins with bytes that are not UTF-8

    // One-line makers, e.g. faults().byCommand["eepromread 37"] = AnswerFault::text("ERR\r\n").
    static AnswerFault text(std::string body) { return make(&AnswerFault::body, std::move(body)); }
    static AnswerFault silence() { return make(&AnswerFault::silent, true); }
    static AnswerFault noMarker() { return make(&AnswerFault::withoutMarker, true); }
    static AnswerFault trailing(std::string bytes) {
        return make(&AnswerFault::afterMarker, std::move(bytes));
    }
    static AnswerFault badUtf8() { return make(&AnswerFault::notUtf8, true); }

private:
    template <typename Field, typename Value>
    static AnswerFault make(Field AnswerFault::*field, Value value) {
        AnswerFault fault;
        fault.*field = std::move(value);
        return fault;
    }
};

// What a refused setting write does. The stored value never changes.
enum class WriteRefusal { AnswersOk, AnswersError };

// Fault knobs of the firmware. Keys of byCommand are a whole command line
// ("eepromread 37") or a command word ("getcolor"); the whole line wins.
// Keys of refusedWrites name the setting: the write command without its value
// ("eepromwrite 37", "setclickthreshold", "setcolor readinga").
struct FirmwareFaults {
    AnswerFault everyAnswer;
    std::map<std::string, AnswerFault> byCommand;
    std::map<std::string, WriteRefusal> refusedWrites;
};

// The cable is pulled once `afterBytes` bytes of the answer to a command that
// `command` names (see commandMatches; empty: any command) have reached the host.
struct CablePull {
    std::string command;
    std::size_t afterBytes = 0;
};

// True when `key` names `line`: the whole line, or its first word.
bool commandMatches(std::string_view key, std::string_view line);

// The five colour slots of a survey's steps, as the commands name them.
inline constexpr std::array<std::string_view, 5> kColorSlots = {"readinga", "readingb", "standby",
                                                                "ready", "stabilize"};

class FirmwareEmulator {
public:
    static constexpr std::size_t kEepromSize = 256;
    static constexpr std::size_t kClockBytes = 5;

    FirmwareEmulator();

    // Feeds bytes written by the host; returns what the instrument sends back
    // for every command that these bytes completed (often nothing).
    Bytes receive(std::span<const uint8_t> bytes);
    // A new connection: a half-received command line is forgotten.
    void resetInput();

    FirmwareFaults& faults() { return faults_; }

    // Every command line received, without its line feed, in order.
    const std::vector<std::string>& commandLog() const { return commandLog_; }
    // The five raw bytes that followed the last "syncdatetime".
    const std::optional<std::array<uint8_t, kClockBytes>>& lastClock() const { return lastClock_; }

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    long timeOn() const { return timeOn_; }
    void setTimeOn(long minutes) { timeOn_ = minutes; }
    long timeSurvey() const { return timeSurvey_; }
    void setTimeSurvey(long minutes) { timeSurvey_ = minutes; }

    uint8_t eeprom(std::size_t cell) const { return eeprom_.at(cell); }
    void setEeprom(std::size_t cell, uint8_t value) { eeprom_.at(cell) = value; }
    long clickThreshold() const { return clickThreshold_; }
    long bmClickFactor() const { return bmClickFactor_; }
    long stabilizationFactor() const { return stabilizationFactor_; }

    // RGB value (0 to 0xFFFFFF) of a slot; nothing for an unknown slot word.
    std::optional<uint32_t> color(std::string_view slot) const;
    void restoreDefaultColors();

    // Known networks in the order they were added, name -> password.
    const std::vector<std::pair<std::string, std::string>>& wifiNetworks() const { return wifi_; }
    void addWifi(std::string name, std::string password);

    // The bytes "getdata" returns and the bytes "readfile" returns.
    const Bytes& surveyMemory() const { return surveyMemory_; }
    void setSurveyMemory(Bytes bytes) { surveyMemory_ = std::move(bytes); }
    void setFile(Bytes bytes) { file_ = std::move(bytes); }

private:
    void answerLine(const std::string& line, Bytes& out);
    const Bytes* storedAnswer(const std::string& line) const;
    Bytes execute(const std::string& line);
    std::string executeWrite(const std::vector<std::string>& words);
    std::string listCommands() const;
    std::string listWifi() const;
    const AnswerFault* faultFor(const std::string& line) const;

    std::string name_ = "Quavin-01";
    long timeOn_ = 5321;
    long timeSurvey_ = 1234;
    std::array<uint8_t, kEepromSize> eeprom_{};
    long clickThreshold_ = 40;
    long bmClickFactor_ = 100;
    long stabilizationFactor_ = 10;
    std::array<uint32_t, kColorSlots.size()> colors_{};
    std::vector<std::pair<std::string, std::string>> wifi_;
    Bytes surveyMemory_;
    Bytes file_;

    FirmwareFaults faults_;
    std::vector<std::string> commandLog_;
    std::string pendingLine_;
    std::size_t clockBytesExpected_ = 0;
    std::array<uint8_t, kClockBytes> clockInProgress_{};
    std::optional<std::array<uint8_t, kClockBytes>> lastClock_;
};

}  // namespace quavin
