/*
 * Gives the survey exports their shared pieces: which shots are legs, their bearing, passage and
 * time, the notes of a SectionNotes turned into comment text, and writers of numbers, dates and
 * times that append to a caller's string. TextBlocks holds the text being built and, given a sink,
 * hands it on when a section ends past kBlockSize. reserveForShots sizes that string for the whole
 * list beforehand.
 */
#include "surveyexport.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "asciitext.h"
#include "textcheck.h"

namespace quavin {
namespace {

// Shot times are single bytes; anything wilder is kept in a range the calendar can carry.
int calendarField(int64_t value) {
    // An hour of 300 stays 300 here for the calendar to carry into later days; only values past a
    // million are cut, so the cast to int cannot overflow.
    return static_cast<int>(std::clamp<int64_t>(value, -1'000'000, 1'000'000));
}

// Times and dates are written for every shot: no printf on this path.
void appendTwoDigits(std::string& out, int value) {
    if (value >= 0 && value < 100) {
        out += static_cast<char>('0' + value / 10);
        out += static_cast<char>('0' + value % 10);
        return;
    }
    // Negative or three-digit values go through snprintf: -5 gives "-5", 123 gives "123"; 16 bytes
    // hold any int.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    out += buffer;
}

}  // namespace

std::vector<std::string> correctionComments(const SectionList& list, std::size_t i) {
    // An index past the end of corrections gives no lines.
    if (i >= list.corrections.size()) return {};
    std::vector<std::string> lines;
    lines.reserve(list.corrections[i].size());
    for (const std::string& line : list.corrections[i]) lines.push_back(commentLine(line));
    return lines;
}

void endTherionLine(std::string& out) {
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    std::size_t backslashes = 0;
    while (backslashes < out.size() && out[out.size() - 1 - backslashes] == '\\') ++backslashes;
    out.resize(out.size() - backslashes);
    for (std::size_t i = 0; i < backslashes; ++i) out += "\u29F5";
    out += '\n';
}

void appendCaverNote(std::string& out, const SectionNotes& notes, std::size_t k,
                     std::string_view separator) {
    const std::string& note = notes.shot(k);
    if (note.empty()) return;
    out += separator;
    out += "note: ";
    out += commentLine(note);
}

std::vector<std::string> stationNoteLines(const SectionNotes& notes, std::size_t k) {
    if (notes.station(k).empty()) return {};  // the common case, on every station
    std::vector<std::string> lines = commentLines(notes.station(k));
    for (std::string& line : lines) line = "station " + std::to_string(k) + ": " + line;
    return lines;
}

std::string shotNoteLine(const SectionNotes& notes, std::size_t k) {
    const std::string& note = notes.shot(k);
    return note.empty() ? std::string()
                        : "shot " + std::to_string(k) + " note: " + commentLine(note);
}

std::vector<std::string> legNotes(const Section& section, const SectionNotes& notes) {
    const std::size_t shots = section.shots.size();
    std::vector<std::string> perLeg(shots);
    if (notes.empty()) return perLeg;
    // Shots before the first leg have no leg to join yet, so their notes wait in waiting until one
    // comes.
    std::optional<std::size_t> lastLeg;
    std::string waiting;  // of shots before the first leg
    for (std::size_t k = 0; k < shots; ++k) {
        std::string text = rowNotes(notes, k, shots);
        if (isLeg(section.shots[k])) {
            lastLeg = k;
            if (!waiting.empty()) text = waiting + (text.empty() ? "" : "; ") + text;
            waiting.clear();
        }
        if (text.empty()) continue;
        // Example: non-leg shot 0 with note A, leg 1 with B, non-leg 2 with C. A waits, leg 1 gets
        // "A; B", and C is appended, giving "A; B; C" at index 1 and "" everywhere else.
        std::string& target = lastLeg ? perLeg[*lastLeg] : waiting;
        // A leg's own slot is still empty when it is reached, so its text is moved in rather than
        // appended.
        if (&target == &perLeg[k]) {
            target = std::move(text);
        } else {
            target += (target.empty() ? "" : "; ") + text;
        }
    }
    return perLeg;
}

std::string rowNotes(const SectionNotes& notes, std::size_t k, std::size_t shots) {
    if (notes.empty()) return {};  // the common case, on every row
    std::string text = commentLine(notes.shot(k));
    const auto add = [&](std::size_t station) {
        const std::vector<std::string> lines = commentLines(notes.station(station));
        if (lines.empty()) return;
        if (!text.empty()) text += "; ";
        text += "station " + std::to_string(station) + ": ";
        for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? " / " : "") + lines[i];
    };
    add(k);
    // Only the last shot's row also stands for the final station k + 1, which no later row would
    // carry.
    if (k + 1 == shots) add(k + 1);
    return text;
}

bool isLeg(const Shot& shot) {
    return !isEndMark(shot);
}

double firstStationDepth(const Section& section) {
    return section.shots.empty() ? 0.0 : section.shots.front().depthIn;
}

