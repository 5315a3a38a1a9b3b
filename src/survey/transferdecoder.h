// Decodes the instrument's "getdata" answer (record versions 2 to 5) into sections.
// Pure: no clock, no state. The decoder stops at the first byte that breaks the
// record layout and keeps every section completed before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "section.h"

namespace quavin {

// Called once per completed section, in buffer order; kept is false for a
// completed section of fewer than two shots (dropped). Never called for the
// section under construction when decoding stops.
using SectionSink = std::function<void(Section&& section, bool kept)>;

// Why decoding ended. Exhausted: fewer than three bytes were left before a new
// section. Truncated: a read went past the end of the buffer (this includes a
// version or year scan that found nothing before the end).
enum class DecodeEnd { Exhausted, Truncated, BadSectionTag, BadShotTag, BadDirection, BadName };

struct DecodeSummary {
    DecodeEnd end;
    // Exhausted: where the next section would have started; Truncated: the
    // buffer length; otherwise the index of the byte that broke the layout.
    std::size_t position;
    std::size_t kept;
    std::size_t dropped;
    // Where the section that decoding stopped in began (Exhausted: where the
    // unread bytes begin): the bytes from here on made no section.
    std::size_t sectionStart = 0;
};

// Like SectionSink, with the bytes the section was decoded from: [begin, end)
// of the buffer, from its record version byte through its last byte, so that
// decoding exactly those bytes gives the same section again.
using SectionRecordSink =
    std::function<void(Section&& section, bool kept, std::size_t begin, std::size_t end)>;

// Decodes the whole buffer. currentYear is the full local year (2025): the
// year byte of a section is taken only from 16 up to currentYear - 2000.
DecodeSummary decodeTransferBuffer(std::span<const uint8_t> buffer, int currentYear,
                                   const SectionSink& sink);
// decodeTransferBuffer, telling each section's bytes too.
DecodeSummary decodeTransferRecords(std::span<const uint8_t> buffer, int currentYear,
                                    const SectionRecordSink& sink);

// Why decoding stopped before the end of the buffer, in one line for the CLI
// log and the tool: at which byte, why, how many bytes were left unread; empty
// when it ran to the end. When decoding as if the clock said 2099 gets
// further, the likely cause is a section dated after the computer's clock
// (currentYear), and the line says so.
std::string decodeStopLine(std::span<const uint8_t> buffer, int currentYear,
                           const DecodeSummary& summary);

// The kept sections of the buffer, in order.
std::vector<Section> decodeSections(std::span<const uint8_t> buffer, int currentYear);

}  // namespace quavin
