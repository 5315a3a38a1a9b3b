// A deterministic synthetic cave survey, for the demo, tests and benchmarks:
// the same seed always gives the same sections, on every machine.
#pragma once

#include <cstdint>
#include <vector>

#include "section.h"

namespace quavin {

// sectionCount sections of shotsPerSection shots (at least 2), each ending with
// an EOC shot. Names are a letter and two digits ("P01"), dates fall in
// 2023-2024, headings wander, legs are 0.5 to 15 m with gently changing depth,
// some shots carry left/right/up/down, temperatures are 100 to 150 tenths of a
// degree, shot times increase and a marker shows up now and then. Every metre
// value is a whole number of centimetres, so it survives encoding unchanged.
// A survey of 60 sections or more (the demo's) holds one dive surveyed in
// three sections, P11 to P13: each starts on the day, at the depth and a few
// minutes after where the one before ended, so the cave page suggests joining
// them.
std::vector<Section> sampleSurvey(int sectionCount, int shotsPerSection, uint32_t seed);

// The same survey as the instrument would send it, in record version 5.
std::vector<uint8_t> sampleTransferBuffer(int sectionCount, int shotsPerSection, uint32_t seed);

}  // namespace quavin
