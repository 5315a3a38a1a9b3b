// Processing a cave: closed by the program's own adjustment
// (caveadjustment.h, Engine::Adjustment), or the Survex project written to a
// temporary folder, cavern run on it (dump3d to read the results; the
// extended profile our own, or extend's when asked) and everything it says
// mapped back to the sections and stations of the cave.
// Without Survex, or when cavern fails, the cave is placed by our own
// projection and the result says why. Blocking: call it from a worker thread;
// another thread may stop it.
#pragma once

#include <stop_token>
#include <string>

#include "cave.h"
#include "caveresult.h"

namespace quavin::cave {

// Which closes the loops: the program's own least-squares adjustment
// (Survex is then asked only for automatic declination; the window's
// engine) or Survex's cavern (for the caver who wants Survex's own figures,
// the tests' reference, and the tool until its `--survex` choice exists).
enum class Engine { Adjustment, Survex };

// The programs used; a test points them elsewhere to show the case without Survex.
struct SurvexTools {
    Engine engine = Engine::Survex;
    std::string cavern = "cavern";
    std::string extend = "extend";
    std::string dump3d = "dump3d";
    // A limit per program in milliseconds; 0: none. Work is never ended by a
    // silent limit: a caller that sets one is told in the result that the
    // program was stopped by it (kTimeLimitText), never that it refused.
    int timeoutMs = 0;
    // Who stops processing through the stop token, for the line that says
    // it was stopped: "by you (Stop)", "by Ctrl+C".
    std::string stoppedBy = "on request";
    // The most of a program's output kept: dump3d of a cave of 100,000 shots
    // prints some 20 MB; a program printing past this is broken, and stopped.
    std::size_t maxOutputBytes = std::size_t{128} << 20;
    // Whether the result shows the extended profile.
    bool extendedProfile = true;
    // Survex's extend makes it (Survex's own figures, `--survex`); else the
    // program's own profile, by extend's rules, from the adjusted positions.
    bool profileByExtend = false;
};

// Where processing keeps its temporary folders: the system's temporary folder,
// each named kTemporaryPrefix, the process id and a random part. A folder
// whose process is gone (killed before it could remove it) is removed by the
// next processing.
inline constexpr const char* kTemporaryPrefix = "quavin-cavern-";

// Never throws for what Survex does or lacks: that is reported in messages.
// An extended profile that cannot be made is an error message, and
// survexFailure says why (never legs at zero).
// Once `stop` is requested the program running is killed within a fraction of
// a second and the cave is placed by our own projection, the result saying
// that processing was stopped and by whom (stoppedText).
CaveResult processCave(const Cave& cave, const SurvexTools& tools = {}, std::stop_token stop = {});

// The line the result gives when loops could not be closed.
inline constexpr const char* kNoSurvexText =
    "Loops are not closed: Survex (cavern) is not installed. Install it (sudo apt install "
    "survex) and process the cave again; until then each section is drawn from its own shots.";

// The line the result gives when processing was stopped before Survex
// finished: "Loops are not closed: processing was stopped by Ctrl+C before
// Survex finished; ...". kStoppedText is its beginning, whoever stopped it.
inline constexpr const char* kStoppedText = "Loops are not closed: processing was stopped";
std::string stoppedText(const std::string& stoppedBy);

// The failure when a program ran past the caller's limit (SurvexTools::timeoutMs):
// "cavern was stopped by the time limit of 120 s, still working (its last
// line: ...)", never that it refused the cave.
std::string timeLimitText(const std::string& program, int timeoutMs, const std::string& lastLine);

// The line the result gives when automatic declination was asked for but the
// cave was placed without Survex.
inline constexpr const char* kDeclinationNotAppliedText =
    "Automatic declination is not applied: it is computed by Survex, so without it the "
    "bearings of those trips are drawn magnetic, not turned to true north.";

}  // namespace quavin::cave
