// Any answer the instrument may send: the parsers must neither crash nor
// disagree with the obvious reading, and the marker search must agree with a
// plain search of the whole buffer.
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>

#include "answermarker.h"
#include "answerparser.h"
#include "commandline.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool markerAnywhere(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text.find(quavin::kEndOfAnswer) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> bytes(data, size);

    // Integers: a value that parses prints back to text that parses to it.
    if (const auto n = quavin::parseIntegerAnswer(bytes)) {
        check(quavin::parseInteger(QString::number(*n)) == *n);
        check(quavin::parseColourAnswer(bytes).has_value());
    }
    // Lists: no empty entry ever, and no entry holds the separator.
    if (const auto list = quavin::parseListAnswer(bytes)) {
        for (const QString& entry : *list) {
            check(!entry.isEmpty());
            check(!entry.contains(QStringLiteral("\r\n")));
        }
    }
    // Text: strict decoding fails only where lenient decoding replaced something.
    const QString lenient = quavin::decodeUtf8Lenient(bytes);
    if (!quavin::decodeUtf8Strict(bytes)) check(lenient.contains(QChar(0xFFFD)));

    // The marker search over growing reads finds the marker exactly when a
    // plain search of everything read so far does.
    const std::size_t step = size > 0 ? 1 + data[0] % 16 : 1;
    bool found = false;
    for (std::size_t end = 0; end < size && !found; end += step) {
        const std::size_t newEnd = std::min(size, end + step);
        found = quavin::endOfAnswerArrived(bytes.first(newEnd), end);
        check(found == markerAnywhere(bytes.first(newEnd)));
    }

    // The echo of an add-network command never shows what follows the name.
    const QString command = QStringLiteral("addwifinet ") + lenient.trimmed();
    const QString echo = quavin::echoText(command.trimmed());
    const qsizetype first = command.indexOf(QLatin1Char(' '));
    const qsizetype second = command.indexOf(QLatin1Char(' '), first + 1);
    if (second >= 0) check(echo == command.left(second + 1) + QStringLiteral("********"));
    return 0;
}