double compassDegrees(const Shot& shot) {
    // % keeps the sign in C++: a heading of -15 tenths gives -15, then 3585, that is 358.5
    // degrees; 3600 gives 0.
    int64_t tenths = shot.headingOut % 3600;
    if (tenths < 0) tenths += 3600;
    return static_cast<double>(tenths) / 10.0;
}

bool hasPassage(const Shot& shot) {
    return shot.left != 0.0 || shot.right != 0.0 || shot.up != 0.0 || shot.down != 0.0;
}

LocalDateTime shotTime(const Section& section, const Shot& shot) {
    const LocalDateTime& date = section.dateSurvey;
    // Within range the fields are copied straight onto the date, not through fromCalendar, which
    // is what keeps a clock time a daylight-saving switch skips.
    if (shot.hour >= 0 && shot.hour < 24 && shot.minute >= 0 && shot.minute < 60 &&
        shot.second >= 0 && shot.second < 60) {
        LocalDateTime time = date;
        time.hour = static_cast<int>(shot.hour);
        time.minute = static_cast<int>(shot.minute);
        time.second = static_cast<int>(shot.second);
        // The shot gives whole seconds only, so any fraction carried by the section's date is
        // cleared.
        time.millisecond = 0;
        time.microsecond = 0;
        return time;
    }
    return LocalDateTime::fromCalendar(date.year, date.month, date.day, calendarField(shot.hour),
                                       calendarField(shot.minute), calendarField(shot.second));
}

bool hasTemperatureOrTime(const Shot& shot) {
    return shot.temperature != 0 || shot.hour != 0 || shot.minute != 0 || shot.second != 0;
}

void appendInteger(std::string& out, int64_t value) {
    char buffer[24];
    // 24 bytes hold any int64_t, whose text is at most 20 characters with the sign, so ec is not
    // checked.
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

void appendDate(std::string& out, const LocalDateTime& date, char separator) {
    // Other years are zero-padded to four places: 987 gives "0987", -5 gives "-005".
    if (date.year >= 1000 && date.year <= 9999) {
        appendInteger(out, date.year);
    } else {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%04d", date.year);
        out += buffer;
    }
    out += separator;
    appendTwoDigits(out, date.month);
    out += separator;
    appendTwoDigits(out, date.day);
}

std::string dateText(const LocalDateTime& date, char separator) {
    std::string text;
    appendDate(text, date, separator);
    return text;
}

void appendTimeOfDay(std::string& out, const LocalDateTime& time) {
    appendTwoDigits(out, time.hour);
    out += ':';
    appendTwoDigits(out, time.minute);
    out += ':';
    appendTwoDigits(out, time.second);
}

std::string timeOfDayText(const LocalDateTime& time) {
    std::string text;
    appendTimeOfDay(text, time);
    return text;
}

void appendDivingLeg(std::string& out, std::size_t k, const Shot& shot) {
    appendInteger(out, static_cast<int64_t>(k));
    out += ' ';
    appendInteger(out, static_cast<int64_t>(k + 1));
    out += ' ';
    appendFixed(out, shot.length, 2);
    out += ' ';
    appendFixed(out, compassDegrees(shot), 1);
    out += ' ';
    appendFixed(out, shot.depthIn, 2);
    out += ' ';
    appendFixed(out, shot.depthOut, 2);
}

void appendShotNote(std::string& out, const Section& section, const Shot& shot,
                    std::string_view separator) {
    out += name(shot.typeShot);
    // The temperature is held in tenths: 153 gives "15.3 degC". Both temperature and time are
    // written when either one is nonzero.
    if (hasTemperatureOrTime(shot)) {
        out += separator;
        appendFixed(out, static_cast<double>(shot.temperature) / 10.0, 1);
        out += " degC";
        out += separator;
        appendTimeOfDay(out, shotTime(section, shot));
    }
    if (shot.marker != 0) {
        out += separator;
        out += "marker ";
        appendInteger(out, shot.marker);
    }
}

void appendPassageFields(std::string& out, const Shot& shot) {
    if (!hasPassage(shot)) {
        out += " - - - -";  // not measured
        return;
    }
    for (const double d : {shot.left, shot.right, shot.up, shot.down}) {
        out += ' ';
        appendFixed(out, d, 2);
    }
}

TextBlocks::TextBlocks(Sink sink) : sink_(std::move(sink)) {
    // endSection looks at the size only once a whole section is in, so the text can pass
    // kBlockSize by a section's worth before it is handed on; the extra quarter block leaves room
    // for that.
    text_.reserve(kBlockSize + kBlockSize / 4);
}

void TextBlocks::handOn() {
    // The sink sees the block before it is cleared, and the same string then fills again with the
    // next sections.
    sink_(text_);
    text_.clear();
}

void reserveForShots(std::string& out, const SectionList& list, std::size_t bytesPerShot,
                     std::size_t bytesPerSection) {
    std::size_t shots = 0;
    for (const Section& section : list.sections) shots += section.shots.size();
    // Example: two sections of 50 shots at 110 bytes per shot and 300 per section add 100 × 110 +
    // 2 × 300 = 11600 bytes to what out already holds.
    out.reserve(out.size() + shots * bytesPerShot + list.sections.size() * bytesPerSection);
}

}  // namespace quavin
