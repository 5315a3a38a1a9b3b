// Processing a cave: the Survex project written to a temporary folder, cavern
// run on it (extend for the extended profile, dump3d to read the results) and
// everything it says mapped back to the sections and stations of the cave.
// Without Survex, or when cavern fails, the cave is placed by our own
// projection and the result says why. Blocking: call it from a worker thread;
// another thread may stop it.
#pragma once

#include <stop_token>
#include <string>

#include "cave.h"
#include "cavegeoreference.h"
#include "caveresult.h"

namespace quavin::cave {

// The programs used; a test points them elsewhere to show the case without Survex.
struct SurvexTools {
    std::string cavern = "cavern";
    std::string extend = "extend";
    std::string dump3d = "dump3d";
    int timeoutMs = 120000;  // per program
    // extend runs only for a result that shows the extended profile.
    bool extendedProfile = true;
};

// Where processing keeps its temporary folders: the system's temporary folder,
// each named kTemporaryPrefix, the process id and a random part. A folder
// whose process is gone (killed before it could remove it) is removed by the
// next processing.
inline constexpr const char* kTemporaryPrefix = "quavin-cavern-";

// Never throws for what Survex does or lacks: that is reported in messages.
// Once `stop` is requested the program running is killed within a fraction of
// a second and the cave is placed by our own projection, the result saying
// that processing was stopped (kStoppedText). The cave is processed in its
// one coordinate system (cavegeoreference.h). Automatic declinations are
// worked out first (autodeclination.h) unless `automatic` is given (then a
// trip missing from it is left to cavern's *declination auto, whose grid
// convergence is checked against ours); one that cannot be is an error.
CaveResult processCave(const Cave& cave, const SurvexTools& tools = {}, std::stop_token stop = {},
                       const ResolvedDeclinations* automatic = nullptr);

// The line the result gives when loops could not be closed.
inline constexpr const char* kNoSurvexText =
    "Loops are not closed: Survex (cavern) is not installed. Install it (sudo apt install "
    "survex) and process the cave again; until then each section is drawn from its own shots.";

// The line the result gives when processing was stopped before Survex finished.
inline constexpr const char* kStoppedText =
    "Loops are not closed: processing was stopped before Survex finished; each section is "
    "drawn from its own shots.";

// The line the result gives when automatic declination was asked for but the
// cave was placed without Survex.
inline constexpr const char* kDeclinationNotAppliedText =
    "Automatic declination is not applied: it is computed by Survex, so without it the "
    "bearings of those trips are drawn magnetic, not turned to true north.";

}  // namespace quavin::cave
