// Station positions as Survex's dump3d lists a .3d file, for comparing what
// different survey processors made of one cave.
#pragma once

#include <cctype>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

#include "shellrun.h"

namespace quavin::cave::test {

struct Point {
    double east = 0.0;
    double north = 0.0;
    double up = 0.0;
};

// Lower-case station name -> position (.3d files hold centimetres). Survex
// folds names to lower case, Therion and Compass keep their case.
inline std::map<std::string, Point> stationsOf3d(const std::filesystem::path& file3d) {
    const quavin::test::ShellRun dump = quavin::test::shell("dump3d '" + file3d.string() + "'");
    std::map<std::string, Point> stations;
    const std::regex node(R"(NODE (\S+) (\S+) (\S+) \[([^\]]+)\])");
    for (auto it = std::sregex_iterator(dump.output.begin(), dump.output.end(), node);
         it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[4];
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        stations[name] = Point{std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3])};
    }
    return stations;
}

}  // namespace quavin::cave::test
