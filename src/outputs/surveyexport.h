// What the exports for cave-survey software (Survex, Therion, Compass, CSV)
// share: one survey per section with a safe, unique name, stations numbered
// from 0 in shot order (shot k runs from station k to station k + 1), and the
// shot values in the units those programs read (metres, degrees).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "localdatetime.h"
#include "numbertext.h"
#include "sectionlist.h"
#include "surveyname.h"

namespace quavin {

// The lines saying what was corrected in section i of a corrected list, each
// a comment line (commentLine: any control character a blank, any byte that is
// not UTF-8 U+FFFD): what the survey formats write as comments. None for a
// list as downloaded.
std::vector<std::string> correctionComments(const SectionList& list, std::size_t i);

// Ends a line of a Therion file whose comment may end with the caver's text:
// Therion joins a line that ends with a backslash (blanks after it aside) to
// the next one, even in a comment, and so would swallow the next leg. Blanks
// at the end are dropped and a backslash there becomes U+29F5, which looks
// the same.
void endTherionLine(std::string& out);

// The caver's note of shot k as the end of its leg's comment: separator, then
// "note: " and the note as one comment line; nothing when the shot has none.
void appendCaverNote(std::string& out, const SectionNotes& notes, std::size_t k,
                     std::string_view separator);

// The comment lines of station k's note, "station k: " and a line of it each;
// none when the station has no note. A note of several lines gives several.
std::vector<std::string> stationNoteLines(const SectionNotes& notes, std::size_t k);

// The note of shot k on a comment line of its own ("shot 7 note: ..."), for a
// shot that is no leg and so has no leg line to carry it; "" when none.
std::string shotNoteLine(const SectionNotes& notes, std::size_t k);

// Per shot of section, the rowNotes of the shots that are legs, for a format
// that writes only legs: the notes of a shot that is no leg go to the leg
// before it (the one after when there is none before).
std::vector<std::string> legNotes(const Section& section, const SectionNotes& notes);

// Shot k's note and the notes of the stations its row stands for (its
// from-station, and its to-station when it is the last shot), as one line:
// "squeeze; station 3: B: low crawl" (the lines of a note of several lines
// joined by " / "). What the CSV and the workbook write in their notes column
// and Compass in a shot's comment; "" when there is none.
std::string rowNotes(const SectionNotes& notes, std::size_t k, std::size_t shots);

// The shots that are legs. An EOC shot of length 0 only closes its section and
// carries no measurement; every other shot, zero-length ones included, is a leg.
bool isLeg(const Shot& shot);

// The depth of station 0 in metres (the first shot's depth in; 0.0 without shots).
// Each survey fixes its station 0 in plan at the origin and at this depth below
// the surface: the instrument cannot tell where sections lie relative to each
// other, and the survey processors refuse surveys not tied to a fixed point.
double firstStationDepth(const Section& section);

// The compass bearing of a leg in degrees, 0 (inclusive) to 360: headingOut / 10,
// the heading the sketch draws with, brought into one turn.
double compassDegrees(const Shot& shot);

// True when the shot carries passage dimensions. Shots of older record versions,
// and shots taken without them, hold four zeros, which means "not measured".
bool hasPassage(const Shot& shot);

// The local time of a shot: the section's date with the shot's hour, minute and
// second as the instrument's clock showed them (even in the hour a daylight-
// saving switch skips); only values beyond their range are carried over by the
// local calendar. Every export that shows a shot's time uses this one.
LocalDateTime shotTime(const Section& section, const Shot& shot);

// True when a shot carries a temperature or a time (older record versions send
// neither and leave zeros).
bool hasTemperatureOrTime(const Shot& shot);

// fixedDecimal and appendFixed: numbertext.h.

// A whole number in decimal.
void appendInteger(std::string& out, int64_t value);

// "yyyy<sep>MM<sep>dd" of a date.
std::string dateText(const LocalDateTime& date, char separator);
void appendDate(std::string& out, const LocalDateTime& date, char separator);

// "HH:mm:ss" of a time.
std::string timeOfDayText(const LocalDateTime& time);
void appendTimeOfDay(std::string& out, const LocalDateTime& time);

// Leg k as Survex and Therion read a diving leg, "FROM TO LENGTH COMPASS
// FROMDEPTH TODEPTH": stations k and k + 1, metres to 0.01, degrees to 0.1.
void appendDivingLeg(std::string& out, std::size_t k, const Shot& shot);

// What a shot carries beyond its leg, for the comment the survey formats give
// it: the shot type, then "15.0 degC" and "HH:mm:ss" when it has a temperature
// or a time, then "marker N" when it has a marker, joined by separator.
void appendShotNote(std::string& out, const Section& section, const Shot& shot,
                    std::string_view separator);

// The passage dimensions left, right, up, down in metres, each after a blank,
// or " - - - -" when the shot has none.
void appendPassageFields(std::string& out, const Shot& shot);

// Where an export's text goes: handed on a block at a time, so that a file of
// any size is written through a buffer of about kBlockSize. Without a sink it
// keeps the whole text. Writers append to text() and call endSection() after
// each section; finish() hands on the rest.
class TextBlocks {
public:
    using Sink = std::function<void(std::string_view)>;
    static constexpr std::size_t kBlockSize = 1 << 20;

    TextBlocks() = default;
    explicit TextBlocks(Sink sink);

    std::string& text() { return text_; }
    void endSection() {
        if (sink_ && text_.size() >= kBlockSize) handOn();
    }
    void finish() {
        if (sink_ && !text_.empty()) handOn();
    }

private:
    void handOn();
    Sink sink_;
    std::string text_;
};

// Room for the text of a whole list, at about bytesPerShot per shot plus
// bytesPerSection per section, so that the text is not copied as it grows.
void reserveForShots(std::string& out, const SectionList& list, std::size_t bytesPerShot,
                     std::size_t bytesPerSection);

}  // namespace quavin
