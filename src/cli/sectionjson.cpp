/*
 * Builds the JSON text of decoded sections by appending to one growing string. sectionsJson loops
 * over the sections, appendSection writes each section's name, direction, date and shot array, and
 * appendShot writes each shot's fields. Every numeric field helper ends with a comma, so
 * appendShot turns the comma after its last field into the closing brace.
 */
#include "sectionjson.h"

#include <cstdio>

#include "decimaltext.h"

namespace quavin::cli {
namespace {

void appendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            // A name byte of 0 is a real character of the name; keep it visible.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendKey(std::string& out, const char* key) {
    out += '"';
    out += key;
    out += "\":";
}

void appendInt(std::string& out, const char* key, int64_t value) {
    appendKey(out, key);
    out += std::to_string(value);
    out += ',';
}

void appendMetres(std::string& out, const char* key, double value) {
    appendKey(out, key);
    appendDecimal(out, value, PointBeforeExponent::Omitted);
    out += ',';
}

std::string dateText(const LocalDateTime& t) {
    char text[40];
    // Fixed widths pad every part: year 2024, month 3, day 5, 9:07:00 gives "2024-03-05T09:07:00".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

void appendShot(std::string& out, const Shot& s) {
    out += "{\"typeShot\":\"";
    out += name(s.typeShot);
    out += "\",";
    appendMetres(out, "length", s.length);
    appendInt(out, "headingIn", s.headingIn);
    appendInt(out, "headingOut", s.headingOut);
    appendInt(out, "pitchIn", s.pitchIn);
    appendInt(out, "pitchOut", s.pitchOut);
    appendInt(out, "temperature", s.temperature);
    appendInt(out, "hour", s.hour);
    appendInt(out, "minute", s.minute);
    appendInt(out, "second", s.second);
    appendInt(out, "marker", s.marker);
    appendMetres(out, "left", s.left);
    appendMetres(out, "right", s.right);
    appendMetres(out, "up", s.up);
    appendMetres(out, "down", s.down);
    appendMetres(out, "depthIn", s.depthIn);
    appendMetres(out, "depthOut", s.depthOut);
    // Every field before this ends in a comma from appendInt or appendMetres; the one after
    // depthOut becomes the object's closing brace.
    out.back() = '}';
}

void appendSection(std::string& out, const Section& section) {
    out += "{\"name\":";
    appendJsonString(out, section.name);
    out += ",\"direction\":\"";
    out += name(section.direction);
    out += "\",\"date\":\"";
    out += dateText(section.dateSurvey);
    out += "\",\"shots\":[";
    for (std::size_t i = 0; i < section.shots.size(); ++i) {
        // The comma goes before every shot after the first, so the array never has a trailing
        // comma.
        if (i > 0) out += ',';
        appendShot(out, section.shots[i]);
    }
    out += "]}";
}

}  // namespace

std::string metresText(double value) {
    return formatDecimal(value, PointBeforeExponent::Omitted);
}

std::string sectionsJson(const std::vector<Section>& sections) {
    std::string out = "{\"sections\":[";
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (i > 0) out += ',';
        appendSection(out, sections[i]);
    }
    out += "]}";
    return out;
}

}  // namespace quavin::cli
