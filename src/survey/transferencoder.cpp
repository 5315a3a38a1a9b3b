/*
 * Writes sections as instrument records of one version. RecordWriter appends each section to the
 * shared output vector: the version byte, the header, then each shot. It adds an end byte only
 * when needed, and tags the parts in version 5. The field order mirrors the decoder's, so decoding
 * the output gives back the sections as rounded and clamped.
 */
#include "transferencoder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quavin {
namespace {

// Any type byte above 3 ends a section; the instrument uses 255.
constexpr uint8_t kEndByte = 255;

class RecordWriter {
public:
    RecordWriter(std::vector<uint8_t>& out, int version) : out_(out), version_(version) {}

    void section(const Section& section) {
        byte(version_);
        if (tagged()) tag({68, 89, 101});
        const LocalDateTime& d = section.dateSurvey;
        byte(d.year - 2000);
        byte(d.month);
        byte(d.day);
        byte(d.hour);
        byte(d.minute);
        // Missing name bytes are padded with blanks up to three.
        for (std::size_t i = 0; i < 3; ++i) byte(i < section.name.size() ? section.name[i] : ' ');
        byte(static_cast<int>(section.direction));
        for (const Shot& s : section.shots) shot(s);
        // An EOC shot already ends a section for the decoder. Only an empty section or one ending
        // in another shot type needs the end byte.
        if (section.shots.empty() || section.shots.back().typeShot != TypeShot::EOC) {
            if (tagged()) tag({57, 67, 77});
            byte(kEndByte);
        }
    }

private:
    bool tagged() const { return version_ == 5; }

    void shot(const Shot& s) {
        if (tagged()) tag({57, 67, 77});
        byte(static_cast<int>(s.typeShot));
        int16(s.headingIn);
        int16(s.headingOut);
        metres(s.length);
        metres(s.depthIn);
        metres(s.depthOut);
        int16(s.pitchIn);
        int16(s.pitchOut);
        if (version_ >= 4) {
            metres(s.left);
            metres(s.right);
            metres(s.up);
            metres(s.down);
        }
        if (version_ >= 3) {
            int16(s.temperature);
            byte(s.hour);
            byte(s.minute);
            byte(s.second);
        }
        byte(s.marker);
        if (tagged()) tag({95, 25, 35});
    }

    // Only the low 8 bits are kept, so the date fields and the year offset are written modulo 256.
    void byte(int64_t v) { out_.push_back(static_cast<uint8_t>(v)); }
    void tag(std::initializer_list<uint8_t> bytes) { out_.insert(out_.end(), bytes); }
    void int16(int64_t v) {
        const auto clamped =
            static_cast<uint16_t>(static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)));
        byte(clamped >> 8);
        byte(clamped & 0xFF);
    }
    void metres(double m) {
        // Non-finite lengths are written as 0. Example: 1.234 m rounds to 123, which is written as
        // 0x00 0x7B.
        const double hundredths = std::isfinite(m) ? std::round(m * 100.0) : 0.0;
        int16(static_cast<int64_t>(std::clamp(hundredths, -32768.0, 32767.0)));
    }

    std::vector<uint8_t>& out_;
    int version_;
};

}  // namespace

std::vector<uint8_t> encodeSections(const std::vector<Section>& sections, int version) {
    if (version < 2 || version > 5) throw std::invalid_argument("record version must be 2 to 5");
    std::vector<uint8_t> out;
    RecordWriter writer(out, version);
    for (const Section& section : sections) writer.section(section);
    return out;
}

}  // namespace quavin
