// A ring of three loops whose true geometry the test knows: a top passage TOP
// (7 stations, ~10 m legs east), a bottom passage BOT 20 m south of it, and
// four rungs RN0..RN3 of two ~10 m legs each, rung i from TOP.(2i) to
// BOT.(2i) (joined there). Each loop is two legs of TOP, a rung, two legs of
// BOT and the rung before: about 83 m. Names of three letters, as the
// instrument keeps them. The legs are the true ones read as the
// instrument reads them (tenths of a degree), optionally with the
// instrument's noise, and optionally with rung RN1's first leg (level,
// 10 m) read 11 m.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cave.h"
#include "shotbuilder.h"

namespace quavin::test {

struct RingOptions {
    bool misread = true;     // RN1 shot 0 read 11 m for 10 m
    uint32_t noiseSeed = 0;  // 0: exact readings; else tape 2 cm, compass 0.7 deg, depth 3 cm
};

struct RingPoint {
    double east, north, up;
};

struct RingCave {
    std::vector<Section> sections;                           // T, B, R0, R1, R2, R3
    std::vector<std::pair<std::string, std::string>> joins;  // "RN1.0" is "TOP.2"
};

inline RingCave ringCave(const RingOptions& options = {}) {
    std::mt19937 random(options.noiseSeed);
    std::normal_distribution<double> normal(0.0, 1.0);
    const double noise = options.noiseSeed == 0 ? 0.0 : 1.0;
    const double jitterNorth[7] = {0.0, 1.5, -1.0, 2.0, 0.5, -1.5, 1.0};
    const double topUp[7] = {0.0, -0.5, -1.0, -1.0, -1.5, -2.0, -1.8};
    const double bottomUp[7] = {-3.0, -3.4, -3.2, -4.0, -3.6, -3.1, -3.5};
    std::vector<RingPoint> top, bottom;
    for (int k = 0; k < 7; ++k) {
        top.push_back({10.0 * k, jitterNorth[k], topUp[k]});
        bottom.push_back(
            {10.0 * k + jitterNorth[6 - k], -20.0 + 0.7 * jitterNorth[k], bottomUp[k]});
    }
    std::vector<std::vector<RingPoint>> lines{top, bottom};
    for (int i = 0; i < 4; ++i) {
        const RingPoint& a = top[static_cast<std::size_t>(2 * i)];
        const RingPoint& b = bottom[static_cast<std::size_t>(2 * i)];
        // RN1's first leg is level and 10 m long (heading 155), so its misread
        // is 1 m of run; its second leg heads well away from it (about 199).
        const RingPoint middle =
            i == 1 ? RingPoint{a.east + 10.0 * std::sin(155.0 * std::numbers::pi / 180.0),
                               a.north + 10.0 * std::cos(155.0 * std::numbers::pi / 180.0), a.up}
                   : RingPoint{(a.east + b.east) / 2.0 + 1.5 * (i - 1.5), (a.north + b.north) / 2.0,
                               (a.up + b.up) / 2.0};
        lines.push_back({a, middle, b});
    }
    const char* names[] = {"TOP", "BOT", "RN0", "RN1", "RN2", "RN3"};
    RingCave ring;
    for (std::size_t s = 0; s < lines.size(); ++s) {
        Section section;
        section.name = names[s];
        section.dateSurvey = LocalDateTime::fromCalendar(2025, 3, 3, 10, static_cast<int>(s), 0);
        const auto& points = lines[s];
        std::vector<double> depths;
        for (const RingPoint& p : points) depths.push_back(-p.up + 0.03 * noise * normal(random));
        for (std::size_t k = 0; k + 1 < points.size(); ++k) {
            const RingPoint& a = points[k];
            const RingPoint& b = points[k + 1];
            double length = std::sqrt(std::pow(b.east - a.east, 2) +
                                      std::pow(b.north - a.north, 2) + std::pow(b.up - a.up, 2));
            length += 0.02 * noise * normal(random);
            if (options.misread && s == 3 && k == 0) length += 1.0;
            double heading =
                std::atan2(b.east - a.east, b.north - a.north) * 180.0 / std::numbers::pi;
            heading += 0.7 * noise * normal(random);
            const int64_t tenths = (std::llround(heading * 10.0) % 3600 + 3600) % 3600;
            section.shots.push_back(leg(std::round(length * 100.0) / 100.0, tenths,
                                        std::round(depths[k] * 100.0) / 100.0,
                                        std::round(depths[k + 1] * 100.0) / 100.0));
        }
        ring.sections.push_back(section);
    }
    for (int i = 0; i < 4; ++i) {
        const std::string rung = "RN" + std::to_string(i);
        ring.joins.push_back({rung + ".0", "TOP." + std::to_string(2 * i)});
        ring.joins.push_back({rung + ".2", "BOT." + std::to_string(2 * i)});
    }
    return ring;
}

// The ring as a cave: sections 1..6 in one trip (declination 0), the joins,
// TOP.0 fixed as a local origin.
inline cave::Cave ringCaveOf(const RingCave& ring) {
    cave::Cave c;
    c.id = 1;
    c.name = "Ring";
    cave::Trip trip;
    trip.id = 1;
    trip.date = LocalDateTime::fromCalendar(2025, 3, 3, 9, 0, 0);
    trip.calibration.declination = cave::Calibration::Declination::Degrees;
    c.trips.push_back(trip);
    for (std::size_t s = 0; s < ring.sections.size(); ++s) {
        cave::CaveSection cs;
        cs.sectionId = static_cast<int64_t>(s) + 1;
        cs.librarySectionId = cs.sectionId;
        cs.surveyName = ring.sections[s].name;
        cs.tripId = 1;
        cs.section = ring.sections[s];
        c.sections.push_back(cs);
    }
    auto ref = [&](const std::string& name) {
        const auto dot = name.find('.');
        const std::string survey = name.substr(0, dot);
        for (const cave::CaveSection& cs : c.sections) {
            if (cs.surveyName == survey)
                return cave::StationRef{cs.sectionId, std::stoi(name.substr(dot + 1))};
        }
        return cave::StationRef{};
    };
    int64_t id = 1;
    for (const auto& [a, b] : ring.joins) c.joins.push_back({id++, ref(a), ref(b)});
    cave::FixedPoint origin;
    origin.id = 1;
    origin.station = ref("TOP.0");
    origin.kind = cave::FixedPoint::Kind::LocalOrigin;
    c.fixedPoints.push_back(origin);
    return c;
}

}  // namespace quavin::test
