#include "dmpformat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "asciitext.h"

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

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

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
    throw DmpFormatError(start,
                         "malformed item at character " + std::to_string(start) + ": " + item);
}

// Reads one item at p, which must have kReadWidth readable characters (the
// caller pads the tail). Returns the character after the ';', or nullptr.
// Items of 1 to 3 digits come in random order, so the item is taken apart as
// one 8-byte word instead of character by character: no branch to mispredict.
constexpr std::size_t kReadWidth = 8;
static_assert(std::endian::native == std::endian::little, "the item reader assumes little endian");

const char* parseItem(const char* p, uint8_t& byte) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const bool negative = (word & 0xFF) == '-';
    const uint64_t digits = negative ? word >> 8 : word;
    // The lowest byte equal to ';' (the usual zero-byte test on digits ^ ";;;;;;;;").
    const uint64_t x = digits ^ 0x3B3B3B3B3B3B3B3BULL;
    const uint64_t semicolons = (x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL;
    const int count = std::countr_zero(semicolons) / 8;  // 8 when there is none
    if (count < 1 || count > 3) return nullptr;
    const uint64_t mask = (uint64_t{1} << (8 * count)) - 1;
    const uint64_t chars = digits & mask;
    const uint64_t highNibbles = 0x303030ULL & mask;
    // Every character is '0'..'9': high nibble 3, and low nibble + 6 does not carry.
    if ((chars & 0xF0F0F0ULL) != highNibbles) return nullptr;
    if (((chars + (0x060606ULL & mask)) & 0xF0F0F0ULL) != highNibbles) return nullptr;
    if (count > 1 && (chars & 0x0F) == 0) return nullptr;  // the writer never writes leading zeros
    const uint64_t aligned = (chars & 0x0F0F0FULL) << (8 * (3 - count));
    const auto value = static_cast<unsigned>((aligned & 0xFF) * 100 + (aligned >> 8 & 0xFF) * 10 +
                                             (aligned >> 16 & 0xFF));
    if (negative ? (value == 0 || value > 128) : value > 127) return nullptr;
    byte = static_cast<uint8_t>(negative ? 256 - value : value);
    return p + (negative ? 1 : 0) + count + 1;
}

constexpr std::size_t kBlock = 64;

// The 256 item texts (without their ';') as little-endian words, in a table
// addressed by a multiplicative hash: one look-up both reads and validates an
// item whose length is known. The multiplier is the first one that spreads the
// 256 words over the table without a collision.
class ItemTable {
public:
    ItemTable() {
        for (uint32_t multiplier = 0x9E3779B1u;; multiplier += 2) {
            if (tryBuild(multiplier)) return;
        }
    }

    // The byte of the item of `length` characters at p (4 readable), if it is one.
    bool lookup(const char* p, std::size_t length, uint8_t& byte) const {
        if (length - 1 > 3) return false;  // also rejects 0 through the wrap-around
        uint32_t word;
        std::memcpy(&word, p, sizeof word);
        word &= kLengthMask[length];
        const Entry& entry = slots_[slot(word)];
        if (entry.word != word || entry.length != length) return false;
        byte = entry.byte;
        return true;
    }

private:
    static constexpr int kSlotBits = 13;
    static constexpr std::array<uint32_t, 5> kLengthMask{0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
    struct Entry {
        uint32_t word = 0;
        uint8_t length = 0xFF;  // never a real length: empty slot
        uint8_t byte = 0;
    };

    std::size_t slot(uint32_t word) const { return (word * multiplier_) >> (32 - kSlotBits); }

    bool tryBuild(uint32_t multiplier) {
        multiplier_ = multiplier;
        slots_.assign(std::size_t{1} << kSlotBits, Entry{});
        for (int b = 0; b < 256; ++b) {
            const Item& item = kItems[static_cast<std::size_t>(b)];
            const std::size_t length = item.size - 1u;
            uint32_t word = 0;
            std::memcpy(&word, item.text.data(), length);
            Entry& entry = slots_[slot(word)];
            if (entry.length != 0xFF) return false;
            entry = Entry{word, static_cast<uint8_t>(length), static_cast<uint8_t>(b)};
        }
        return true;
    }

    uint32_t multiplier_ = 0;
    std::vector<Entry> slots_;
};

// Bit i is set when block[i] is ';'.
uint64_t semicolonMask(const char* block) {
#if defined(__SSE2__)
    const __m128i semicolon = _mm_set1_epi8(';');
    uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const auto bits =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, semicolon)));
        mask |= static_cast<uint64_t>(bits) << (16 * i);
    }
    return mask;
#else
    uint64_t mask = 0;
    for (std::size_t i = 0; i < kBlock; ++i) mask |= static_cast<uint64_t>(block[i] == ';') << i;
    return mask;
#endif
}

std::size_t countSemicolons(std::string_view text) {
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i + kBlock <= text.size(); i += kBlock) {
        count += static_cast<std::size_t>(std::popcount(semicolonMask(text.data() + i)));
    }
    return count + static_cast<std::size_t>(
                       std::count(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(), ';'));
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

    // One byte per ';' in a valid text: counting first keeps the output to the
    // size it needs (fresh memory is the dearest part of reading a large file).
    std::vector<uint8_t> bytes(countSemicolons(items));
    uint8_t* out = bytes.data();
    const char* p = items.data();
    const char* const end = p + size;
    // Whole blocks first: the items' ends come from the block's semicolon mask,
    // so finding the next item does not wait for the previous one to be read.
    static const ItemTable table;
    for (const char* block = p; end - block >= static_cast<std::ptrdiff_t>(kBlock + kReadWidth);
         block += kBlock) {
        for (uint64_t ends = semicolonMask(block); ends != 0; ends &= ends - 1) {
            const char* semicolon = block + std::countr_zero(ends);
            uint8_t byte = 0;
            if (!table.lookup(p, static_cast<std::size_t>(semicolon - p), byte)) {
                reject(items, static_cast<std::size_t>(p - items.data()));
            }
            *out++ = byte;  // each accepted item ends at one of the counted semicolons
            p = semicolon + 1;
        }
    }
    while (end - p >= static_cast<std::ptrdiff_t>(kReadWidth)) {
        uint8_t byte = 0;
        const char* next = parseItem(p, byte);
        if (next == nullptr) reject(items, static_cast<std::size_t>(p - items.data()));
        *out++ = byte;  // each accepted item ends at one of the counted semicolons
        p = next;
    }
    // The last few items: the same reader over a copy padded with characters
    // that no item may contain, so nothing is read past the text.
    std::array<char, 2 * kReadWidth> tail{};
    const auto left = static_cast<std::size_t>(end - p);
    std::copy(p, end, tail.begin());
    const char* t = tail.data();
    while (t < tail.data() + left) {
        uint8_t byte = 0;
        const char* next = parseItem(t, byte);
        const auto offset =
            static_cast<std::size_t>(p - items.data()) + static_cast<std::size_t>(t - tail.data());
        if (next == nullptr || next > tail.data() + left) reject(items, offset);
        *out++ = byte;
        t = next;
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

std::string dmpPath(std::string chosen) {
    return withExtension(std::move(chosen), ".dmp");
}

}  // namespace quavin
