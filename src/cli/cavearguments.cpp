/*
 * Turns the text of cave subcommands' operands and option values into numbers, X,Y,Z points, cave
 * ids and stations. Malformed text raises UsageError naming the option. A cave or station that
 * does not exist raises CaveError, naming the command that lists the valid ones.
 */
#include <charconv>
#include <cmath>

#include "cavesubcommands.h"
#include "stationnaming.h"

namespace quavin::cli {

using cave::Calibration;
using cave::Cave;
using cave::FixedPoint;
using cave::StationRef;

double numberValue(std::string_view option, const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reads "inf" and "nan" as doubles, so isfinite is what refuses them; a leading "+"
    // is refused by from_chars itself.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        throw UsageError(std::string(option) + ": not a number: " + text);
    }
    return value;
}

// "X,Y,Z" in metres.
std::array<double, 3> pointValue(std::string_view option, const std::string& text) {
    std::array<double, 3> point{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t end = i < 2 ? text.find(',', start) : text.size();
        // For the third part, any comma left means too many parts, so "1,2,3,4" is refused; "1,2"
        // is refused earlier, when the second part finds no comma.
        if (end == std::string::npos || (i == 2 && text.find(',', start) != std::string::npos)) {
            throw UsageError(std::string(option) + ": expected X,Y,Z: " + text);
        }
        point[i] = numberValue(option, text.substr(start, end - start));
        start = end + 1;
    }
    return point;
}

int64_t caveIdOf(CaveStore& store, const std::string& name) {
    if (const auto id = store.caveId(name)) return *id;
    throw CaveError("There is no cave named \"" + name + "\" (quavin cave list shows them).");
}

StationRef stationOf(const Cave& cave, const std::string& name) {
    if (const auto station = cave::findStation(cave, name)) return *station;
    throw CaveError("There is no station " + name + " in " + cave.name +
                    " (quavin cave show lists its sections).");
}

// The first positional is the cave; the count of the others is checked.
std::vector<std::string> operands(const Arguments& arguments, std::size_t count,
                                  std::string_view what) {
    // count includes the cave itself, so operands(arguments, 1, "CAVE") accepts exactly the cave
    // name.
    if (arguments.positionals.size() < count) throw UsageError("missing " + std::string(what));
    if (arguments.positionals.size() > count) {
        throw UsageError("unexpected argument " + arguments.positionals[count]);
    }
    return arguments.positionals;
}

}  // namespace quavin::cli
