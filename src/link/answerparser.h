// Turning an instrument answer (the transfer buffer, marker removed) into a
// value. Every parser returns nothing when the answer does not parse; the
// caller then leaves its field unchanged.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <span>

namespace quavin {

// UTF-8 text; nothing when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(std::span<const uint8_t> bytes);
// UTF-8 text with U+FFFD for invalid sequences (what the CLI log shows).
QString decodeUtf8Lenient(std::span<const uint8_t> bytes);

// Decimal integer with optional sign, white space ignored at both ends; "0x"
// or "0X" after the sign makes the digits hexadecimal. 64-bit; overflow fails.
std::optional<int64_t> parseInteger(const QString& text);
// The answer of "getcolor" as an opaque ARGB colour: n | 0xFF000000, its low
// 32 bits. An RGB answer gets full alpha; an answer that already carries full
// alpha (0xFFFF0000) stays as it is instead of wrapping to 0xFEFF0000.
uint32_t colourFromAnswer(int64_t n);
// Lines split at every CR LF pair, empty pieces removed.
QStringList splitAnswerLines(const QString& text);

// An answer as one line of the CLI log: decoded leniently, line breaks and
// other control characters written as escapes (\r, \n, \t, \xNN), and
// when longer than maxChars cut there with "... (N bytes)" after it.
QString answerForLog(std::span<const uint8_t> bytes, qsizetype maxChars = 80);

// The same on raw answers, as the reads use them.
std::optional<QString> parseTextAnswer(std::span<const uint8_t> bytes);
std::optional<int64_t> parseIntegerAnswer(std::span<const uint8_t> bytes);
std::optional<uint32_t> parseColourAnswer(std::span<const uint8_t> bytes);
std::optional<QStringList> parseListAnswer(std::span<const uint8_t> bytes);

}  // namespace quavin
