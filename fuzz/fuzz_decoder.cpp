// Any byte stream from the instrument: the decoder must neither crash nor
// break the promises the rest of the application relies on.
#include <cstdlib>

#include "dmpformat.h"
#include "transferdecoder.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void decode(std::span<const uint8_t> buffer) {
    std::size_t kept = 0;
    std::size_t dropped = 0;
    const quavin::DecodeSummary summary =
        quavin::decodeTransferBuffer(buffer, 2025, [&](quavin::Section&& section, bool isKept) {
            check(isKept == (section.shots.size() > 1));
            check(section.name.size() == 3);
            for (std::size_t i = 0; i + 1 < section.shots.size(); ++i) {
                check(section.shots[i].typeShot != quavin::TypeShot::EOC);
            }
            check(section.dateSurvey.second == 0 && section.dateSurvey.millisecond == 0);
            ++(isKept ? kept : dropped);
        });
    check(summary.kept == kept && summary.dropped == dropped);
    check(summary.position <= buffer.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    decode({data, size});
    // The seeds are DMP files: decode what they hold too, so the fuzzer starts
    // from real sections.
    try {
        decode(quavin::parseDmp({reinterpret_cast<const char*>(data), size}));
    } catch (const quavin::DmpFormatError&) {
    }
    return 0;
}
