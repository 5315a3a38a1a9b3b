// Any text offered as a DMP file: the reader either returns bytes that write
// back to the same text, or rejects it with a position inside the text.
#include <cstdlib>
#include <string>

#include "dmpformat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const std::vector<uint8_t> bytes = quavin::parseDmp(text);
        const std::string written = quavin::dmpText(bytes);
        // Only trailing whitespace may differ.
        if (text.substr(0, written.size()) != written) std::abort();
        if (text.substr(written.size()).find_first_not_of(" \t\r\n") != std::string_view::npos) {
            std::abort();
        }
    } catch (const quavin::DmpFormatError& error) {
        if (error.position() > size) std::abort();
    }
    return 0;
}
