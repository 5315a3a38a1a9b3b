#include "dmpformat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace quavin {
namespace {

// Each byte's item, built once: at most "-128;", five characters.
struct Item {
    std::array<char, 8> text{};
    uint8_t size = 0;
};

constexpr std::array<Item, 256> makeItems() {
    std::array<Item, 256> items{};
    for (int byte = 0; byte < 256; ++byte) {
        const int value = byte > 127 ? byte - 256 : byte;
        Item& item = items[static_cast<std::size_t>(byte)];
        std::array<char, 4> digits{};
        int count = 0;
        int magnitude = value < 0 ? -value : value;
        do {
            digits[static_cast<std::size_t>(count++)] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude > 0);
        if (value < 0) item.text[item.size++] = '-';
        while (count > 0) item.text[item.size++] = digits[static_cast<std::size_t>(--count)];
        item.text[item.size++] = ';';
    }
    return items;
}

constexpr std::array<Item, 256> kItems = makeItems();

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

[[noreturn]] void reject(std::string_view text, std::size_t start) {
    // Show the item up to its ';' (or a few characters of it), so the user can find it.
    std::size_t end = start;
    while (end < text.size() && end - start < 12 && text[end] != ';') ++end;
    std::string shown;
    for (char c : text.substr(start, end - start)) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isprint(u)) {
            shown += c;
        } else {
            static constexpr char kHex[] = "0123456789abcdef";
            shown += "\\x";
            shown += kHex[u >> 4];
            shown += kHex[u & 15];
        }
    }
    const std::string item = start >= text.size() ? "end of text" : "\"" + shown + "\"";
    throw DmpFormatError(start, "malformed item at character " + std::to_string(start) + ": " + item);
}

}  // namespace

std::string dmpText(std::span<const uint8_t> bytes) {
    std::size_t size = 0;
    for (const uint8_t b : bytes) size += kItems[b].size;
    std::string text(size, '\0');
    char* out = text.data();
    for (const uint8_t b : bytes) {
        // Copying a fixed eight bytes is cheaper than a variable-length copy; the
        // spare ones are overwritten by the next item or fall in the slack below.
        const Item& item = kItems[b];
        if (out + 8 <= text.data() + size) {
            std::memcpy(out, item.text.data(), 8);
        } else {
            std::memcpy(out, item.text.data(), item.size);
        }
        out += item.size;
    }
    return text;
}

std::vector<uint8_t> parseDmp(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0 && isBlank(text[end - 1])) --end;

    std::vector<uint8_t> bytes;
    // Items average well over three characters; a guess avoids most regrowth.
    bytes.reserve(end / 3);
    const char* const base = text.data();
    std::size_t pos = 0;
    while (pos < end) {
        const std::size_t start = pos;
        const bool negative = base[pos] == '-';
        if (negative) ++pos;
        int value = 0;
        int digits = 0;
        while (pos < end && digits <= 3 && static_cast<unsigned>(base[pos] - '0') < 10) {
            value = value * 10 + (base[pos] - '0');
            ++pos;
            ++digits;
        }
        const bool leadingZero = digits > 1 && base[pos - static_cast<std::size_t>(digits)] == '0';
        const bool inRange = negative ? (value >= 1 && value <= 128) : value <= 127;
        if (digits == 0 || digits > 3 || leadingZero || !inRange || pos >= end || base[pos] != ';') {
            reject(text.substr(0, end), start);
        }
        ++pos;
        bytes.push_back(static_cast<uint8_t>(negative ? 256 - value : value));
    }
    return bytes;
}

std::string dmpPath(std::string chosen) {
    constexpr std::string_view kExtension = ".dmp";
    const bool hasExtension =
        chosen.size() >= kExtension.size() &&
        std::equal(kExtension.begin(), kExtension.end(), chosen.end() - kExtension.size(),
                   [](char want, char c) {
                       return want == std::tolower(static_cast<unsigned char>(c));
                   });
    if (!hasExtension) chosen += kExtension;
    return chosen;
}

}  // namespace quavin
