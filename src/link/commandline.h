// The command line as the instrument receives it and as the CLI log echoes it.
// A command is its trimmed text followed by one line feed; the instrument's
// commands are ASCII, other text goes out as its UTF-8 bytes.
#pragma once

#include <QByteArray>
#include <QString>

namespace quavin {

// The first word of a trimmed command: the part before the first blank,
// trimmed; the whole text when it has no blank. Compared case-sensitively.
QString commandWord(const QString& trimmedCommand);

// The bytes written for a trimmed command: its UTF-8 bytes and a line feed.
QByteArray commandLine(const QString& trimmedCommand);

// What the CLI log shows for a command. "addwifinet" commands (the word in any
// case) are shown up to
// and including their second blank followed by eight asterisks, so the WiFi
// password never reaches the log; fewer than two blanks: shown whole.
QString echoText(const QString& trimmedCommand);

// The part of an "addwifinet" command (the word in any case) that the echo
// hides: everything after its second blank; empty for other commands.
QString hiddenPassword(const QString& trimmedCommand);

// The echo line: the echo when all of the line's bytes were written,
// otherwise "Error " followed by it.
QString echoLine(const QString& trimmedCommand, int bytesWritten, qsizetype lineLength);

}  // namespace quavin
