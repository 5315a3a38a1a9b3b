// What a caver is told about a download that did not give whole sections to
// its end, in the same words by the window and every quavin command: what was
// left out and what was kept. Pure: built from the decoder's summary.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "section.h"
#include "transferdecoder.h"

namespace quavin {

// Empty when every byte made whole sections. Otherwise one sentence, shown as
// a warning:
//   "the download ends inside a section: its last N bytes were left out; M whole sections kept"
//   "holds no sections"
//   "not a Quavin download, or damaged (a shot tag was expected at byte P; ...)"
// plus, when decoding against a later clock gets further, a hint that a section
// is dated after this computer's clock (currentYear).
std::string decodeNotice(std::span<const uint8_t> buffer, int currentYear,
                         const DecodeSummary& summary);

// A download decoded: its whole sections, and what was left out of it (the
// notice above; empty when nothing was).
struct DecodedDownload {
    std::vector<Section> sections;
    std::string notice;
};
DecodedDownload decodeDownload(std::span<const uint8_t> buffer, int currentYear);

// "not a Quavin download, or damaged (detail)": a file whose text is not a
// download's, or whose bytes break the record layout.
std::string notADownloadText(std::string_view detail);

}  // namespace quavin
