// A cave processed for the tool (cavern, and extend for the profile), stopped
// by SIGINT and SIGTERM: cavern and extend are killed and the temporary
// folder removed, then StoppedBySignal is thrown and the command ends with
// 128 + the signal's number.
#pragma once

#include "cave.h"
#include "caveprocessor.h"

namespace quavin::cli {

struct StoppedBySignal {
    int signal = 0;
};

// extend runs only for a command that prints (or draws) the profile.
cave::CaveResult processForTool(const cave::Cave& cave, bool extendedProfile = false);

}  // namespace quavin::cli
