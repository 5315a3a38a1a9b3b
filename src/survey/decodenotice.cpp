/*
 * Turns the decoder's summary of a download into the one sentence shown to the caver.
 * decodeDownload runs decodeTransferBuffer once, keeping only the sections its callback marks as
 * kept, then passes that same summary to decodeNotice. The notice counts the bytes from the start
 * of the unfinished section to the buffer's end. For a truncated or broken record, it may add a
 * clock hint, which comes from decoding the buffer a second time as if the year were 2099.
 */
#include "decodenotice.h"

namespace quavin {
namespace {

std::string sectionsKept(std::size_t kept) {
    return std::to_string(kept) + (kept == 1 ? " whole section kept" : " whole sections kept");
}

// "its last 98 bytes were left out", "its last byte was left out".
std::string lastBytesLeftOut(std::string_view owner, std::size_t bytes) {
    if (bytes == 1) return std::string(owner) + " last byte was left out";
    return std::string(owner) + " last " + std::to_string(bytes) + " bytes were left out";
}

// The layout faults, in the words of someone who never saw the record layout.
const char* faultText(DecodeEnd end) {
    switch (end) {
        case DecodeEnd::BadSectionTag:
            return "no section starts";
        case DecodeEnd::BadShotTag:
            return "a shot was expected";
        case DecodeEnd::BadDirection:
            return "a section's direction is neither IN nor OUT";
        case DecodeEnd::BadName:
            return "a section's name is not text";
        case DecodeEnd::Exhausted:
        // These two ends are worded by decodeNotice itself and never reach here, so they fall
        // through to the generic text.
        case DecodeEnd::Truncated:
            break;
    }
    return "the record layout breaks";
}

// Decoding as if the clock said 2099 gets further: a section is dated after
// this computer's clock, which the decoder reads as a broken record.
std::string clockHint(std::span<const uint8_t> buffer, int currentYear,
                      const DecodeSummary& summary) {
    constexpr int kLatestYear = 2099;
    // From 2099 on there is no later year to try, so no hint is given.
    if (currentYear >= kLatestYear) return {};
    const DecodeSummary later = decodeTransferBuffer(buffer, kLatestYear, [](Section&&, bool) {});
    // The hint is kept only when the 2099 decode ends cleanly or stops at a later byte than the
    // real decode did.
    if (later.end != DecodeEnd::Exhausted && later.position <= summary.position) return {};
    return ". A section is probably dated after this computer's clock (" +
           std::to_string(currentYear) +
           "): set the clock right, or decode the saved DMP with quavin decode --year YYYY";
}

}  // namespace

std::string notADownloadText(std::string_view detail) {
    return "not a Quavin download, or damaged (" + std::string(detail) + ")";
}

std::string decodeNotice(std::span<const uint8_t> buffer, int currentYear,
                         const DecodeSummary& summary) {
    // The clamp keeps the subtraction from wrapping. For example, with 500 bytes and sectionStart
    // 402, 98 bytes were left out.
    const std::size_t start = std::min(summary.sectionStart, buffer.size());
    const std::size_t leftOut = buffer.size() - start;
    std::string text;
    switch (summary.end) {
        case DecodeEnd::Exhausted:
            if (summary.kept == 0) text = "holds no sections";
            break;
        case DecodeEnd::Truncated:
            text = "the download ends inside a section: " + lastBytesLeftOut("its", leftOut) +
                   "; " + sectionsKept(summary.kept);
            break;
        default:
            text = notADownloadText(std::string(faultText(summary.end)) + " at byte " +
                                    std::to_string(summary.position) + "; " +
                                    lastBytesLeftOut("the", leftOut) + "; " +
                                    sectionsKept(summary.kept));
            break;
    }
    // A clean end never gets the hint, and a clean end with sections kept gives an empty notice.
    if (text.empty() || summary.end == DecodeEnd::Exhausted) return text;
    return text + clockHint(buffer, currentYear, summary);
}

DecodedDownload decodeDownload(std::span<const uint8_t> buffer, int currentYear) {
    DecodedDownload decoded;
    const DecodeSummary summary =
        decodeTransferBuffer(buffer, currentYear, [&decoded](Section&& section, bool kept) {
            // Sections the decoder did not keep are dropped here.
            if (kept) decoded.sections.push_back(std::move(section));
        });
    decoded.notice = decodeNotice(buffer, currentYear, summary);
    return decoded;
}

}  // namespace quavin
