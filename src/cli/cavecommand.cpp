// quavin cave [--library PATH] list|new|add|join|unjoin|name|fix|unfix|calibrate|trip|remove|
// rename|delete|show|export|process|stations, and quavin cave --undo|--redo: caves of the
// library built, changed, processed and exported from a script, every change undoable.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "asciitext.h"
#include "autodeclination.h"
#include "cavecheck.h"
#include "cavecompass.h"
#include "caveconnectivity.h"
#include "cavemodel.h"
#include "cavepdf.h"
#include "caveplausibility.h"
#include "caveprocessor.h"
#include "cavestore.h"
#include "cavetherion.h"
#include "command.h"
#include "coordinatesystem.h"
#include "filewriter.h"
#include "joindepth.h"
#include "library.h"
#include "libraryinvocation.h"
#include "loopanalysis.h"
#include "outputfile.h"
#include "stationnaming.h"
#include "survexproject.h"
#include "surveyfiles.h"

namespace quavin::cli {
namespace {

using cave::Calibration;
using cave::Cave;
using cave::FixedPoint;
using cave::StationRef;

// While processing runs, SIGINT and SIGTERM stop it instead of ending the
// program at once: cavern and extend are killed and the temporary folder
// removed, then the command ends with 128 + the signal's number. The handler
// only writes the signal to a pipe; a thread reads it and requests the stop.
class StopOnSignals {
public:
    StopOnSignals() {
        if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
        writeEnd().store(pipe_[1]);
        struct sigaction action {};
        action.sa_handler = &StopOnSignals::handle;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &old_[0]);
        ::sigaction(SIGTERM, &action, &old_[1]);
        watcher_ = std::thread([this] {
            unsigned char signal = 0;
            while (::read(pipe_[0], &signal, 1) == 1 && signal != 0) {
                signal_.store(signal);
                source_.request_stop();
            }
        });
    }
    ~StopOnSignals() {
        if (!watcher_.joinable()) return;
        ::sigaction(SIGINT, &old_[0], nullptr);
        ::sigaction(SIGTERM, &old_[1], nullptr);
        writeEnd().store(-1);
        const unsigned char end = 0;
        if (::write(pipe_[1], &end, 1) == 1)
            watcher_.join();
        else
            watcher_.detach();
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    std::stop_token token() const { return source_.get_token(); }
    // The signal that stopped processing; 0 when none came.
    int signal() const { return signal_.load(); }

private:
    static std::atomic<int>& writeEnd() {
        static std::atomic<int> fd{-1};
        return fd;
    }
    static void handle(int signal) {
        const int fd = writeEnd().load();
        const auto byte = static_cast<unsigned char>(signal);
        if (fd >= 0) [[maybe_unused]]
            const auto written = ::write(fd, &byte, 1);
    }

    int pipe_[2] = {-1, -1};
    struct sigaction old_[2]{};
    std::stop_source source_;
    std::atomic<int> signal_{0};
    std::thread watcher_;
};

// Processing for the tool, stopped by SIGINT and SIGTERM; extend runs only
// for a command that prints the profile. Throws StoppedBySignal when a signal
// came.
struct StoppedBySignal {
    int signal = 0;
};

cave::CaveResult processForTool(const Cave& cave, bool extendedProfile = false) {
    StopOnSignals stopper;
    cave::SurvexTools tools;
    tools.extendedProfile = extendedProfile;
    cave::CaveResult result = cave::processCave(cave, tools, stopper.token());
    if (stopper.signal() != 0) throw StoppedBySignal{stopper.signal()};
    return result;
}

// A way to write a whole cave: `quavin cave export --format NAME`. A new
// format is one row here.
struct CaveExportOptions {
    int scale = 500;  // the printed map's, and the Therion map's
    Replace replace = Replace::Refuse;
};

struct CaveFormat {
    std::string_view name;
    std::string_view extension;  // appended to --output unless it ends with it; "" for a folder
    std::string_view summary;
    // Writes the cave at path, each file whole or not at all; throws
    // FileWriteError or SurveyFileError.
    void (*write)(const Cave& cave, const std::string& path, const CaveExportOptions& options);
};

void writeSurvexProjectFile(const Cave& cave, const std::string& path,
                            const CaveExportOptions& options) {
    checkOutputPath(path, options.replace);
    writeOutputBytes(path, cave::survexProject(cave).text);
}

// A project of several files goes into a folder of its own, made when
// missing; without --force no file in it is replaced, and nothing is written
// when one would be.
void writeProjectFolder(const std::string& folder, const std::vector<cave::ExportFile>& files,
                        Replace replace) {
    if (const auto reason = unwritableFolderReason(folder)) {
        throw SurveyFileError("cannot write " + folder + ": " + *reason);
    }
    if (replace == Replace::Refuse) {
        const std::vector<std::string> existing = existingOutputs(folder, files);
        if (!existing.empty()) {
            throw SurveyFileError("cannot write " + existing.front() +
                                  ": the file exists (--force replaces it)");
        }
    }
    try {
        writeOutputFolder(folder, files);
    } catch (const FileWriteError& error) {
        throw SurveyFileError("cannot write " + error.path() + ": " + error.what());
    }
}

void writeTherionFolder(const Cave& cave, const std::string& path,
                        const CaveExportOptions& options) {
    writeProjectFolder(path, cave::caveTherionFiles(cave, options.scale), options.replace);
}

void writeCompassFolder(const Cave& cave, const std::string& path,
                        const CaveExportOptions& options) {
    // Compass cannot compute automatic declination: cavern works it out.
    writeProjectFolder(path, cave::caveCompassFiles(cave, cave::resolveAutomaticDeclinations(cave)),
                       options.replace);
}

// The map is drawn where processing puts the stations: cavern's adjusted
// positions, or our own projection without Survex (its title block says which).
void writeMapPdf(const Cave& cave, const std::string& path, const CaveExportOptions& options) {
    checkOutputPath(path, options.replace);
    const cave::CaveResult result = processForTool(cave);
    // A cave cavern refused, or placed where no survey could, has no map;
    // without Survex the map is drawn from the sections' own shots and says so.
    if (!result.survexFailure.empty() && result.survexFailure != cave::kNoSurvexText) {
        throw SurveyFileError("no map of " + cave.name + ": " + result.survexFailure);
    }
    std::vector<std::string> notes;
    writeOutputBytes(
        path, cave::caveMapPdf(cave, result, static_cast<cave::MapScale>(options.scale), &notes));
    for (const std::string& note : notes) std::cerr << "quavin cave export: " << note << '\n';
}

constexpr std::array kCaveFormats{
    CaveFormat{"svx", ".svx", "a Survex project: cavern processes it", &writeSurvexProjectFile},
    CaveFormat{"th", "", "a folder with a Therion .th and thconfig: therion makes its map",
               &writeTherionFolder},
    CaveFormat{"mak", "", "a folder with a Compass .mak and one .dat per trip",
               &writeCompassFolder},
    CaveFormat{"pdf", ".pdf", "the printable plan at --scale 200, 500, 1000 or 2000", &writeMapPdf},
};

int scaleValue(const std::string& text) {
    for (const int scale : {200, 500, 1000, 2000}) {
        if (text == std::to_string(scale) || text == "1:" + std::to_string(scale)) return scale;
    }
    throw UsageError("--scale: one of 200, 500, 1000, 2000 (not " + text + ")");
}

const CaveFormat& caveFormat(const std::string& name) {
    for (const CaveFormat& format : kCaveFormats) {
        if (format.name == name) return format;
    }
    std::string known;
    for (const CaveFormat& format : kCaveFormats) {
        known += (known.empty() ? "" : ", ") + std::string(format.name);
    }
    throw UsageError("--format: unknown format " + name + " (" + known + ")");
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double numberValue(std::string_view option, const std::string& text) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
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

std::string stationText(const Cave& cave, const StationRef& station) {
    return cave::stationName(cave, station).value_or("?");
}

// The first positional is the cave; the count of the others is checked.
std::vector<std::string> operands(const Arguments& arguments, std::size_t count,
                                  std::string_view what) {
    if (arguments.positionals.size() < count) throw UsageError("missing " + std::string(what));
    if (arguments.positionals.size() > count) {
        throw UsageError("unexpected argument " + arguments.positionals[count]);
    }
    return arguments.positionals;
}

int runList(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    operands(parseArguments(args, {}), 0, "");
    const auto caves = store.caves();
    if (caves.empty()) out << "No caves yet: quavin cave new NAME makes one.\n";
    for (const CaveListing& c : caves) {
        out << c.name << "  (" << c.sections << " sections, " << c.trips << " trips)\n";
    }
    return kOk;
}

int runNew(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    const auto names = operands(parseArguments(args, {}), 1, "NAME");
    store.createCave(names[0]);
    out << "Cave \"" << names[0] << "\" made: add sections with quavin cave add.\n";
    return kOk;
}

// "ID/N": the N-th part of a section split by a correction (ID/1 is the section).
SectionPart sectionPartValue(const std::string& text) {
    const std::size_t slash = text.find('/');
    const auto id = static_cast<int64_t>(indexValue("--section", text.substr(0, slash)));
    const std::size_t part = indexValue("--section", text.substr(slash + 1));
    if (part < 1) throw UsageError("--section: parts count from 1 (ID/2 is the second): " + text);
    return {id, static_cast<int>(part - 1)};
}

int runAdd(Library& library, CaveStore& store, const std::vector<std::string>& args,
           std::ostream& out) {
    static constexpr std::array<OptionSpec, 3> kSpecs{{
        {.name = "--section", .takesValue = true, .repeatable = true},
        {.name = "--trip", .takesValue = true, .repeatable = true},
        {.name = "--all"},
    }};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto names = operands(arguments, 1, "CAVE");
    std::vector<int64_t> ids;
    std::vector<SectionPart> parts;  // parts split off a section: ID/2, ID/3 ...
    for (const auto& [option, value] : arguments.options) {
        if (option == "--all") continue;
        if (option == "--section" && value.find('/') != std::string::npos) {
            parts.push_back(sectionPartValue(value));
            continue;
        }
        const auto id = static_cast<int64_t>(indexValue(option, value));
        if (option == "--section") ids.push_back(id);
        if (option == "--trip") {
            const std::vector<int64_t> trip = store.tripOf(id);
            if (trip.empty()) throw CaveError("There is no section " + value + " in the library.");
            ids.insert(ids.end(), trip.begin(), trip.end());
        }
    }
    if (arguments.has("--all")) {
        const auto sections = library.sections();
        for (auto it = sections.rbegin(); it != sections.rend(); ++it) ids.push_back(it->id);
    }
    if (ids.empty() && parts.empty()) {
        throw UsageError("choose sections: --section ID, --trip ID or --all");
    }
    for (const int64_t id : ids) parts.push_back({id, 0});
    const CaveAddResult added = store.addParts(caveIdOf(store, names[0]), parts);
    out << "Added " << added.added << " sections to " << names[0] << " (" << added.newTrips
        << " new trips)";
    if (added.alreadyThere > 0) out << "; " << added.alreadyThere << " were already there";
    out << ".\n";
    return kOk;
}

// The id of the join or fixed point a warning names, by how it opens
// ("join P02.0 = P01.13:"), ignoring ASCII case as station names do.
std::optional<int64_t> warnedReference(const Cave& cave, cave::ReferenceWarning::Kind kind,
                                       const std::string& opening) {
    for (const cave::ReferenceWarning& warning : cave.referenceWarnings) {
        if (warning.kind == kind &&
            asciiLower(warning.text.substr(0, opening.size())) == asciiLower(opening)) {
            return warning.id;
        }
    }
    return std::nullopt;
}

// A pair of stations to join and where it was given, for a refusal to name:
// "line 3" of a --from file, or "pair 2" of the arguments.
struct JoinRequest {
    std::string a;
    std::string b;
    std::string where;
};

// A line of a --from file: its words, a word in double quotes keeping its blanks.
std::vector<std::string> lineWords(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            const std::size_t close = line.find('"', i + 1);
            if (close == std::string::npos) throw UsageError("a quote is not closed");
            words.push_back(line.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        const std::size_t end = line.find_first_of(" \t\r", i);
        words.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
        i = end == std::string::npos ? line.size() : end;
    }
    return words;
}

// Two stations a line, blank lines and lines starting with '#' left out.
std::vector<JoinRequest> joinsFromFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw CaveError("Cannot read " + path + ": nothing was joined.");
    std::vector<JoinRequest> requests;
    std::string line;
    for (std::size_t number = 1; std::getline(file, line); ++number) {
        const std::string where = path + " line " + std::to_string(number);
        std::vector<std::string> words;
        try {
            words = lineWords(line);
        } catch (const UsageError& error) {
            throw CaveError(where + ": " + error.what() + "; nothing was joined.");
        }
        if (words.empty() || words.front().starts_with('#')) continue;
        if (words.size() != 2) {
            throw CaveError(where + ": expected two stations (\"P04.0 P03.7\"), not \"" + line +
                            "\"; nothing was joined.");
        }
        requests.push_back({words[0], words[1], where});
    }
    if (file.bad()) throw CaveError("Cannot read " + path + ": nothing was joined.");
    return requests;
}

// "26.25 m and 32.28 m deep: 6.03 m apart"; nothing when a station is not in the cave.
std::optional<std::string> depthsText(const Cave& cave, const cave::Join& join) {
    const auto depths = cave::joinDepths(cave, join);
    if (!depths) return std::nullopt;
    return fixed(depths->a, 2) + " m and " + fixed(depths->b, 2) +
           " m deep: " + fixed(depths->difference(), 2) + " m apart";
}

// A diver joins two lines only where the gauge read the same depth at both:
// a join whose stations disagree is made, with a warning naming both depths.
void warnOfDepths(const Cave& cave, const cave::Join& join, std::ostream& err) {
    const auto depths = cave::joinDepths(cave, join);
    if (!depths || !depths->disagree()) return;
    err << "quavin cave: warning: " << stationText(cave, join.a) << " is at " << fixed(depths->a, 2)
        << " m and " << stationText(cave, join.b) << " at " << fixed(depths->b, 2) << " m, "
        << fixed(depths->difference(), 2)
        << " m apart: check that they are one station (quavin cave unjoin takes it back).\n";
}

int removeJoin(CaveStore& store, int64_t caveId, const Cave& cave, const std::string& first,
               const std::string& second, std::ostream& out) {
    // A join whose station is gone is named in a warning; it goes by those names.
    for (const std::string& opening :
         {"join " + first + " = " + second + ":", "join " + second + " = " + first + ":"}) {
        if (const auto id = warnedReference(cave, cave::ReferenceWarning::Kind::Join, opening)) {
            store.removeJoin(caveId, *id);
            out << "Join removed: " << first << " and " << second << ".\n";
            return kOk;
        }
    }
    const StationRef a = stationOf(cave, first);
    const StationRef b = stationOf(cave, second);
    for (const cave::Join& join : cave.joins) {
        if ((join.a == a && join.b == b) || (join.a == b && join.b == a)) {
            store.removeJoin(caveId, join.id);
            out << "Join removed: " << first << " and " << second << ".\n";
            return kOk;
        }
    }
    throw CaveError(first + " is not joined to " + second + ".");
}

// One pair, several (A B C D ...) or a file of pairs (--from FILE), made in one
// transaction: one refused pair refuses them all, naming it.
int runJoin(CaveStore& store, const std::vector<std::string>& args, std::ostream& out,
            std::ostream& err) {
    static constexpr std::array<OptionSpec, 2> kSpecs{{
        {.name = "--remove"},
        {.name = "--from", .takesValue = true},
    }};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto& given = arguments.positionals;
    if (given.empty()) throw UsageError("missing CAVE STATION STATION");
    const auto from = arguments.value("--from");
    if (from && given.size() > 1)
        throw UsageError("--from FILE gives the stations: not also " + given[1]);
    if (!from && given.size() < 3) throw UsageError("missing CAVE STATION STATION");
    if (!from && given.size() % 2 == 0) {
        throw UsageError("stations come in pairs: " + given.back() + " has no station to join");
    }
    if (arguments.has("--remove") && (from || given.size() != 3)) {
        throw UsageError("--remove takes one pair of stations");
    }
    const int64_t caveId = caveIdOf(store, given[0]);
    const Cave cave = store.load(caveId);
    if (arguments.has("--remove")) return removeJoin(store, caveId, cave, given[1], given[2], out);

    std::vector<JoinRequest> requests;
    if (from) {
        requests = joinsFromFile(*from);
    } else {
        for (std::size_t i = 1; i + 1 < given.size(); i += 2) {
            requests.push_back({given[i], given[i + 1],
                                "pair " + std::to_string((i + 1) / 2) + " (" + given[i] + " " +
                                    given[i + 1] + ")"});
        }
    }
    // One pair needs no naming, and nothing else was refused with it.
    const bool one = !from && requests.size() == 1;
    const auto refusal = [&](const JoinRequest& request, const std::string& what) {
        return one ? what : request.where + ": " + what + " Nothing was joined.";
    };
    std::vector<std::pair<StationRef, StationRef>> pairs;
    for (const JoinRequest& request : requests) {
        try {
            pairs.emplace_back(stationOf(cave, request.a), stationOf(cave, request.b));
        } catch (const CaveError& error) {
            throw CaveError(refusal(request, error.what()));
        }
    }
    try {
        store.addJoins(caveId, pairs);
    } catch (const CaveJoinError& error) {
        throw CaveError(refusal(requests[error.index()], error.what()));
    }
    for (const auto& [a, b] : pairs) {
        out << "Joined: " << stationText(cave, a) << " is " << stationText(cave, b) << ".\n";
        warnOfDepths(cave, {0, a, b}, err);
    }
    return kOk;
}

int runName(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    const auto names = operands(parseArguments(args, {}), 3, "CAVE STATION NAME");
    const int64_t caveId = caveIdOf(store, names[0]);
    const Cave cave = store.load(caveId);
    const StationRef station = stationOf(cave, names[1]);
    store.renameStation(caveId, station, names[2]);
    out << "Station " << names[1] << " is now " << stationText(store.load(caveId), station)
        << ".\n";
    return kOk;
}

int runFix(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    static constexpr std::array<OptionSpec, 5> kSpecs{{
        {.name = "--epsg", .takesValue = true},
        {.name = "--at", .takesValue = true},
        {.name = "--altitude", .takesValue = true},
        {.name = "--water-surface"},
        {.name = "--remove"},
    }};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto names = operands(arguments, 2, "CAVE STATION");
    const int64_t caveId = caveIdOf(store, names[0]);
    const Cave cave = store.load(caveId);
    if (arguments.has("--remove")) {
        const std::string opening = "fixed point at " + names[1] + ":";
        if (const auto id =
                warnedReference(cave, cave::ReferenceWarning::Kind::FixedPoint, opening)) {
            store.removeFixedPoint(caveId, *id);
            out << names[1] << " is no longer fixed.\n";
            return kOk;
        }
    }
    FixedPoint point;
    point.station = stationOf(cave, names[1]);
    if (arguments.has("--remove")) {
        for (const FixedPoint& fixed : cave.fixedPoints) {
            if (fixed.station != point.station) continue;
            store.removeFixedPoint(caveId, fixed.id);
            out << names[1] << " is no longer fixed.\n";
            return kOk;
        }
        throw CaveError(names[1] + " is not fixed.");
    }
    if (const auto epsg = arguments.value("--epsg")) {
        const auto code = cave::parseEpsgCode(*epsg);
        if (!code) throw UsageError("--epsg: not an EPSG code (a whole number, 32633): " + *epsg);
        point.epsg = *code;
        if (!arguments.has("--at")) throw UsageError("--epsg needs --at X,Y,Z");
    }
    if (const auto at = arguments.value("--at")) {
        const auto [x, y, z] = pointValue("--at", *at);
        point.x = x;
        point.y = y;
        point.z = z;
        if (arguments.has("--altitude")) throw UsageError("--at gives the altitude already");
    }
    if (const auto altitude = arguments.value("--altitude")) {
        point.z = numberValue("--altitude", *altitude);
    }
    point.kind = arguments.has("--water-surface") ? FixedPoint::Kind::WaterSurface
                 : point.epsg > 0                 ? FixedPoint::Kind::Coordinates
                                                  : FixedPoint::Kind::LocalOrigin;
    store.addFixedPoint(caveId, point);
    for (const cave::FixMisfit& misfit : cave::fixMisfits(store.load(caveId))) {
        out << "warning: " << misfit.text << '\n';
    }
    out << stationText(cave, point.station) << " fixed at " << fixed(point.x, 3) << ' '
        << fixed(point.y, 3) << ' ' << fixed(point.z, 3)
        << (point.epsg > 0 ? " in EPSG:" + std::to_string(point.epsg) : std::string(" (local)"))
        << (point.kind == FixedPoint::Kind::WaterSurface ? ", the water surface of a sump" : "")
        << ".\n";
    return kOk;
}

// "auto", "none" (not set) or degrees east.
void readDeclination(const std::string& text, Calibration& calibration) {
    if (text == "auto") {
        calibration.declination = Calibration::Declination::Auto;
    } else if (text == "none") {
        calibration.declination = Calibration::Declination::NotSet;
    } else {
        calibration.declination = Calibration::Declination::Degrees;
        calibration.declinationDegrees = numberValue("--declination", text);
    }
}

std::string declinationText(const Calibration& calibration) {
    switch (calibration.declination) {
        case Calibration::Declination::Auto:
            return "auto";
        case Calibration::Declination::Degrees:
            return fixed(calibration.declinationDegrees, 2) + " degrees";
        case Calibration::Declination::NotSet:
            break;
    }
    return "not set";
}

int runCalibrate(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    static constexpr std::array<OptionSpec, 5> kSpecs{{
        {.name = "--trip", .takesValue = true, .repeatable = true},
        {.name = "--declination", .takesValue = true},
        {.name = "--tape", .takesValue = true},
        {.name = "--compass", .takesValue = true},
        {.name = "--depth", .takesValue = true},
    }};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto names = operands(arguments, 1, "CAVE");
    const Cave cave = store.load(caveIdOf(store, names[0]));
    std::set<int64_t> trips;
    for (const auto& [option, value] : arguments.options) {
        if (option == "--trip") trips.insert(static_cast<int64_t>(indexValue(option, value)));
    }
    std::size_t changed = 0;
    for (const cave::Trip& trip : cave.trips) {
        if (!trips.empty() && !trips.count(trip.id)) continue;
        Calibration calibration = trip.calibration;
        if (const auto v = arguments.value("--declination")) readDeclination(*v, calibration);
        if (const auto v = arguments.value("--tape"))
            calibration.tapeOffset = numberValue("--tape", *v);
        if (const auto v = arguments.value("--compass")) {
            calibration.compassOffset = numberValue("--compass", *v);
        }
        if (const auto v = arguments.value("--depth")) {
            calibration.depthOffset = numberValue("--depth", *v);
        }
        store.setCalibration(trip.id, calibration);
        out << "Trip " << trip.id << " (" << trip.date.formatDate() << "): declination "
            << declinationText(calibration) << ", tape " << fixed(calibration.tapeOffset, 2)
            << " m, compass " << fixed(calibration.compassOffset, 2) << " degrees, depth "
            << fixed(calibration.depthOffset, 2) << " m.\n";
        ++changed;
    }
    if (changed < std::max<std::size_t>(trips.size(), 1)) {
        throw CaveError(trips.empty() ? "The cave has no trips yet: add sections first."
                                      : "A --trip is not a trip of " + cave.name +
                                            " (quavin cave show lists them).");
    }
    return kOk;
}

std::string teamText(const cave::Trip& trip);

// "Ana Lima:tape,notes": a name, then the roles after a colon.
cave::TeamMember memberValue(const std::string& text) {
    cave::TeamMember member;
    const std::size_t colon = text.find(':');
    member.name = text.substr(0, colon);
    if (colon == std::string::npos) return member;
    std::size_t start = colon + 1;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        if (end > start) member.roles.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return member;
}

int runTrip(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    static constexpr std::array<OptionSpec, 3> kSpecs{{
        {.name = "--member", .takesValue = true, .repeatable = true},
        {.name = "--no-team"},
        {.name = "--notes", .takesValue = true},
    }};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto names = operands(arguments, 2, "CAVE TRIP");
    const Cave cave = store.load(caveIdOf(store, names[0]));
    const auto tripId = static_cast<int64_t>(indexValue("TRIP", names[1]));
    const auto trip = std::find_if(cave.trips.begin(), cave.trips.end(),
                                   [&](const cave::Trip& t) { return t.id == tripId; });
    if (trip == cave.trips.end()) {
        throw CaveError("Trip " + names[1] + " is not a trip of " + cave.name +
                        " (quavin cave show lists them).");
    }
    cave::Trip changed = *trip;
    std::vector<cave::TeamMember> team;
    for (const auto& [option, value] : arguments.options) {
        if (option == "--member") team.push_back(memberValue(value));
    }
    if (!team.empty() || arguments.has("--no-team")) changed.team = team;
    if (const auto notes = arguments.value("--notes")) changed.notes = *notes;
    store.updateTrip(changed);
    out << "Trip " << changed.id << " (" << changed.date.formatDate() << "): " << teamText(changed)
        << ".\n";
    return kOk;
}

std::string teamText(const cave::Trip& trip) {
    std::string text;
    for (const cave::TeamMember& member : trip.team) {
        if (!text.empty()) text += ", ";
        text += member.name;
        std::string roles;
        for (const std::string& role : member.roles) roles += (roles.empty() ? "" : ", ") + role;
        if (!roles.empty()) text += " (" + roles + ")";
    }
    return text.empty() ? "no team" : text;
}

std::string fixedPointText(const FixedPoint& point) {
    const std::string where = fixed(point.x, 3) + ' ' + fixed(point.y, 3) + ' ' + fixed(point.z, 3);
    switch (point.kind) {
        case FixedPoint::Kind::Coordinates:
            return where + " in EPSG:" + std::to_string(point.epsg);
        case FixedPoint::Kind::WaterSurface:
            return "water surface of a sump at " + where +
                   (point.epsg > 0 ? " in EPSG:" + std::to_string(point.epsg) : " (local)");
        case FixedPoint::Kind::LocalOrigin:
            break;
    }
    return "local origin, " + where;
}

void showCave(const Cave& cave, std::ostream& out) {
    out << "Cave \"" << cave.name << "\": " << cave.sections.size() << " sections, "
        << cave.trips.size() << " trips, " << cave.joins.size() << " joins, "
        << cave.fixedPoints.size() << " fixed points\n";
    out << "Trips:\n";
    for (const cave::Trip& trip : cave.trips) {
        const Calibration& c = trip.calibration;
        out << "  " << trip.id << "  " << trip.date.formatDate() << "  "
            << trip.instrument.value_or("no instrument") << "  " << teamText(trip)
            << "; declination " << declinationText(c) << ", tape " << fixed(c.tapeOffset, 2)
            << " m, compass " << fixed(c.compassOffset, 2) << " degrees, depth "
            << fixed(c.depthOffset, 2) << " m\n";
        if (!trip.notes.empty()) out << "     " << trip.notes << '\n';
    }
    out << "Sections:\n";
    for (const cave::CaveSection& s : cave.sections) {
        out << "  " << s.surveyName << "  library section " << s.librarySectionId
            << (s.part > 0 ? "/" + std::to_string(s.part + 1) : std::string()) << ", "
            << shotCount(s.section) << " shots, stations " << s.surveyName << ".0 to "
            << s.surveyName << '.' << std::max(0, cave::surveyedStations(s.section) - 1)
            << ", trip " << s.tripId << '\n';
    }
    if (!cave.joins.empty()) out << "Joins (id, stations, depths as measured):\n";
    for (const cave::Join& join : cave.joins) {
        out << "  " << join.id << "  " << stationText(cave, join.a) << " is "
            << stationText(cave, join.b);
        const auto depths = cave::joinDepths(cave, join);
        if (depths) {
            out << "  (" << *depthsText(cave, join)
                << (depths->disagree()
                        ? ", more than " + fixed(cave::kJoinDepthTolerance, 1) + " m: check it"
                        : std::string())
                << ")";
        }
        out << '\n';
    }
    if (!cave.fixedPoints.empty()) out << "Fixed points:\n";
    for (const FixedPoint& point : cave.fixedPoints) {
        out << "  " << stationText(cave, point.station) << "  " << fixedPointText(point) << '\n';
    }
    if (!cave.stationNames.empty()) out << "Named stations:\n";
    for (const cave::StationName& named : cave.stationNames) {
        const cave::CaveSection* section = cave::findSection(cave, named.station.sectionId);
        if (!section) continue;
        out << "  " << cave::defaultStationName(section->surveyName, named.station.station)
            << " is \"" << named.name << "\"\n";
    }
    for (const cave::ReferenceWarning& warning : cave.referenceWarnings) {
        out << "Warning: " << warning.text << ".\n";
    }
    for (const cave::FixMisfit& misfit : cave::fixMisfits(cave)) {
        out << "Warning: " << misfit.text << ".\n";
    }
    const cave::Connectivity links = cave::connectivity(cave);
    if (!links.hasFixedPoint && !cave.sections.empty()) {
        out << "No fixed point: the cave hangs from " << cave.sections.front().surveyName
            << ".0 at the origin (quavin cave fix).\n";
    }
    for (const int64_t id : links.unconnected) {
        out << "Warning: " << cave::findSection(cave, id)->surveyName
            << " is joined to no fixed point: it is drawn on its own.\n";
    }
    for (const cave::Trip& trip : cave.trips) {
        if (trip.calibration.declination == Calibration::Declination::NotSet) {
            out << "Declination not set for trip " << trip.id
                << ": its bearings are magnetic, uncorrected (quavin cave calibrate).\n";
        }
    }
    const auto suggested = cave::suggestedJoins(cave);
    if (!suggested.empty()) out << "Suggested joins (not made):\n";
    for (const cave::SuggestedJoin& s : suggested) {
        out << "  " << stationText(cave, s.to) << " starts " << fixed(s.depthDifference, 2)
            << " m and " << fixed(std::abs(s.minutes), 0) << " min from the end of "
            << stationText(cave, s.from) << ": quavin cave join \"" << cave.name << "\" "
            << stationText(cave, s.to) << ' ' << stationText(cave, s.from) << '\n';
    }
}

// How many loops are listed at least; every bad one is.
constexpr std::size_t kLoopsListed = 10;

// The loops as measured, worst first, each with its legs in order, and the
// legs suspected of a blunder with how sure that is.
void printMeasuredLoops(const Cave& cave, const cave::CaveResult& result, std::ostream& out) {
    const auto& loops = result.measuredLoops;
    if (loops.empty()) {
        out << "Loops as measured: none.\n";
        return;
    }
    const auto bad = static_cast<std::size_t>(std::count_if(
        loops.begin(), loops.end(), [](const cave::MeasuredLoop& l) { return l.bad; }));
    out << "Loops as measured, worst first (misclosure, length, against what the instrument "
           "explains; legs in order, = a join):\n";
    const std::size_t listed = std::min(loops.size(), std::max(kLoopsListed, bad));
    for (std::size_t i = 0; i < listed; ++i) {
        out << "  " << i + 1 << ". " << cave::loopFiguresText(loops[i]) << "\n     "
            << cave::loopRingText(cave, result, loops[i]) << '\n';
    }
    if (listed < loops.size()) {
        out << "  ... and " << loops.size() - listed
            << " more loops, each within what the instrument explains.\n";
    }
    if (result.suspectLegs.empty()) {
        out << "No loop misses by more than the instrument explains: no leg is suspected.\n";
        return;
    }
    out << "Suspected legs (the one leg whose error best explains every bad loop):\n";
    for (const cave::SuspectLeg& suspect : result.suspectLegs) {
        out << "  " << cave::suspectText(cave, result, suspect) << '\n';
    }
}

// The id of a join (as show lists it) or its two stations.
int runUnjoin(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    const Arguments arguments = parseArguments(args, {});
    const auto& given = arguments.positionals;
    if (given.size() < 2) throw UsageError("missing CAVE JOIN-ID or CAVE STATION STATION");
    if (given.size() > 3) throw UsageError("unexpected argument " + given[3]);
    const int64_t caveId = caveIdOf(store, given[0]);
    const Cave cave = store.load(caveId);
    if (given.size() == 3) return removeJoin(store, caveId, cave, given[1], given[2], out);
    const auto joinId = static_cast<int64_t>(indexValue("JOIN-ID", given[1]));
    const bool known = std::any_of(cave.joins.begin(), cave.joins.end(),
                                   [&](const cave::Join& join) { return join.id == joinId; }) ||
                       std::any_of(cave.referenceWarnings.begin(), cave.referenceWarnings.end(),
                                   [&](const cave::ReferenceWarning& warning) {
                                       return warning.kind == cave::ReferenceWarning::Kind::Join &&
                                              warning.id == joinId;
                                   });
    if (!known) {
        throw CaveError("There is no join " + given[1] + " in " + cave.name +
                        " (quavin cave show lists them with their ids).");
    }
    store.removeJoin(caveId, joinId);
    out << "Done: " << store.nextUndo()->what << ".\n";
    return kOk;
}

int runUnfix(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    const auto names = operands(parseArguments(args, {}), 2, "CAVE STATION");
    return runFix(store, {names[0], names[1], "--remove"}, out);
}

// A section of the cave by its name there ("P02"), else by its library id.
const cave::CaveSection& sectionOf(const Cave& cave, const std::string& text) {
    for (const cave::CaveSection& section : cave.sections) {
        if (asciiLower(section.surveyName) == asciiLower(text)) return section;
    }
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
        for (const cave::CaveSection& section : cave.sections) {
            if (std::to_string(section.sectionId) == text) return section;
        }
    }
    throw CaveError("There is no section " + text + " in " + cave.name +
                    " (quavin cave show lists its sections).");
}

void listWhatWent(const char* what, const std::vector<std::string>& items, std::ostream& out) {
    if (items.empty()) return;
    out << "  " << what << ':';
    for (std::size_t i = 0; i < items.size(); ++i) out << (i ? ", " : " ") << items[i];
    out << '\n';
}

// Each section is an edit of its own; every one named is found before any goes.
int runRemove(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    const auto& given = parseArguments(args, {}).positionals;
    if (given.size() < 2) throw UsageError("missing CAVE SECTION");
    const int64_t caveId = caveIdOf(store, given[0]);
    const Cave cave = store.load(caveId);
    std::vector<int64_t> sections;
    for (std::size_t i = 1; i < given.size(); ++i) {
        const int64_t id = sectionOf(cave, given[i]).sectionId;
        if (std::find(sections.begin(), sections.end(), id) == sections.end()) {
            sections.push_back(id);
        }
    }
    for (const int64_t id : sections) {
        const SectionRemoval removal = store.sectionRemoval(caveId, id);
        store.removeSection(caveId, id);
        out << "Removed " << removal.section << " from " << cave.name
            << " (it stays in the library)";
        const bool alone =
            removal.joins.empty() && removal.fixedPoints.empty() && removal.stationNames.empty();
        out << (alone ? ".\n" : "; with it went\n");
        listWhatWent("joins", removal.joins, out);
        listWhatWent("fixed points", removal.fixedPoints, out);
        listWhatWent("station names", removal.stationNames, out);
    }
    return kOk;
}

int runRename(CaveStore& store, const std::vector<std::string>& args, std::ostream& out) {
    const auto names = operands(parseArguments(args, {}), 2, "CAVE NEW-NAME");
    const int64_t caveId = caveIdOf(store, names[0]);
    const std::string old = store.load(caveId).name;
    store.renameCave(caveId, names[1]);
    out << "Cave \"" << old << "\" is now \"" << store.load(caveId).name << "\".\n";
    return kOk;
}

std::string counted(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Asked first: without --yes it says what would go and deletes nothing.
int runDelete(CaveStore& store, const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err) {
    static constexpr std::array<OptionSpec, 1> kSpecs{{{.name = "--yes"}}};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto names = operands(arguments, 1, "CAVE");
    const int64_t caveId = caveIdOf(store, names[0]);
    const Cave cave = store.load(caveId);
    const std::string what =
        counted(cave.trips.size(), "trip", "trips") + " (with their teams, notes and " +
        "calibration), " + counted(cave.joins.size(), "join", "joins") + ", " +
        counted(cave.fixedPoints.size(), "fixed point", "fixed points") + " and " +
        counted(cave.stationNames.size(), "station name", "station names");
    const std::string sections = counted(cave.sections.size(), "section", "sections");
    if (!arguments.has("--yes")) {
        err << "quavin cave: deleting \"" << cave.name << "\" deletes its " << what << "; its "
            << sections << " stay in the library. Nothing was deleted: add --yes to delete it.\n";
        return kFailure;
    }
    store.deleteCave(caveId);
    out << "Cave \"" << cave.name << "\" deleted with its " << what << "; its " << sections
        << " stay in the library (quavin cave --undo brings it back).\n";
    return kOk;
}

// quavin cave --undo | --redo: the latest cave edit, whichever cave, the
// window's as well as the tool's.
int runStep(CaveStore& store, bool undo, std::ostream& out, std::ostream& err) {
    const auto step = undo ? store.undo() : store.redo();
    if (!step) {
        err << "quavin cave: nothing to " << (undo ? "undo" : "redo") << ".\n";
        return kFailure;
    }
    out << (undo ? "Undone: " : "Redone: ") << step->what << ".\n";
    return kOk;
}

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

int runCaveExport(CaveStore& store, const std::vector<std::string>& args, std::ostream& out,
                  std::ostream& err) {
    static constexpr std::array<OptionSpec, 4> kSpecs{{
        {.name = "--format", .takesValue = true},
        {.name = "--output", .takesValue = true},
        {.name = "--scale", .takesValue = true},
        {.name = "--force"},
    }};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto names = operands(arguments, 1, "CAVE");
    const CaveFormat& format = caveFormat(arguments.value("--format").value_or(""));
    const auto output = arguments.value("--output");
    if (!output) throw UsageError("missing --output PATH");
    if (!format.extension.empty()) {
        try {
            checkNotFolderPath(*output);
        } catch (const SurveyFileError& error) {
            err << "quavin cave export: " << error.what() << '\n';
            return kFailure;
        }
    }
    const std::string path =
        format.extension.empty() ? *output : quavin::outputPath(*output, format.extension);
    CaveExportOptions options;
    if (const auto scale = arguments.value("--scale")) options.scale = scaleValue(*scale);
    options.replace = arguments.has("--force") ? Replace::Force : Replace::Refuse;
    const Cave cave = store.load(caveIdOf(store, names[0]));
    try {
        format.write(cave, path, options);
    } catch (const SurveyFileError& error) {
        err << "quavin cave export: " << error.what() << '\n';
        return kFailure;
    } catch (const FileWriteError& error) {
        err << "quavin cave export: cannot write " << path << ": " << error.what() << '\n';
        return kFailure;
    }
    out << "Wrote " << path << '\n';
    return kOk;
}

const char* severityText(cave::CaveMessage::Severity severity) {
    switch (severity) {
        case cave::CaveMessage::Severity::Error:
            return "error";
        case cave::CaveMessage::Severity::Warning:
            return "warning";
        case cave::CaveMessage::Severity::Info:
            break;
    }
    return "info";
}

std::string loopText(const cave::CaveResult& result, const cave::Loop& loop) {
    std::string stations;
    for (const std::size_t s : loop.stations) {
        stations += (stations.empty() ? "" : " - ") + result.stations[s].name;
    }
    return fixed(loop.percent, 2) + "%  " + fixed(loop.error, 2) + " m in " +
           fixed(loop.length, 2) + " m  " + stations;
}

int runProcess(CaveStore& store, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err) {
    const auto names = operands(parseArguments(args, {}), 1, "CAVE");
    const Cave cave = store.load(caveIdOf(store, names[0]));
    const cave::CaveResult result = processForTool(cave);
    for (const cave::ReferenceWarning& warning : cave.referenceWarnings) {
        out << "warning: " << warning.text << '\n';
    }
    for (const cave::CaveMessage& m : result.messages) {
        out << severityText(m.severity) << ": ";
        if (m.station) {
            out << *m.station << ": ";
        } else if (m.sectionId) {
            if (const auto* section = cave::findSection(cave, *m.sectionId)) {
                out << section->surveyName << ": ";
            }
        }
        out << m.text << '\n';
    }
    if (result.closedBySurvex) {
        out << result.cavernSummary;
    } else {
        const cave::CaveSummary& s = result.summary;
        out << "Total length " << fixed(s.totalLength, 2) << " m, horizontal "
            << fixed(s.horizontalLength, 2) << " m, vertical range " << fixed(s.verticalRange, 2)
            << " m, " << s.loops << " loops (not closed)";
        if (s.loops > 0) {
            out << ", worst misclosure "
                << (s.loopsUnmeasured == s.loops ? std::string("unknown")
                                                 : fixed(s.worstMisclosure, 1) + " %")
                << " by the sections' own shots";
        }
        out << ".\n";
    }
    printMeasuredLoops(cave, result, out);
    if (!result.loops.empty()) {
        out << "Traverse adjustments (cavern), worst first (misclosure, error in length, "
               "stations):\n";
        for (std::size_t i = 0; i < std::min<std::size_t>(5, result.loops.size()); ++i) {
            out << "  " << loopText(result, result.loops[i]) << '\n';
        }
    }
    if (result.declinationNotSet) {
        out << "Declination not set: bearings are magnetic, uncorrected.\n";
    }
    if (!result.survexFailure.empty()) {
        err << "quavin cave process: " << result.survexFailure << '\n';
        return kFailure;
    }
    return kOk;
}

std::string stationSection(const Cave& cave, const cave::ResultStation& station) {
    if (station.refs.empty()) return {};
    const cave::CaveSection* section = cave::findSection(cave, station.refs.front().sectionId);
    return section ? section->surveyName : std::string();
}

std::string jsonText(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + '"';
}

std::string numbers(std::initializer_list<double> values, const char* separator) {
    std::string text;
    for (const double v : values) text += (text.empty() ? "" : separator) + fixed(v, 3);
    return text;
}

void printStationsJson(const Cave& cave, const cave::CaveResult& result, std::ostream& out) {
    const std::vector<double> depths = cave::stationDepths(cave, result);
    out << "{\"stations\":[";
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        const cave::ResultStation& s = result.stations[i];
        out << (i == 0 ? "" : ",") << "\n{\"name\":" << jsonText(s.name)
            << ",\"section\":" << jsonText(stationSection(cave, s))
            << ",\"east\":" << fixed(s.position.east, 3)
            << ",\"north\":" << fixed(s.position.north, 3) << ",\"up\":" << fixed(s.position.up, 3)
            << ",\"depth\":" << fixed(depths[i], 3) << '}';
    }
    out << "],\n\"legs\":[";
    for (std::size_t i = 0; i < result.legs.size(); ++i) {
        const cave::ResultLeg& leg = result.legs[i];
        const cave::Position& a = result.stations[leg.from].position;
        const cave::Position& b = result.stations[leg.to].position;
        const cave::ProfileEnds along = cave::legProfile(result, leg);
        out << (i == 0 ? "" : ",") << "\n{\"from\":" << jsonText(result.stations[leg.from].name)
            << ",\"to\":" << jsonText(result.stations[leg.to].name) << ",\"plan\":{\"from\":["
            << numbers({a.east, a.north, a.up}, ",") << "],\"to\":["
            << numbers({b.east, b.north, b.up}, ",") << "]},\"profile\":{\"from\":["
            << numbers({along.from, a.up}, ",") << "],\"to\":[" << numbers({along.to, b.up}, ",")
            << "]}}";
    }
    out << "]}\n";
}

// Columns as wide as their widest cell, numbers to the right.
void printTable(const std::vector<std::vector<std::string>>& rows, std::size_t textColumns,
                std::ostream& out) {
    std::vector<std::size_t> width;
    for (const auto& row : rows) {
        width.resize(std::max(width.size(), row.size()), 0);
        for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
    }
    for (const auto& row : rows) {
        std::string line = " ";
        for (std::size_t c = 0; c < row.size(); ++c) {
            const std::string pad(width[c] - row[c].size(), ' ');
            line += ' ';
            line += c < textColumns ? row[c] + pad : pad + row[c];
        }
        out << line.substr(0, line.find_last_not_of(' ') + 1) << '\n';
    }
}

void printStationsText(const Cave& cave, const cave::CaveResult& result, std::ostream& out) {
    const std::vector<double> depths = cave::stationDepths(cave, result);
    out << result.stations.size() << " stations (metres):\n";
    std::vector<std::vector<std::string>> rows{
        {"station", "section", "east", "north", "up", "depth"}};
    for (std::size_t i = 0; i < result.stations.size(); ++i) {
        const cave::ResultStation& s = result.stations[i];
        rows.push_back({s.name, stationSection(cave, s), fixed(s.position.east, 3),
                        fixed(s.position.north, 3), fixed(s.position.up, 3), fixed(depths[i], 3)});
    }
    printTable(rows, 2, out);
    out << result.legs.size()
        << " legs (metres): both ends in plan, then both ends in the extended profile:\n";
    rows = {
        {"from", "to", "east", "north", "up", "east", "north", "up", "along", "up", "along", "up"}};
    for (const cave::ResultLeg& leg : result.legs) {
        const cave::Position& a = result.stations[leg.from].position;
        const cave::Position& b = result.stations[leg.to].position;
        const cave::ProfileEnds along = cave::legProfile(result, leg);
        rows.push_back({result.stations[leg.from].name, result.stations[leg.to].name,
                        fixed(a.east, 3), fixed(a.north, 3), fixed(a.up, 3), fixed(b.east, 3),
                        fixed(b.north, 3), fixed(b.up, 3), fixed(along.from, 3), fixed(a.up, 3),
                        fixed(along.to, 3), fixed(b.up, 3)});
    }
    printTable(rows, 2, out);
}

// Every station and leg where processing placed them, for scripts (--json)
// and for reading; exits 1, after the listing, when Survex did not close the cave.
int runStations(CaveStore& store, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err) {
    static constexpr std::array<OptionSpec, 1> kSpecs{{{.name = "--json"}}};
    const Arguments arguments = parseArguments(args, kSpecs);
    const auto names = operands(arguments, 1, "CAVE");
    const Cave cave = store.load(caveIdOf(store, names[0]));
    const cave::CaveResult result = processForTool(cave, true);
    if (arguments.has("--json")) {
        printStationsJson(cave, result, out);
    } else {
        printStationsText(cave, result, out);
    }
    if (!result.survexFailure.empty()) {
        err << "quavin cave stations: " << result.survexFailure
            << " (placed from the sections' own shots)\n";
        return kFailure;
    }
    return kOk;
}

}  // namespace

