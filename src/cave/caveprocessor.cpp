/*
 * Turns a cave into a processed result. It builds the model, the measured loops and the
 * fixed-point warnings, then closes the loops either by the program's own adjustment or by running
 * Survex's cavern, dump3d and optionally extend in a temporary folder. Every tool run goes through
 * startTool and finishTool, which poll in short steps so that a stop, the time limit or runaway
 * output kills it. On every way cavern or dump3d of the plan can fail, and on implausible
 * positions, the result falls back to the own projection with a warning. If extend or the reading
 * of its profile fails, only the profile is replaced by the program's own. cavern must finish
 * before extend and dump3d read its cave.3d, and extend runs while the plan is read.
 */
#include "caveprocessor.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>

#include "autodeclination.h"
#include "caveadjustment.h"
#include "caveexport.h"
#include "cavemodel.h"
#include "caveplausibility.h"
#include "extendedprofile.h"
#include "loopanalysis.h"
#include "ownprojection.h"
#include "stationnaming.h"
#include "survexoutput.h"
#include "survexproject.h"

namespace quavin::cave {
namespace {

// The project is written under this name in the temporary folder; cavern's messages are matched
// back to the project by it.
constexpr const char* kProjectFile = "cave.svx";

// The outcome of one tool run. At most one of stopped, timedOut and overflowed is set, and
// finished only when none of them is.
struct Run {
    bool started = false;
    bool finished = false;    // in time, with exit code 0
    bool stopped = false;     // killed because processing was stopped
    bool timedOut = false;    // killed by the caller's time limit
    bool overflowed = false;  // killed for printing past kMaxOutputBytes
    std::string output;       // stdout and stderr together
};

// How often a wait looks whether processing was stopped.
constexpr int kStopPollMs = 50;

// cavern's messages and figures are read in English whatever the caver's locale.
std::unique_ptr<QProcess> startTool(const std::string& program, const QStringList& arguments,
                                    const QString& folder) {
    auto process = std::make_unique<QProcess>();
    process->setWorkingDirectory(folder);
    // stdout and stderr arrive as one stream, so messages keep their order and the size limit
    // covers both.
    process->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With the C locale forced, the parsers of cavern's output always see the same wording and
    // number format.
    environment.insert("LC_ALL", "C.UTF-8");
    environment.insert("LANG", "C.UTF-8");
    environment.remove("LANGUAGE");
    process->setProcessEnvironment(environment);
    // cavern and extend end with the program, whatever ends it (SIGKILL too).
    const pid_t parent = ::getpid();
    // This runs in the child after fork. The getppid check catches a parent that died before the
    // death signal was armed. The signal mask inherited from the parent is cleared so that the
    // tools get signals normally.
    process->setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
    });
    // start returns at once; a program that cannot be started shows up as waitForStarted failing
    // in finishTool.
    process->start(QString::fromStdString(program), arguments);
    return process;
}

