/*
 * Builds the bytes written for a command and its log echo; echoLine uses echoText, which replaces
 * what hiddenPassword returns with asterisks.
 */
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

QString hiddenPassword(const QString& trimmedCommand) {
    // Whatever the case of the word: a password must not show because the
    // command was typed "Addwifinet".
    if (commandWord(trimmedCommand).compare(QLatin1String("addwifinet"), Qt::CaseInsensitive) !=
        0) {
        return {};
    }
    const qsizetype first = trimmedCommand.indexOf(QLatin1Char(' '));
    // With no blank, first is -1 and the search starts at 0; the check below rejects that case.
    const qsizetype second = trimmedCommand.indexOf(QLatin1Char(' '), first + 1);
    if (first < 0 || second < 0) return {};
    // "addwifinet home secret" hides "secret", everything after the second blank.
    return trimmedCommand.mid(second + 1);
}

QString echoText(const QString& trimmedCommand) {
    const QString password = hiddenPassword(trimmedCommand);
    if (password.isEmpty()) return trimmedCommand;
    // Drops the password's length from the end, so "addwifinet home secret" shows "addwifinet home
    // ********".
    return trimmedCommand.left(trimmedCommand.size() - password.size()) +
           QStringLiteral("********");
}

QString echoLine(const QString& trimmedCommand, int bytesWritten, qsizetype lineLength) {
    const QString echo = echoText(trimmedCommand);
    // A count that differs from the line's length marks a short or failed write.
    if (bytesWritten == lineLength) return echo;
    return QStringLiteral("Error ") + echo;
}

}  // namespace quavin
