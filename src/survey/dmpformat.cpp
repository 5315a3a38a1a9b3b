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

// Reads one item at p, which must have at least kLongestItem readable characters
// (the caller pads the tail). Returns the character after the ';', or nullptr.
constexpr std::size_t kLongestItem = 5;  // "-128;"

const char* parseItem(const char* p, uint8_t& byte) {
    const bool negative = *p == '-';
    const char* q = p + (negative ? 1 : 0);
    const unsigned d0 = static_cast<unsigned char>(q[0]) - unsigned{'0'};
    const unsigned d1 = static_cast<unsigned char>(q[1]) - unsigned{'0'};
    if (d0 > 9) return nullptr;
    unsigned value = d0;
    const char* end;
    if (d1 > 9) {
        end = q + 1;
    } else {
        const unsigned d2 = static_cast<unsigned char>(q[2]) - unsigned{'0'};
        if (d0 == 0) return nullptr;  // the writer never writes leading zeros
        if (d2 > 9) {
            value = d0 * 10 + d1;
            end = q + 2;
        } else {
            value = d0 * 100 + d1 * 10 + d2;
            end = q + 3;
        }
    }
    if (*end != ';') return nullptr;
    if (negative ? (value == 0 || value > 128) : value > 127) return nullptr;
    byte = static_cast<uint8_t>(negative ? 256 - value : value);
    return end + 1;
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
    std::size_t size = text.size();
    while (size > 0 && isBlank(text[size - 1])) --size;
    const std::string_view items = text.substr(0, size);

    // Every item takes at least two characters.
    std::vector<uint8_t> bytes(size / 2);
    uint8_t* out = bytes.data();
    const char* p = items.data();
    const char* const end = p + size;
    while (end - p >= static_cast<std::ptrdiff_t>(kLongestItem)) {
        const char* next = parseItem(p, *out);
        if (next == nullptr) reject(items, static_cast<std::size_t>(p - items.data()));
        ++out;
        p = next;
    }
    // The last few items: the same reader over a copy padded with characters
    // that no item may contain, so nothing is read past the text.
    std::array<char, 2 * kLongestItem> tail{};
    const auto left = static_cast<std::size_t>(end - p);
    std::copy(p, end, tail.begin());
    const char* t = tail.data();
    while (t < tail.data() + left) {
        const char* next = parseItem(t, *out);
        const auto offset = static_cast<std::size_t>(p - items.data()) +
                            static_cast<std::size_t>(t - tail.data());
        if (next == nullptr || next > tail.data() + left) reject(items, offset);
        ++out;
        t = next;
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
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
