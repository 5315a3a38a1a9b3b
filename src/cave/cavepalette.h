// The colours a cave's sections are drawn in, one per section in cave order:
// the same on screen, on the printed map and in the SVG, so that the legend
// on paper names the colour the caver saw in the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quavin::cave {

struct MapColour {
    std::uint8_t r = 0, g = 0, b = 0;

    bool operator==(const MapColour&) const = default;
};

// Hues a golden angle apart, kept off the reds that loops and suspects are
// drawn in, alternately darker so that neighbours differ in brightness too.
MapColour sectionColour(std::size_t index);

// Sections tied to nothing, drawn beside the cave.
inline constexpr MapColour kLooseSectionColour{153, 153, 153};

// "#8C5A1E".
std::string hexColour(const MapColour& colour);

}  // namespace quavin::cave
