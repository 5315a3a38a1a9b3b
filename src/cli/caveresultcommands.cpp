/*
 * Runs the cave show, process and stations subcommands: each parses its arguments, loads the named
 * cave from the store and hands it to the printers. show needs no Survex and works out the
 * measured loops itself. process and stations go through processForTool, which may throw
 * StoppedBySignal. They return kFailure, after printing, when Survex reported a failure.
 */
#include <ostream>

#include "cavemodel.h"
#include "caveprinters.h"
#include "caveprocessing.h"
#include "cavesubcommands.h"
#include "command.h"
#include "loopanalysis.h"

namespace quavin::cli {

using cave::Calibration;
using cave::Cave;
using cave::FixedPoint;
using cave::StationRef;

int runShow(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    const auto names = operands(parseArguments(args, {}), 1, "CAVE");
    const Cave cave = store.load(caveIdOf(store, names[0]));
    showCave(cave, out);
    // The loops need no Survex: the legs as measured tell them.
    cave::CaveModel model = cave::caveModel(cave);
    cave::LoopReport loops = cave::analyseLoops(cave, model);
    model.result.measuredLoops = std::move(loops.loops);
    model.result.suspectLegs = std::move(loops.suspects);
    printMeasuredLoops(cave, model.result, out);
    return kOk;
}

int runProcess(CaveStore& store, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err) {
    const auto names = operands(parseArguments(args, {}), 1, "CAVE");
    const Cave cave = store.load(caveIdOf(store, names[0]));
    const cave::CaveResult result = processForTool(cave);
    printProcessResult(cave, result, out);
    if (!result.survexFailure.empty()) {
        err << "quavin cave process: " << result.survexFailure << '\n';
        return kFailure;
    }
    return kOk;
}

// Every station and leg where processing placed them, for scripts (--json)
// and for reading; exits 1, after the listing, when Survex did not close the cave.
int runStations(CaveStore& store, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err) {
    static constexpr std::array<OptionSpec, 1> kSpecs{{{.name = "--json"}}};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto names = operands(arguments, 1, "CAVE");
    const Cave cave = store.load(caveIdOf(store, names[0]));
    // true runs extend as well, because both listings include extended-profile positions.
    const cave::CaveResult result = processForTool(cave, true);
    if (arguments.has("--json")) {
        printStationsJson(cave, result, out);
    } else {
        printStationsText(cave, result, out);
    }
    // The listing is already out, so positions from the sections' own shots are still printed
    // before the failure exit.
    if (!result.survexFailure.empty()) {
        err << "quavin cave stations: " << result.survexFailure
            << " (placed from the sections' own shots)\n";
        return kFailure;
    }
    return kOk;
}

}  // namespace quavin::cli
