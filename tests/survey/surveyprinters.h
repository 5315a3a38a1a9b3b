// Readable gtest output for the survey records (instead of raw object bytes).
#pragma once

#include <ostream>

#include "section.h"

namespace quavin {

// gtest finds these PrintTo overloads by argument-dependent lookup in namespace quavin and uses
// them in failure messages.
inline void PrintTo(const LocalDateTime& t, std::ostream* os) {
    *os << t.formatIsoMillis();
}

// In and out values print as pairs separated by '/'.
inline void PrintTo(const Shot& s, std::ostream* os) {
    *os << "{" << name(s.typeShot) << " len=" << s.length << " hdg=" << s.headingIn << "/"
        << s.headingOut << " pitch=" << s.pitchIn << "/" << s.pitchOut << " t=" << s.temperature
        << " " << s.hour << ":" << s.minute << ":" << s.second << " m=" << s.marker
        << " lrud=" << s.left << "/" << s.right << "/" << s.up << "/" << s.down
        << " depth=" << s.depthIn << "/" << s.depthOut << "}";
}

inline void PrintTo(const Section& s, std::ostream* os) {
    *os << "{\"";
    // Bytes outside printable ASCII (32 to 126) print as \x and hex. std::dec is restored
    // afterwards so later numbers print in decimal.
    for (char c : s.name) {
        if (c >= 32 && c < 127) {
            *os << c;
        } else {
            *os << "\\x" << std::hex << int(static_cast<unsigned char>(c)) << std::dec;
        }
    }
    *os << "\" " << name(s.direction) << " ";
    PrintTo(s.dateSurvey, os);
    *os << " " << s.shots.size() << " shots}";
}

}  // namespace quavin