// Waits for the program in short steps, so that a stop kills it at once.
Run finishTool(QProcess& process, const SurvexTools& tools, const std::stop_token& stop) {
    const int timeoutMs = tools.timeoutMs;
    Run run;
    // Without a time limit, starting still gets 30 s.
    run.started = process.waitForStarted(timeoutMs > 0 ? timeoutMs : 30000);
    if (!run.started) return run;
    const QDeadlineTimer deadline =
        timeoutMs > 0 ? QDeadlineTimer(timeoutMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    bool ended = false;
    while (!ended) {
        // waitForFinished answers false for a process that ended before it was asked.
        ended = process.waitForFinished(kStopPollMs) || process.state() == QProcess::NotRunning;
        // Read as it comes, so that its pipe never fills and its size is known.
        const QByteArray part = process.readAll();
        run.output.append(part.constData(), static_cast<std::size_t>(part.size()));
        if (ended) break;
        run.stopped = stop.stop_requested();
        // A stop takes precedence, so a run stopped near its deadline reports only that it was
        // stopped.
        run.timedOut = !run.stopped && deadline.hasExpired();
        run.overflowed = run.output.size() > tools.maxOutputBytes;
        if (run.stopped || run.timedOut || run.overflowed) break;
    }
    // The program is killed only when the loop left early; one that ended on its own is left
    // alone.
    if (!ended) {
        process.kill();
        process.waitForFinished(1000);
    }
    // After an overflow the rest is discarded, so the kept output stays near maxOutputBytes.
    if (!run.overflowed) {
        const QByteArray rest = process.readAll();
        run.output.append(rest.constData(), static_cast<std::size_t>(rest.size()));
    }
    // A crash or a nonzero exit code counts as not finished, even if the program ended in time.
    run.finished = ended && !run.overflowed && process.exitStatus() == QProcess::NormalExit &&
                   process.exitCode() == 0;
    return run;
}

Run runTool(const std::string& program, const QStringList& arguments, const QString& folder,
            const SurvexTools& tools, const std::stop_token& stop) {
    // A stop before starting gives a run that never started and never ran the program.
    if (stop.stop_requested()) {
        Run stopped;
        stopped.stopped = true;
        return stopped;
    }
    const auto process = startTool(program, arguments, folder);
    return finishTool(*process, tools, stop);
}

bool writeFile(const QString& path, const std::string& text) {
    std::ofstream file(path.toStdString(), std::ios::binary);
    file << text;
    file.close();
    // The stream state after close also reports a failed final write.
    return static_cast<bool>(file);
}

std::string readFile(const QString& path) {
    std::ifstream file(path.toStdString(), std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The last line a program printed that says something, for a failure it
// gave no message for, quoted in bounded length.
std::string lastLine(const std::string& output) {
    // Trailing blanks and line ends are skipped first. For "a\nerror here\n\n", end is the last
    // 'e', the newline before it is at index 1, so the quoted line is "error here".
    std::size_t end = output.find_last_not_of(" \r\n");
    if (end == std::string::npos) return "it said nothing";
    const std::size_t start = output.rfind('\n', end);
    const std::size_t from = start == std::string::npos ? 0 : start + 1;
    return quotedOutput(std::string_view(output).substr(from, end + 1 - from));
}

// Removes the temporary folders of processings whose program is gone.
void removeStaleFolders() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path temporary = QDir::tempPath().toStdString();
    for (const fs::directory_entry& entry : fs::directory_iterator(temporary, error)) {
        const std::string name = entry.path().filename().string();
        // Folders are named prefix, pid, "-" and a random suffix, as processCave creates them
        // below.
        if (!name.starts_with(kTemporaryPrefix)) continue;
        const std::string rest = name.substr(std::string_view(kTemporaryPrefix).size());
        const std::size_t dash = rest.find('-');
        // The digits must run right up to the dash, so a name such as prefix + "12x-..." is left
        // alone.
        if (dash == 0 || dash == std::string::npos ||
            rest.find_first_not_of("0123456789") != dash) {
            continue;
        }
        const long pid = std::stol(rest.substr(0, dash));
        if (pid <= 0 || pid == ::getpid()) continue;
        // Signal 0 only probes the process. Only ESRCH means it is gone; EPERM means it exists
        // under another user, so its folder is kept.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        // Only folders of this user: another's cannot be removed anyway.
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

CaveMessage messageAbout(const Cave& cave, const SurvexProject& project, const CavernMessage& m) {
    CaveMessage message;
    message.severity = m.severity;
    message.text = m.text;
    // cavern reports a line of the project file; projectLine maps it back to the section and
    // station that produced it.
    const ProjectLine about = projectLine(project, m.line);
    message.sectionId = about.sectionId;
    if (about.sectionId && about.station) {
        message.station = stationName(cave, {*about.sectionId, *about.station});
    }
    return message;
}

void addLoops(const std::vector<Traverse>& traverses, const CaveModel& model, CaveResult& result) {
    for (const Traverse& traverse : traverses) {
        Loop loop;
        for (const std::string& name : traverse.stations) {
            const auto at = model.byProjectName.find(name);
            // Names cavern reports that the model does not know are dropped from the loop.
            if (at == model.byProjectName.end()) continue;
            // Two names of one joined station follow each other: it is one point.
            if (loop.stations.empty() || loop.stations.back() != at->second) {
                loop.stations.push_back(at->second);
            }
        }
        loop.length = traverse.length;
        loop.error = traverse.error;
        loop.percent = traverse.percent;
        loop.ratio = traverse.ratio;
        loop.horizontalError = traverse.horizontalRatio;
        loop.verticalError = traverse.verticalRatio;
        result.loops.push_back(std::move(loop));
    }
    // The worst misclosure comes first, ties keep cavern's order; fillSurvexSummary takes the
    // front as the worst.
    std::stable_sort(result.loops.begin(), result.loops.end(),
                     [](const Loop& a, const Loop& b) { return a.percent > b.percent; });
}

// Positions from dump3d; false when a station of the cave is missing from it.
bool placeFromSurvex(const std::unordered_map<std::string, Position>& plan,
                     const std::unordered_map<std::string, Position>& profile, CaveModel& model) {
    bool whole = true;
    std::vector<bool> seen(model.result.stations.size(), false);
    for (const auto& [name, index] : model.byProjectName) {
        // A joined station has several project names; the first one found in dump3d's positions
        // places it and later names are ignored.
        if (seen[index]) continue;
        const auto at = plan.find(name);
        if (at == plan.end()) continue;
        seen[index] = true;
        model.result.stations[index].position = at->second;
        if (const auto p = profile.find(name); p != profile.end()) {
            model.result.stations[index].profileX = p->second.east;
        }
    }
    // The result is false if any station got no position from any of its names.
    for (const bool s : seen) whole = whole && s;
    return whole;
}

// Each leg's ends in the extended profile, from extend's drawn lines: a line
// whose ends stand where the leg's two stations do gives that leg. Where
// extend broke a loop a station stands at two places; its legs each keep the
// end extend drew them to. Legs no line is found for keep their stations' places.
void placeProfileLegs(const std::vector<Dump3dLine>& lines,
                      const std::vector<std::pair<std::string, Position>>& nodes,
                      CaveModel& model) {
    using Key = std::tuple<long long, long long, long long>;
    // Rounding to centimetres lets the same point from two listings compare equal: an east of
    // 12.344 m gives the key 1234.
    const auto keyOf = [](const Position& p) {
        return Key{std::llround(p.east * 100.0), std::llround(p.north * 100.0),
                   std::llround(p.up * 100.0)};
    };
    std::map<Key, std::vector<std::size_t>> stationsAt;
    for (const auto& [name, position] : nodes) {
        const auto at = model.byProjectName.find(name);
        if (at == model.byProjectName.end()) continue;
        // Several stations can share one place, such as two names joined there or a loop broken by
        // extend.
        auto& here = stationsAt[keyOf(position)];
        if (std::find(here.begin(), here.end(), at->second) == here.end()) {
            here.push_back(at->second);
        }
    }
    std::vector<ResultLeg>& legs = model.result.legs;
    std::map<std::pair<std::size_t, std::size_t>, std::vector<std::size_t>> legsBetween;
    for (std::size_t i = 0; i < legs.size(); ++i) {
        // Legs are keyed by their unordered pair of stations. Each matching line uses up one leg
        // by pop_back, so parallel legs between the same two stations each get a different line.
        legsBetween[std::minmax(legs[i].from, legs[i].to)].push_back(i);
    }
    for (const Dump3dLine& line : lines) {
        const auto from = stationsAt.find(keyOf(line.from));
        const auto to = stationsAt.find(keyOf(line.to));
        if (from == stationsAt.end() || to == stationsAt.end()) continue;
        bool found = false;
        for (const std::size_t a : from->second) {
            for (const std::size_t b : to->second) {
                const auto between = legsBetween.find(std::minmax(a, b));
                if (between == legsBetween.end() || between->second.empty()) continue;
                ResultLeg& leg = legs[between->second.back()];
                between->second.pop_back();
                // The ends are swapped when the line was drawn from the leg's `to` station, so
                // profile ends always follow from and to.
                leg.profile = leg.from == a ? ProfileEnds{line.from.east, line.to.east}
                                            : ProfileEnds{line.to.east, line.from.east};
                found = true;
                break;
            }
            if (found) break;
        }
    }
}

// Our own profile; one that cannot be made is an error, never legs at zero.
void placeOwnProfile(CaveResult& result) {
    try {
        placeExtendedProfile(result);
    } catch (const ProfileError& error) {
        // Partly drawn profiles are cleared, so no leg keeps a position from a failed attempt.
        for (ResultLeg& leg : result.legs) leg.profile.reset();
        for (ResultStation& station : result.stations) station.profileX = 0.0;
        // Processing failed: the tool exits 1 and no map is drawn.
        result.survexFailure = error.what();
        result.messages.push_back(
            {CaveMessage::Severity::Error, error.what(), std::nullopt, std::nullopt});
    }
}

// extend's profile, checked before it is drawn; where extend did not finish,
// or drew what cannot be right, the program's own profile (by the same rules)
// is drawn and the result says why.
void placeExtendProfile(const Run& extended, const Run& profile, CaveModel& model) {
    CaveResult& result = model.result;
    std::optional<std::string> why;
    // Checked in order: extend itself, then dump3d's reading of its file, then the plausibility of
    // what it drew.
    if (!extended.finished) {
        why = "extend did not finish (" + lastLine(extended.output) + ")";
    } else if (!profile.finished) {
        why = "its profile could not be read (dump3d: " + lastLine(profile.output) + ")";
    } else {
        placeProfileLegs(dump3dLines(profile.output), dump3dNodes(profile.output), model);
        // The profile is judged only after the legs were placed from extend's lines.
        why = implausibleProfile(result);
        if (why) why = "extend's profile cannot be right: " + *why;
    }
    if (!why) return;
    result.messages.push_back({CaveMessage::Severity::Warning,
                               "The extended profile is the program's own: " + *why + ".",
                               std::nullopt, std::nullopt});
    // Reached with a reason only; the own profile then replaces extend's and may itself fail as an
    // error.
    placeOwnProfile(result);
}

void fillSurvexSummary(const CavernFigures& figures, CaveResult& result) {
    CaveSummary& summary = result.summary;
    summary.totalLength = figures.totalLength.value_or(0.0);
    summary.horizontalLength = figures.planLength.value_or(0.0);
    // cavern's own loop count is preferred and the loops read from its .err file are the fallback.
    summary.loops = figures.loops.value_or(result.loops.size());
    double low = 0.0, high = 0.0;
    bool first = true;
    for (const ResultStation& s : result.stations) {
        // The first station sets both bounds. With no stations the range is 0.
        low = first ? s.position.up : std::min(low, s.position.up);
        high = first ? s.position.up : std::max(high, s.position.up);
        first = false;
    }
    summary.verticalRange = high - low;
    // The front is the worst because addLoops sorted by percent, highest first.
    summary.worstMisclosure = result.loops.empty() ? 0.0 : result.loops.front().percent;
    result.cavernSummary = figures.summary;
}

void useOwnProjection(const Cave& cave, CaveModel& model, const std::string& why) {
    placeByOwnProjection(cave, model);
    // Clears the flag of a cavern run, since the positions now come from the projection.
    model.result.closedBySurvex = false;
    model.result.messages.push_back(
        {CaveMessage::Severity::Warning, why, std::nullopt, std::nullopt});
    // Survex computes automatic declination; our own projection does not.
    for (const CaveSection& section : cave.sections) {
        for (const Trip& trip : cave.trips) {
            // Any section whose trip wants automatic declination marks it as not applied, because
            // the projection uses bearings as given.
            if (trip.id == section.tripId &&
                trip.calibration.declination == Calibration::Declination::Auto) {
                model.result.declinationNotApplied = true;
            }
        }
    }
    if (model.result.declinationNotApplied) {
        model.result.messages.push_back({CaveMessage::Severity::Warning, kDeclinationNotAppliedText,
                                         std::nullopt, std::nullopt});
    }
}

// The cave closed by the program's own adjustment. Survex is asked only for
// the automatic declination of trips that want it (it knows the magnetic
// field); without it those bearings stay magnetic and the result says so.
void closeOwn(const Cave& cave, CaveModel& model, const SurvexTools& tools,
              const std::stop_token& stop) {
    CaveResult& result = model.result;
    // Every station is placed first, so a stop below still leaves a drawable cave.
    placeByOwnProjection(cave, model);
    std::set<int64_t> automaticTrips;
    for (const CaveSection& section : cave.sections) {
        for (const Trip& trip : cave.trips) {
            if (trip.id == section.tripId &&
                trip.calibration.declination == Calibration::Declination::Auto) {
                automaticTrips.insert(trip.id);
            }
        }
    }
    ResolvedDeclinations automatic;
    // Survex is asked only when some trip wants it, caveEpsg gives a nonzero code, and processing
    // was not stopped.
    if (!automaticTrips.empty() && caveEpsg(cave) != 0 && !stop.stop_requested()) {
        SurvexTools survex = tools;
        survex.engine = Engine::Survex;
        automatic = resolveAutomaticDeclinations(cave, survex);
        for (const int64_t trip : automaticTrips) {
            // Trips whose declination Survex could not give keep magnetic bearings, and the result
            // says so.
            if (!automatic.contains(trip)) result.declinationNotApplied = true;
        }
    }
    // A stop leaves the projection's positions from above, not a half-finished adjustment.
    if (stop.stop_requested()) {
        result.messages.push_back(
            {CaveMessage::Severity::Warning, kStoppedText, std::nullopt, std::nullopt});
        return;
    }
    closeByAdjustment(cave, model, automatic);
    if (result.declinationNotApplied) {
        result.messages.push_back({CaveMessage::Severity::Warning, kDeclinationNotAppliedText,
                                   std::nullopt, std::nullopt});
    }
    // An absurd adjustment is undone: projection positions return and the suspect legs, found
    // against the adjusted cave, are dropped.
    if (const auto absurd = implausiblePlacement(cave, result)) {
        result.survexFailure = *absurd;
        result.messages.push_back(
            {CaveMessage::Severity::Error, *absurd, std::nullopt, std::nullopt});
        result.closedByAdjustment = false;
        placeByOwnProjection(cave, model);
        result.suspectLegs.clear();
    }
}

// A program stopped for printing without end.
std::string overflowText(const std::string& program, const SurvexTools& tools,
                         const std::string& last) {
    return program + " was stopped by this program for printing more than " +
           std::to_string(tools.maxOutputBytes) + " bytes (its last line: " + last + ")";
}

}  // namespace

std::string stoppedText(const std::string& stoppedBy) {
    return std::string(kStoppedText) + (stoppedBy.empty() ? "" : " " + stoppedBy) +
           " before Survex finished; each section is drawn from its own shots.";
}

std::string timeLimitText(const std::string& program, int timeoutMs, const std::string& last) {
    // Quoted lines are cut to 200 characters and an ellipsis.
    constexpr std::size_t kQuoted = 200;
    const std::string quoted = last.size() > kQuoted ? last.substr(0, kQuoted) + "..." : last;
    return program + " was stopped by the time limit of " +
           std::to_string((timeoutMs + 999) / 1000) +
           " s while still working (its last line: " + quoted + ")";
}

CaveResult processCave(const Cave& cave, const SurvexTools& tools, std::stop_token stop) {
    // This runs before this processing's folder exists, and a folder with this process's own pid
    // is never removed.
    removeStaleFolders();
    const SurvexProject project = survexProject(cave);
    CaveModel model = caveModel(cave);
    CaveResult& result = model.result;
    // The loops as measured, whatever cavern makes of them.
    LoopReport loops = analyseLoops(cave, model);
    result.measuredLoops = std::move(loops.loops);
    result.suspectLegs = std::move(loops.suspects);
    // This replaces earlier messages with the project's own, before the misfit warnings are
    // appended after it.
    result.messages = project.messages;
    for (const FixMisfit& misfit : fixMisfits(cave)) {
        result.messages.push_back(
            {CaveMessage::Severity::Warning, misfit.text, misfit.second.sectionId, std::nullopt});
    }
    result.unconnectedSections = project.unconnected;
    result.declinationNotSet = project.declinationNotSet;
    if (cave.sections.empty()) {
        result.messages.push_back({CaveMessage::Severity::Info,
                                   "The cave has no sections yet: add sections to process it.",
                                   std::nullopt, std::nullopt});
        // result refers into model; its contents are moved out as the return value.
        return std::move(result);
    }
    if (tools.engine == Engine::Adjustment) {
        closeOwn(cave, model, tools, stop);
        return std::move(result);
    }

    // The pid in the name is what removeStaleFolders reads to tell whether the folder's owner is
    // still running.
    QTemporaryDir folder(QDir::temp().filePath(QString::fromLatin1(kTemporaryPrefix) +
                                               QString::number(::getpid()) + "-XXXXXX"));
    if (!folder.isValid() || !writeFile(folder.filePath(kProjectFile), project.text)) {
        useOwnProjection(cave, model,
                         "Loops are not closed: no temporary folder for Survex (" +
                             folder.errorString().toStdString() + ").");
        result.survexFailure = result.messages.back().text;
        return std::move(result);
    }
    const Run cavern = runTool(tools.cavern, {QString(kProjectFile)}, folder.path(), tools, stop);
    // A stop is not a failure of processing, so survexFailure stays empty here.
    if (cavern.stopped) {
        useOwnProjection(cave, model, stoppedText(tools.stoppedBy));
        return std::move(result);
    }
    // A program that never started is taken as Survex not being installed.
    if (!cavern.started) {
        useOwnProjection(cave, model, kNoSurvexText);
        result.survexFailure = kNoSurvexText;
        return std::move(result);
    }
    std::string firstError;
    // The first error keeps its station name, so the failure text below points at the shot cavern
    // objected to.
    for (const CavernMessage& m : cavernMessages(cavern.output, kProjectFile)) {
        result.messages.push_back(messageAbout(cave, project, m));
        if (firstError.empty() && m.severity == CaveMessage::Severity::Error) {
            const CaveMessage& message = result.messages.back();
            firstError = (message.station ? *message.station + ": " : std::string()) + m.text;
        }
    }
    if (cavern.timedOut || cavern.overflowed) {
        result.survexFailure =
            cavern.overflowed ? overflowText("cavern", tools, lastLine(cavern.output))
                              : timeLimitText("cavern", tools.timeoutMs, lastLine(cavern.output));
        useOwnProjection(cave, model, "Loops are not closed: " + result.survexFailure + ".");
        return std::move(result);
    }
    if (!cavern.finished) {
        result.survexFailure = "cavern refused the cave: " +
                               (firstError.empty() ? lastLine(cavern.output) : firstError);
        useOwnProjection(cave, model,
                         "Loops are not closed: cavern could not process the cave (see its "
                         "errors); each section is drawn from its own shots.");
        return std::move(result);
    }
    // extend takes longest: the plan is read meanwhile.
    const auto extending =
        tools.extendedProfile && tools.profileByExtend
            ? startTool(tools.extend, {"cave.3d", "cave-extended.3d"}, folder.path())
            : nullptr;
    const Run plan = runTool(tools.dump3d, {"cave.3d"}, folder.path(), tools, stop);
    const Run extended = extending ? finishTool(*extending, tools, stop) : Run{};
    // The extended file is read only when extend finished; otherwise profile is an empty run and
    // no profileX is set.
    const Run profile =
        extended.finished ? runTool(tools.dump3d, {"cave-extended.3d"}, folder.path(), tools, stop)
                          : Run{};
    if (plan.stopped || extended.stopped || profile.stopped || stop.stop_requested()) {
        useOwnProjection(cave, model, stoppedText(tools.stoppedBy));
        return std::move(result);
    }
    // extend (and the reading of its profile) failing leaves our own profile.
    if (plan.timedOut || plan.overflowed) {
        result.survexFailure =
            plan.overflowed ? overflowText("dump3d", tools, lastLine(plan.output))
                            : timeLimitText("dump3d", tools.timeoutMs, lastLine(plan.output));
        useOwnProjection(cave, model, "Loops are not closed: " + result.survexFailure + ".");
        return std::move(result);
    }
    // An unread profile has empty output, so stations are placed in plan only and keep profileX at
    // its default.
    if (!plan.finished ||
        !placeFromSurvex(dump3dStations(plan.output), dump3dStations(profile.output), model)) {
        useOwnProjection(cave, model,
                         "Loops are not closed: cavern's results could not be read (dump3d).");
        result.survexFailure =
            "cavern's results could not be read (dump3d): " + lastLine(plan.output);
        return std::move(result);
    }
    // cavern can finish with positions no survey supports; these are rejected before anything is
    // drawn.
    if (const auto absurd = implausiblePlacement(cave, result)) {
        result.survexFailure = *absurd;
        result.messages.push_back(
            {CaveMessage::Severity::Error, *absurd, std::nullopt, std::nullopt});
        useOwnProjection(cave, model,
                         "Loops are not closed: cavern's positions cannot be right; each section "
                         "is drawn from its own shots.");
        return std::move(result);
    }
    if (tools.extendedProfile) {
        if (extending) {
            placeExtendProfile(extended, profile, model);
        } else {
            // tools.profileByExtend was off, so the program draws its own profile from cavern's
            // positions.
            placeOwnProfile(result);
        }
    }
    result.closedBySurvex = true;
    // The loops are read from the cave.err file cavern wrote next to its results, before
    // fillSurvexSummary uses them.
    addLoops(errTraverses(readFile(folder.filePath("cave.err"))), model, result);
    fillSurvexSummary(cavernFigures(cavern.output), result);
    return std::move(result);
}

}  // namespace quavin::cave