std::string caveUsage() {
    std::string formats;
    for (const CaveFormat& format : kCaveFormats) {
        formats +=
            "             " + std::string(format.name) + "  " + std::string(format.summary) + "\n";
    }
    return "usage: quavin cave [--library PATH] list\n"
           "       quavin cave [--library PATH] new NAME\n"
           "       quavin cave [--library PATH] add CAVE (--section ID[/N] | --trip ID | "
           "--all)...\n"
           "       quavin cave [--library PATH] join CAVE STATION STATION [STATION STATION]... "
           "[--remove]\n"
           "       quavin cave [--library PATH] join CAVE --from FILE\n"
           "       quavin cave [--library PATH] unjoin CAVE (JOIN-ID | STATION STATION)\n"
           "       quavin cave [--library PATH] name CAVE STATION NAME\n"
           "       quavin cave [--library PATH] fix CAVE STATION [--altitude Z | --epsg CODE --at "
           "X,Y,Z]\n"
           "                                    [--water-surface] [--remove]\n"
           "       quavin cave [--library PATH] unfix CAVE STATION\n"
           "       quavin cave [--library PATH] calibrate CAVE [--trip ID]... [--declination "
           "auto|none|DEGREES]\n"
           "                                    [--tape M] [--compass DEGREES] [--depth M]\n"
           "       quavin cave [--library PATH] trip CAVE TRIP [--member \"NAME:ROLE,ROLE\"]... "
           "[--no-team] [--notes TEXT]\n"
           "       quavin cave [--library PATH] remove CAVE SECTION...\n"
           "       quavin cave [--library PATH] rename CAVE NEW-NAME\n"
           "       quavin cave [--library PATH] delete CAVE [--yes]\n"
           "       quavin cave [--library PATH] --undo | --redo\n"
           "       quavin cave [--library PATH] show CAVE\n"
           "       quavin cave [--library PATH] export CAVE --format FORMAT --output PATH "
           "[--scale N] [--force]\n"
           "       quavin cave [--library PATH] process CAVE\n"
           "       quavin cave [--library PATH] stations CAVE [--json]\n"
           "\n"
           "A cave joins sections of the library into one survey, closed by Survex.\n"
           "  add        library sections (quavin library list shows their ids); --trip ID\n"
           "             adds every section of the day and instrument of section ID;\n"
           "             ID/2 is the second part of a section split by quavin correct\n"
           "  join       two stations are one point: \"P04.0 P03.7\"; a station is SECTION.N\n"
           "             or the name given with name (\"\" gives it back its own); several\n"
           "             pairs, or --from FILE (two stations a line, \"#\" a comment), are\n"
           "             made together: one refused pair (named by its line) refuses all;\n"
           "             a warning when the two stations' depths as measured (with their\n"
           "             trips' depth offsets) are more than 0.5 m apart\n"
           "  unjoin     a join by its id (show lists them) or by its two stations\n"
           "  fix        a station's place: a local origin (--altitude, default 0), coordinates\n"
           "             in a coordinate system (--epsg 32633 --at 412345,5234567,812), or the\n"
           "             water surface of a sump (--water-surface: depth 0 there)\n"
           "  unfix      the station is no longer fixed (the same as fix --remove)\n"
           "  calibrate  per trip (all without --trip): declination auto (needs a fixed point\n"
           "             with --epsg), none (not set: magnetic bearings taken as true) or\n"
           "             degrees from magnetic to true north, east positive; with an --epsg\n"
           "             fixed point the grid convergence there is applied as well, so that\n"
           "             bearings point to the grid's north; offsets added to every tape,\n"
           "             compass and depth reading\n"
           "  trip       a trip's team (--member, each with its roles; replaces the team) and "
           "notes\n"
           "  remove     sections out of the cave (by their name in it, P02, or library id),\n"
           "             each with its joins, fixed points and station names, printed as\n"
           "             they go; the library keeps the sections\n"
           "  rename     the cave's new name\n"
           "  delete     the cave with its trips, joins, fixed points and station names;\n"
           "             the library keeps its sections. Without --yes it only says what\n"
           "             would go\n"
           "  --undo     takes back the latest cave edit, of any cave, made here or in the\n"
           "             window (kept in the library, so after a restart too); --redo makes\n"
           "             the latest one undone again. Corrections have their own history:\n"
           "             quavin correct --undo\n"
           "  show       the trips, sections, joins (with their ids and the depths of both\n"
           "             stations), fixed points, warnings, suggested joins\n"
           "  export     the whole cave; formats:\n" +
           formats +
           "  process    runs cavern (and extend) and prints its summary, the loops as\n"
           "             measured worst first with the legs suspected of a blunder (show\n"
           "             lists them too) and cavern's five largest traverse adjustments;\n"
           "             exits 1 with cavern's word when Survex does not close the cave\n"
           "  stations   every station (section, east, north, altitude, depth below the\n"
           "             entrance, else a sump's water surface) and every leg's ends in plan\n"
           "             and in the extended profile, as placed by processing; --json gives\n"
           "             "
           "{\"stations\":[{\"name\",\"section\",\"east\",\"north\",\"up\",\"depth\"}],\n"
           "             \"legs\":[{\"from\",\"to\",\"plan\":{\"from\":[e,n,up],\"to\":[...]},\n"
           "             \"profile\":{\"from\":[along,up],\"to\":[...]}}]} (metres)\n"
           "What a cave takes: an EPSG code PROJ knows, with coordinates inside the area\n"
           "where that system is used; a local grid within 10,000 km of its origin; an\n"
           "altitude within 12,000 m either way; a declination within 180 degrees east or\n"
           "west; a tape offset within 10 m, a compass offset within 180 degrees and a\n"
           "depth offset within 1,000 m either way; a team member's name without \"/\"\n"
           "(Therion's break between given names and surname). A cave is fixed either in a\n"
           "coordinate system or on a local grid, not both.\n"
           "A join, fixed point or name stays on its station through corrections; one whose\n"
           "station is gone (its shot deleted, or split off) is kept and shown as a warning.\n"
           "The library is --library PATH, else $QUAVIN_LIBRARY, else library.sqlite in\n"
           "Quavin Link's data folder.\n";
}

