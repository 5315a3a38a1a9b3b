// Processing a cave: the Survex project written to a temporary folder, cavern
// run on it (extend for the extended profile, dump3d to read the results) and
// everything it says mapped back to the sections and stations of the cave.
// Without Survex, or when cavern fails, the cave is placed by our own
// projection and the result says why. Blocking: call it from a worker thread.
#pragma once

#include <string>

#include "cave.h"
#include "caveresult.h"

namespace quavin::cave {

// The programs used; a test points them elsewhere to show the case without Survex.
struct SurvexTools {
    std::string cavern = "cavern";
    std::string extend = "extend";
    std::string dump3d = "dump3d";
    int timeoutMs = 120000;  // per program
};

// Never throws for what Survex does or lacks: that is reported in messages.
CaveResult processCave(const Cave& cave, const SurvexTools& tools = {});

// The line the result gives when loops could not be closed.
inline constexpr const char* kNoSurvexText =
    "Loops are not closed: Survex (cavern) is not installed. Install it (sudo apt install "
    "survex) and process the cave again; until then each section is drawn from its own shots.";

}  // namespace quavin::cave
