/*
 * Turns the instrument's raw answer bytes into text, integers, colours and line lists, and into a
 * readable form for logs. The parse functions decode strictly and return nullopt on bytes that
 * isUtf8 rejects, then trim, parse or split the text.
 */
#include "answerparser.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <limits>

#include "utf8text.h"

namespace quavin {
namespace {

QByteArrayView view(std::span<const uint8_t> bytes) {
    return QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
}

// Accepts hex letters in either case; parseInteger rejects any digit that is not below its base.
int digitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

}  // namespace

std::optional<QString> decodeUtf8Strict(std::span<const uint8_t> bytes) {
    // Keep a leading byte-order mark as a character: the answer is shown as sent.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(view(bytes));
    // The decode runs before the check, and bytes that isUtf8 rejects give nullopt instead of text
    // with replacement characters.
    if (!isUtf8(bytes)) return std::nullopt;
    return text;
}

QString decodeUtf8Lenient(std::span<const uint8_t> bytes) {
    // Stateless: a sequence cut off at the end of the answer shows as U+FFFD
    // instead of being held back for a next call that never comes.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom |
                                                       QStringConverter::Flag::Stateless);
    return decoder(view(bytes));
}

QString answerForLog(std::span<const uint8_t> bytes, qsizetype maxChars) {
    const QString text = decodeUtf8Lenient(bytes);
    QString shown;
    qsizetype used = 0;
    for (const QChar c : text) {
        // maxChars counts decoded UTF-16 units, and the suffix gives the answer's full byte count,
        // e.g. "abc... (120 bytes)" for maxChars 3.
        if (used >= maxChars) {
            return shown + QStringLiteral("... (") + QString::number(bytes.size()) +
                   QStringLiteral(" bytes)");
        }
        if (c == QLatin1Char('\r')) {
            shown += QStringLiteral("\\r");
        } else if (c == QLatin1Char('\n')) {
            shown += QStringLiteral("\\n");
        } else if (c == QLatin1Char('\t')) {
            shown += QStringLiteral("\\t");
        } else if (c.category() == QChar::Other_Control) {
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
        ++used;
    }
    return shown;
}

std::optional<int64_t> parseInteger(const QString& text) {
    const QString s = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    int base = 10;
    // A 0x or 0X prefix switches to base 16 after any sign: "-0x1F" gives -31.
    if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // An empty string, a bare sign or a bare prefix gives nullopt.
    if (i >= s.size()) return std::nullopt;
    // Accumulate as a negative number so that the most negative value fits.
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    for (; i < s.size(); ++i) {
        const int digit = digitValue(s[i]);
        if (digit < 0 || digit >= base) return std::nullopt;
        // Stops before value * base - digit would go below INT64_MIN.
        if (value < (kMin + digit) / base) return std::nullopt;
        value = value * base - digit;
    }
    if (negative) return value;
    // "9223372036854775808" reaches INT64_MIN, which fits only with a minus sign.
    if (value == kMin) return std::nullopt;
    return -value;
}

uint32_t colourFromAnswer(int64_t n) {
    // Keeps the low 32 bits and forces the top byte to 0xFF: -1 gives 0xFFFFFFFF, and 0x123456
    // gives 0xFF123456.
    return static_cast<uint32_t>(static_cast<uint64_t>(n)) | 0xFF000000u;
}

QStringList splitAnswerLines(const QString& text) {
    // Empty lines are dropped, and a lone \n stays inside its line.
    return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

std::optional<QString> parseTextAnswer(std::span<const uint8_t> bytes) {
    auto text = decodeUtf8Strict(bytes);
    if (!text) return std::nullopt;
    // trimmed() strips leading and trailing whitespace, line ends included.
    return text->trimmed();
}

std::optional<int64_t> parseIntegerAnswer(std::span<const uint8_t> bytes) {
    auto text = decodeUtf8Strict(bytes);
    if (!text) return std::nullopt;
    return parseInteger(*text);
}

std::optional<uint32_t> parseColourAnswer(std::span<const uint8_t> bytes) {
    auto n = parseIntegerAnswer(bytes);
    if (!n) return std::nullopt;
    return colourFromAnswer(*n);
}

std::optional<QStringList> parseListAnswer(std::span<const uint8_t> bytes) {
    auto text = decodeUtf8Strict(bytes);
    if (!text) return std::nullopt;
    return splitAnswerLines(*text);
}

}  // namespace quavin
