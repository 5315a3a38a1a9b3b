// Small hand-made caves for the cave tests: sections of straight legs given
// as (length, heading in degrees, depth in, depth out), one trip per day.
#pragma once

#include <string>
#include <vector>

#include "cave.h"
#include "shotbuilder.h"

namespace quavin::test {

struct LegSpec {
    double length;
    double headingDegrees;
    double depthIn;
    double depthOut;
};

inline cave::CaveSection caveSection(int64_t id, const std::string& name,
                                     const std::vector<LegSpec>& legs, int64_t tripId = 1,
                                     int hour = 10, int minute = 0) {
    cave::CaveSection cs;
    cs.sectionId = id;
    cs.surveyName = name;
    cs.tripId = tripId;
    cs.section.name = name;
    cs.section.dateSurvey = LocalDateTime::fromCalendar(2025, 3, 3, hour, minute, 0);
    for (const LegSpec& l : legs) {
        cs.section.shots.push_back(
            leg(l.length, static_cast<int64_t>(l.headingDegrees * 10.0), l.depthIn, l.depthOut));
    }
    return cs;
}

inline cave::Trip trip(int64_t id, int day = 3) {
    cave::Trip t;
    t.id = id;
    t.date = LocalDateTime::fromCalendar(2025, 3, day, 9, 0, 0);
    return t;
}

inline cave::FixedPoint localOrigin(cave::StationRef station, double z = 0.0) {
    cave::FixedPoint point;
    point.station = station;
    point.kind = cave::FixedPoint::Kind::LocalOrigin;
    point.z = z;
    return point;
}

}  // namespace quavin::test
