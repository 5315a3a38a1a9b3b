#include "commandline.h"

namespace quavin {

QString commandWord(const QString& trimmedCommand) {
    const qsizetype blank = trimmedCommand.indexOf(QLatin1Char(' '));
    if (blank < 0) return trimmedCommand;
    return trimmedCommand.left(blank).trimmed();
}

QByteArray commandLine(const QString& trimmedCommand) {
    QByteArray line = trimmedCommand.toUtf8();
    line.append('\n');
    return line;
}

QString echoText(const QString& trimmedCommand) {
    if (commandWord(trimmedCommand) != QLatin1String("addwifinet")) return trimmedCommand;
    const qsizetype first = trimmedCommand.indexOf(QLatin1Char(' '));
    const qsizetype second = trimmedCommand.indexOf(QLatin1Char(' '), first + 1);
    if (first < 0 || second < 0) return trimmedCommand;
    return trimmedCommand.left(second + 1) + QStringLiteral("********");
}

QString echoLine(const QString& trimmedCommand, int bytesWritten, qsizetype lineLength) {
    const QString echo = echoText(trimmedCommand);
    if (bytesWritten == lineLength) return echo;
    return QStringLiteral("Error ") + echo;
}

}  // namespace quavin
