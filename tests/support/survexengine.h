// Processing with cavern as the engine, as the tests that check Survex's own
// figures (and its absence or failure) process a cave.
#pragma once

#include <stop_token>

#include "caveprocessor.h"

namespace quavin::test {

inline cave::CaveResult processWithSurvex(const cave::Cave& cave, cave::SurvexTools tools = {},
                                          std::stop_token stop = {}) {
    tools.engine = cave::Engine::Survex;
    return cave::processCave(cave, tools, std::move(stop));
}

}  // namespace quavin::test