// --undo or --redo in place of a subcommand: "undo" or "redo" then, so that
// the rest goes as for a subcommand; the arguments as they were otherwise.
std::vector<std::string> stepAsSubcommand(const std::vector<std::string>& args) {
    std::vector<std::string> words = args;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--library") {
            ++i;
            continue;
        }
        if (words[i].starts_with("--library=")) continue;
        if (words[i] == "--undo" || words[i] == "--redo") words[i] = words[i].substr(2);
        break;
    }
    return words;
}

int runCave(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Invocation invocation = splitInvocation(
        stepAsSubcommand(args),
        "list, new, add, join, unjoin, name, fix, unfix, calibrate, trip, remove, rename, "
        "delete, show, export, process, stations, --undo or --redo");
    static constexpr std::array<std::string_view, 19> kSubcommands{
        "list",   "new",       "add",      "join",   "unjoin", "name",   "fix",
        "unfix",  "calibrate", "trip",     "remove", "rename", "delete", "show",
        "export", "process",   "stations", "undo",   "redo"};
    const std::string& sub = invocation.subcommand;
    // "undo" and "redo" are only ever --undo and --redo.
    if ((sub == "undo" || sub == "redo") &&
        std::find(args.begin(), args.end(), "--" + sub) == args.end()) {
        throw UsageError("unknown subcommand " + sub + " (quavin cave --" + sub + ")");
    }
    if ((sub == "undo" || sub == "redo") && !invocation.rest.empty()) {
        throw UsageError("--" + sub + " takes nothing else: " + invocation.rest.front());
    }
    if (std::find(kSubcommands.begin(), kSubcommands.end(), sub) == kSubcommands.end()) {
        throw UsageError("unknown subcommand " + sub);
    }
    try {
        // Listing and showing only read: they never create a library.
        const bool reads = sub == "list" || sub == "show" || sub == "stations";
        CommandLibrary service(invocation.library,
                               reads ? Library::Access::ReadOnly : Library::Access::ReadWrite);
        return service.wait([&](LibraryContext& c) {
            Library& library = c.library;
            CaveStore& store = c.caves;
            const auto& rest = invocation.rest;
            if (sub == "list") return runList(store, rest, out);
            if (sub == "new") return runNew(store, rest, out);
            if (sub == "add") return runAdd(library, store, rest, out);
            if (sub == "join") return runJoin(store, rest, out, err);
            if (sub == "unjoin") return runUnjoin(store, rest, out);
            if (sub == "unfix") return runUnfix(store, rest, out);
            if (sub == "remove") return runRemove(store, rest, out);
            if (sub == "rename") return runRename(store, rest, out);
            if (sub == "delete") return runDelete(store, rest, out, err);
            if (sub == "undo" || sub == "redo") return runStep(store, sub == "undo", out, err);
            if (sub == "name") return runName(store, rest, out);
            if (sub == "fix") return runFix(store, rest, out);
            if (sub == "calibrate") return runCalibrate(store, rest, out);
            if (sub == "trip") return runTrip(store, rest, out);
            if (sub == "show") return runShow(store, rest, out);
            if (sub == "export") return runCaveExport(store, rest, out, err);
            if (sub == "stations") return runStations(store, rest, out, err);
            return runProcess(store, rest, out, err);
        });
    } catch (const StoppedBySignal& stopped) {
        err << "quavin cave " << sub << ": stopped (" << ::strsignal(stopped.signal)
            << "); cavern was ended and its temporary folder removed.\n";
        return 128 + stopped.signal;
    } catch (const CaveError& error) {
        err << "quavin cave: " << error.what() << '\n';
        return kFailure;
    } catch (const LibraryError& error) {
        err << "quavin cave: " << error.what() << '\n';
        return kFailure;
    }
}

}  // namespace quavin::cli
