// The subcommands of quavin cave, one file per group, and what they share.
// cavecommand.cpp reads the subcommand, opens the library and runs one of
// them on the library's worker; each takes the arguments after the
// subcommand, prints what it did to out, and throws CaveError, LibraryError or
// UsageError (told by runCave).
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "cave.h"
#include "cavestore.h"
#include "library.h"

namespace quavin::cli {

// What the subcommands share (cavearguments.cpp).

// The positionals, the first of them the cave; their count is checked.
std::vector<std::string> operands(const Arguments& arguments, std::size_t count,
                                  std::string_view what);
// A finite number; UsageError naming the option otherwise.
double numberValue(std::string_view option, const std::string& text);
// "X,Y,Z" in metres.
std::array<double, 3> pointValue(std::string_view option, const std::string& text);
// The cave of that name; CaveError when there is none.
int64_t caveIdOf(CaveStore& store, const std::string& name);
// The station of that name in the cave; CaveError when there is none.
cave::StationRef stationOf(const cave::Cave& cave, const std::string& name);

// The cave and its sections (cavesectioncommands.cpp): list, new, add,
// remove, rename, delete.
int runList(CaveStore& store, const std::vector<std::string>& args, std::ostream& out);
int runNew(CaveStore& store, const std::vector<std::string>& args, std::ostream& out);
int runAdd(Library& library, CaveStore& store, const std::vector<std::string>& args,
           std::ostream& out);
int runRemove(CaveStore& store, const std::vector<std::string>& args, std::ostream& out);
int runRename(CaveStore& store, const std::vector<std::string>& args, std::ostream& out);
// Asked first: without --yes it says (on err) what would go and deletes nothing.
int runDelete(CaveStore& store, const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err);

// Its stations (cavestationcommands.cpp): join, unjoin, name, fix, unfix.
// join warns on err of stations whose depths disagree.
int runJoin(CaveStore& store, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err);
int runUnjoin(CaveStore& store, const std::vector<std::string>& args, std::ostream& out);
int runName(CaveStore& store, const std::vector<std::string>& args, std::ostream& out);
int runFix(CaveStore& store, const std::vector<std::string>& args, std::ostream& out);
int runUnfix(CaveStore& store, const std::vector<std::string>& args, std::ostream& out);

// Its trips (cavetripcommands.cpp): calibrate, trip.
int runCalibrate(CaveStore& store, const std::vector<std::string>& args, std::ostream& out);
int runTrip(CaveStore& store, const std::vector<std::string>& args, std::ostream& out);

// What is made of it (caveresultcommands.cpp): show, process, stations. The
// last two exit 1 (after their listing) when Survex did not close the cave.
int runShow(CaveStore& store, const std::vector<std::string>& args, std::ostream& out);
int runProcess(CaveStore& store, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err);
int runStations(CaveStore& store, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err);

// Its files (caveexportcommand.cpp): export, one row per format.
int runCaveExport(CaveStore& store, const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err);
// The usage lines of the formats, one a format.
std::string caveFormatsUsage();

}  // namespace quavin::cli
