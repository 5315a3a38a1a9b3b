// Station positions as Survex's dump3d lists a .3d file, and their comparison
// with the program's own results for the same cave (cavern on its Survex
// project), station by station, to 1 cm.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>

#include "caveprocessor.h"
#include "shellrun.h"
#include "survexengine.h"

namespace quavin::cave::test {

struct Point {
    double east = 0.0;
    double north = 0.0;
    double up = 0.0;
};

inline std::string lowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Lower-case station name -> position (.3d files hold centimetres). Survex
// folds names to lower case unless told otherwise; Therion and Compass keep case.
inline std::map<std::string, Point> stationsOf3d(const std::filesystem::path& file3d) {
    const quavin::test::ShellRun dump = quavin::test::shell("dump3d '" + file3d.string() + "'");
    std::map<std::string, Point> stations;
    const std::regex node(R"(NODE (\S+) (\S+) (\S+) \[([^\]]+)\])");
    for (auto it = std::sregex_iterator(dump.output.begin(), dump.output.end(), node);
         it != std::sregex_iterator(); ++it) {
        stations[lowerCase((*it)[4])] =
            Point{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])};
    }
    return stations;
}

// Every station of the program's own result for the cave, under each of its
// section stations' names in an export (nameOf), found in `theirs` at the same
// place to 1 cm (both sides read from centimetres, so 1 cm allows the rounding
// of each). Returns how many section stations were compared.
inline std::size_t expectSamePlaces(const Cave& cave, const std::map<std::string, Point>& theirs,
                                    const std::function<std::string(const StationRef&)>& nameOf) {
    const CaveResult own = quavin::test::processWithSurvex(cave);
    EXPECT_TRUE(own.closedBySurvex) << "cavern did not process the cave's own project";
    std::size_t compared = 0;
    for (const ResultStation& station : own.stations) {
        for (const StationRef& ref : station.refs) {
            const std::string name = lowerCase(nameOf(ref));
            const auto found = theirs.find(name);
            if (found == theirs.end()) {
                ADD_FAILURE() << name << " (" << station.name << ") is missing";
                continue;
            }
            EXPECT_NEAR(found->second.east, station.position.east, 0.0101) << name;
            EXPECT_NEAR(found->second.north, station.position.north, 0.0101) << name;
            EXPECT_NEAR(found->second.up, station.position.up, 0.0101) << name;
            ++compared;
        }
    }
    return compared;
}

}  // namespace quavin::cave::test
