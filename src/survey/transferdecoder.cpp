/*
 * Decodes the instrument's section records. A Decoder reads through a Cursor, which throws Stop
 * when it runs past the end or meets a wrong byte. decodeTransferRecords decodes section after
 * section while at least three bytes remain, passes each one to the sink, and catches Stop once to
 * fill the DecodeSummary. decodeStopLine explains a stop and decodes again with the latest year to
 * test for a clock that is behind. decodeSections keeps only the kept sections.
 */
#include "transferdecoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "localcalendar.h"

namespace quavin {
namespace {

// Tags that version-5 records carry around the section header and each shot.
constexpr std::array<uint8_t, 3> kSectionTag{68, 89, 101};
constexpr std::array<uint8_t, 3> kShotTag{57, 67, 77};
constexpr std::array<uint8_t, 3> kClosingTag{95, 25, 35};

constexpr int kTaggedVersion = 5;
// With the year stored as year - 2000, the earliest accepted year is 2016.
constexpr int kFirstYearByte = 16;

std::size_t shotRecordSize(int version) {
    switch (version) {
        // Record sizes include the type byte. Version 2 has the type, seven int16 fields and the
        // marker (16). Version 3 adds temperature and time (21). Version 4 adds four dimensions
        // (29). Version 5 adds a 3-byte tag on each side (35).
        case 2:
            return 16;
        case 3:
            return 21;
        case 4:
            return 29;
        default:
            return 35;
    }
}

// Ends a run: thrown by the cursor and the checks, caught once per run.
struct Stop {
    DecodeEnd end;
    // For Truncated this is the buffer length. Otherwise it is the index of the offending byte.
    std::size_t position;
};

class Cursor {
public:
    explicit Cursor(std::span<const uint8_t> buffer) : data_(buffer.data()), size_(buffer.size()) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }

    uint8_t take() {
        if (pos_ >= size_) [[unlikely]]
            throw Stop{DecodeEnd::Truncated, size_};
        return data_[pos_++];
    }
    // For callers that checked remaining() first.
    uint8_t takeUnchecked() { return data_[pos_++]; }

