// Small hand-made caves for the export tests, small enough for therion to
// process in a moment.
//
// "Joined": three sections of two trips around one loop, held at a local
// entrance, with a manual declination, tape, compass and depth offsets, a
// trip whose declination is not set, a renamed station, and a fourth section
// joined to nothing. "Surveyed": two sections in UTM 33N, declination
// automatic, and a sump section held by its water surface.
#pragma once

#include <string>
#include <vector>

#include "cave.h"
#include "shotbuilder.h"

namespace quavin::cave::test {

using quavin::test::leg;

inline Trip trip(int64_t id, int day, Calibration calibration) {
    Trip t;
    t.id = id;
    t.date = LocalDateTime::fromCalendar(2023, 6, day, 10, 0, 0);
    t.calibration = calibration;
    return t;
}

// Recorded on 2023-06-(4 + tripId), the day of its trip.
inline CaveSection caveSection(int64_t id, const std::string& name, int64_t tripId,
                               std::vector<Shot> shots) {
    CaveSection s;
    s.sectionId = id;
    s.surveyName = name;
    s.tripId = tripId;
    s.section.name = name;
    s.section.dateSurvey =
        LocalDateTime::fromCalendar(2023, 6, 4 + static_cast<int>(tripId), 10, 0, 0);
    s.section.shots = std::move(shots);
    return s;
}

inline Cave joinedCave() {
    Calibration first;
    first.declination = Calibration::Declination::Degrees;
    first.declinationDegrees = 2.0;
    first.tapeOffset = 0.10;
    first.compassOffset = -1.5;
    first.depthOffset = 0.3;
    Cave cave;
    cave.name = "Grotte d'Essai";
    cave.trips = {trip(1, 5, first), trip(2, 6, Calibration{})};
    cave.trips[0].team = {{"Ann \"Ace\" Smith", {"tape", "notes", "Diver"}}, {"Bob", {"compass"}}};
    cave.trips[0].instrument = "Q-0042";
    cave.trips[1].team = {{"#Zed", {}}};
    Shot walled = leg(10.0, 0, 0.0, 3.0);
    walled.left = 1.0;
    walled.right = 2.0;
    walled.up = 0.5;
    Shot end;
    end.typeShot = TypeShot::EOC;
    cave.sections = {
        caveSection(11, "P01", 1, {leg(10.0, 900, 0.0, 0.0), walled, leg(8.0, 450, 3.0, 5.0), end}),
        caveSection(12, "P02", 2, {leg(5.0, 1800, 3.0, 3.0), leg(6.0, 2700, 3.0, 4.0)}),
        caveSection(13, "P03", 1, {leg(8.0, 470, 4.0, 4.5), leg(7.8, 480, 4.5, 5.2)}),
        caveSection(14, "A_B", 2, {leg(4.0, 100, 1.0, 2.0)}),
    };
    cave.sections[3].section.name = "A B";
    cave.joins = {{1, {11, 2}, {12, 0}}, {2, {12, 2}, {13, 0}}, {3, {13, 2}, {11, 3}}};
    FixedPoint entrance;
    entrance.station = {11, 0};
    entrance.kind = FixedPoint::Kind::LocalOrigin;
    entrance.z = 350.0;
    cave.fixedPoints = {entrance};
    cave.stationNames = {{{11, 0}, "Entrance"}};
    return cave;
}

// The joined cave with P03 measured to close its loop within a centimetre.
// Processors weigh diving legs and inclination legs differently, so only a
// loop that closes lets a Compass project and a Survex one agree to 1 cm.
inline Cave closedLoopCave() {
    Cave cave = joinedCave();
    cave.sections[2].section.shots = {leg(7.71, 471, 4.0, 4.5), leg(7.71, 471, 4.5, 5.0)};
    return cave;
}

inline Cave surveyedCave() {
    Calibration automatic;
    automatic.declination = Calibration::Declination::Auto;
    automatic.depthOffset = 0.5;
    Cave cave;
    cave.name = "Sump";
    cave.trips = {trip(1, 5, automatic)};
    cave.sections = {
        caveSection(21, "P01", 1, {leg(20.0, 900, 0.0, 0.0), leg(15.0, 300, 0.0, 2.0)}),
        caveSection(22, "P02", 1, {leg(12.0, 2000, 2.0, 2.0)}),
        caveSection(23, "P05", 1, {leg(10.0, 450, 2.0, 6.0), leg(9.0, 900, 6.0, 8.5)}),
    };
    cave.joins = {{1, {21, 2}, {22, 0}}};
    FixedPoint gps;
    gps.station = {21, 0};
    gps.kind = FixedPoint::Kind::Coordinates;
    gps.epsg = 32633;
    gps.x = 450000.0;
    gps.y = 5100000.0;
    gps.z = 1000.0;
    FixedPoint surface;
    surface.station = {23, 0};
    surface.kind = FixedPoint::Kind::WaterSurface;
    surface.epsg = 32633;
    surface.x = 450050.0;
    surface.y = 5100020.0;
    surface.z = 980.0;
    cave.fixedPoints = {gps, surface};
    return cave;
}

}  // namespace quavin::cave::test