    void expectTag(const std::array<uint8_t, 3>& tag, DecodeEnd mismatch) {
        for (const uint8_t expected : tag) {
            // The position is taken before take(), so a mismatch reports the index of the wrong
            // byte itself.
            const std::size_t at = pos_;
            if (take() != expected) throw Stop{mismatch, at};
        }
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Signed 16-bit, high byte first.
template <typename Take>
int64_t int16From(Take&& take) {
    const int high = take();
    const int low = take();
    // Example: bytes 0xFF 0x38 make 0xFF38, which is -200.
    return static_cast<int16_t>(static_cast<uint16_t>(high << 8 | low));
}

// The instrument sends lengths in centimetres.
template <typename Take>
double metresFrom(Take&& take) {
    // Example: -200 becomes -2.00 m.
    return static_cast<double>(int16From(take)) / 100.0;
}

// The fields after the type byte, up to and including the marker.
template <typename Take>
void readShotBody(Shot& shot, int version, Take&& take) {
    shot.headingIn = int16From(take);
    shot.headingOut = int16From(take);
    shot.length = metresFrom(take);
    shot.depthIn = metresFrom(take);
    shot.depthOut = metresFrom(take);
    shot.pitchIn = int16From(take);
    shot.pitchOut = int16From(take);
    if (version >= 4) {
        shot.left = metresFrom(take);
        shot.right = metresFrom(take);
        shot.up = metresFrom(take);
        shot.down = metresFrom(take);
    }
    if (version >= 3) {
        shot.temperature = int16From(take);
        shot.hour = take();
        shot.minute = take();
        shot.second = take();
    }
    shot.marker = take();
}

// Sections of one download often share their minute; one remembered answer
// saves even the calendar arithmetic.
class SurveyDateCache {
public:
    LocalDateTime dateOf(int year, int month, int day, int hour, int minute) {
        const std::array<int, 5> key{year, month, day, hour, minute};
        // valid_ makes the first call compute. The seconds are always 0, so the minute is the
        // finest part of the key.
        if (!valid_ || key != key_) {
            value_ = calendar_.dateOf(year, month, day, hour, minute, 0);
            key_ = key;
            valid_ = true;
        }
        return value_;
    }

private:
    LocalCalendar calendar_;
    std::array<int, 5> key_{};
    LocalDateTime value_;
    bool valid_ = false;
};

// Counts the shot records that follow, by their type bytes alone, so the shot
// list is allocated once. Only a size hint: the real decode checks everything.
std::size_t shotsAhead(std::span<const uint8_t> buffer, std::size_t pos, int version) {
    const std::size_t record = shotRecordSize(version);
    // In version 5 the type byte follows the 3-byte shot tag.
    const std::size_t typeOffset = version == kTaggedVersion ? 3 : 0;
    std::size_t count = 0;
    // The count stops at the buffer's end, at 4096, at an end byte (not counted) or after an EOC
    // shot (counted).
    while (pos + record <= buffer.size() && count < 4096) {
        const uint8_t type = buffer[pos + typeOffset];
        if (type > 3) break;
        ++count;
        if (type == static_cast<uint8_t>(TypeShot::EOC)) break;
        pos += record;
    }
    return count;
}

class Decoder {
public:
    Decoder(std::span<const uint8_t> buffer, int currentYear)
        : buffer_(buffer), cursor_(buffer), lastYearByte_(currentYear - 2000) {}

    std::size_t position() const { return cursor_.position(); }

    // One section from the version scan to its EOC shot or end byte.
    Section decodeSection() {
        // Both scans skip bytes until one fits. If none fits, take() ends the run with Truncated.
        const int version = scanVersion();
        if (version == kTaggedVersion) cursor_.expectTag(kSectionTag, DecodeEnd::BadSectionTag);
        const int year = scanYear();
        const int month = cursor_.take();
        const int day = cursor_.take();
        const int hour = cursor_.take();
        const int minute = cursor_.take();
        std::string name = readName();
        const SurveyDirection direction = readDirection();

        std::vector<Shot> shots;
        // The hint is counted from just after the direction byte, where the first shot starts.
        shots.reserve(shotsAhead(buffer_, cursor_.position(), version));
        while (true) {
            if (version == kTaggedVersion) cursor_.expectTag(kShotTag, DecodeEnd::BadShotTag);
            const uint8_t type = cursor_.take();
            // The end byte is consumed, along with its version 5 tag, so the next section starts
            // right after it.
            if (type > 3) break;  // an end byte closes the section without a shot
            Shot shot;
            shot.typeShot = static_cast<TypeShot>(type);
            readBody(shot, version);
            // Only a real shot has a closing tag; an end byte does not.
            if (version == kTaggedVersion) cursor_.expectTag(kClosingTag, DecodeEnd::BadShotTag);
            shots.push_back(shot);
            // The EOC shot stays in the list and counts toward the two shots needed for a section
            // to be kept.
            if (shot.typeShot == TypeShot::EOC) break;
        }
        return Section{.direction = direction,
                       .shots = std::move(shots),
                       .name = std::move(name),
                       .dateSurvey = dates_.dateOf(2000 + year, month, day, hour, minute)};
    }

private:
    int scanVersion() {
        while (true) {
            const uint8_t b = cursor_.take();
            if (b >= 2 && b <= 5) return b;
        }
    }

    int scanYear() {
        while (true) {
            const int b = cursor_.take();
            if (b >= kFirstYearByte && b <= lastYearByte_) return b;
        }
    }

    // Each name byte stands alone as a one-byte UTF-8 sequence: 0..127 only.
    std::string readName() {
        std::string name(3, '\0');
        for (char& c : name) {
            const std::size_t at = cursor_.position();
            const uint8_t b = cursor_.take();
            // The name byte is refused at its own position, captured before the read.
            if (b >= 128) throw Stop{DecodeEnd::BadName, at};
            c = static_cast<char>(b);
        }
        return name;
    }

    SurveyDirection readDirection() {
        const std::size_t at = cursor_.position();
        const uint8_t b = cursor_.take();
        if (b > 1) throw Stop{DecodeEnd::BadDirection, at};
        return static_cast<SurveyDirection>(b);
    }

    void readBody(Shot& shot, int version) {
        // Whole record in the buffer: the common case, without a bounds test per byte.
        if (cursor_.remaining() >= shotRecordSize(version)) {
            readShotBody(shot, version, [this] { return cursor_.takeUnchecked(); });
        } else {
            readShotBody(shot, version, [this] { return cursor_.take(); });
        }
    }

    std::span<const uint8_t> buffer_;
    Cursor cursor_;
    int lastYearByte_;
    SurveyDateCache dates_;
};

}  // namespace

DecodeSummary decodeTransferRecords(std::span<const uint8_t> buffer, int currentYear,
                                    const SectionRecordSink& sink) {
    // Signed on purpose: a buffer of 0, 1 or 2 bytes holds no section at all.
    const auto bound = static_cast<std::ptrdiff_t>(buffer.size()) - 2;
    Decoder decoder(buffer, currentYear);
    DecodeSummary summary{DecodeEnd::Exhausted, 0, 0, 0};
    try {
        while (static_cast<std::ptrdiff_t>(decoder.position()) < bound) {
            // This is set before each section, so after a Stop it still points at the start of the
            // section that failed.
            summary.sectionStart = decoder.position();
            std::size_t begin = decoder.position();
            Section section = decoder.decodeSection();
            // The version scan skips what comes before the version byte.
            while (buffer[begin] < 2 || buffer[begin] > kTaggedVersion) ++begin;
            // A section needs at least two shots to be kept.
            const bool kept = section.shots.size() > 1;
            ++(kept ? summary.kept : summary.dropped);
            sink(std::move(section), kept, begin, decoder.position());
        }
        // This is reached only when too few bytes remain, and both fields then point where the
        // next section would have begun.
        summary.position = decoder.position();
        summary.sectionStart = summary.position;
    } catch (const Stop& stop) {
        summary.end = stop.end;
        // sectionStart keeps the start of the failed section.
        summary.position = stop.position;
    }
    return summary;
}

DecodeSummary decodeTransferBuffer(std::span<const uint8_t> buffer, int currentYear,
                                   const SectionSink& sink) {
    return decodeTransferRecords(buffer, currentYear,
                                 [&sink](Section&& section, bool kept, std::size_t, std::size_t) {
                                     sink(std::move(section), kept);
                                 });
}

namespace {

const char* stopReason(DecodeEnd end) {
    switch (end) {
        case DecodeEnd::Exhausted:
            return "the end of the download";
        case DecodeEnd::Truncated:
            return "the download ends inside a section";
        case DecodeEnd::BadSectionTag:
            return "a section tag was expected";
        case DecodeEnd::BadShotTag:
            return "a shot tag was expected";
        case DecodeEnd::BadDirection:
            return "a direction byte was not 0 or 1";
        case DecodeEnd::BadName:
            return "a section name byte was 128 or more";
    }
    // This is reached only for a value outside the enumerators.
    return "an unknown rule";
}

// The latest year a section's year byte can say.
constexpr int kLatestYear = 2099;

}  // namespace

std::string decodeStopLine(std::span<const uint8_t> buffer, int currentYear,
                           const DecodeSummary& summary) {
    if (summary.end == DecodeEnd::Exhausted) return {};
    // min keeps the subtraction from wrapping if the position lies beyond the buffer.
    const std::size_t left = buffer.size() - std::min(summary.position, buffer.size());
    std::string line = "The decoder stopped at byte " + std::to_string(summary.position) + " of " +
                       std::to_string(buffer.size()) + ": " + stopReason(summary.end) + "; " +
                       std::to_string(left) + " bytes left unread, " +
                       std::to_string(summary.kept) +
                       (summary.kept == 1 ? " section kept." : " sections kept.");
    // With 2099 the year byte may be anything from 16 to 99.
    if (currentYear < kLatestYear) {
        const DecodeSummary later =
            decodeTransferBuffer(buffer, kLatestYear, [](Section&&, bool) {});
        // The clock hint is given if the second run reached the end, or stopped later than the
        // first.
        if (later.end == DecodeEnd::Exhausted || later.position > summary.position) {
            line += " A section is probably dated after this computer's clock (" +
                    std::to_string(currentYear) +
                    "): set the clock right, or decode the saved DMP "
                    "with quavin decode --year YYYY.";
        }
    }
    return line;
}

std::vector<Section> decodeSections(std::span<const uint8_t> buffer, int currentYear) {
    std::vector<Section> sections;
    decodeTransferBuffer(buffer, currentYear, [&sections](Section&& section, bool kept) {
        // Dropped sections are discarded here.
        if (kept) sections.push_back(std::move(section));
    });
    return sections;
}

}  // namespace quavin
