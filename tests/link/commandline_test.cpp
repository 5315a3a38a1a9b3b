/*
 * Tests the helpers that turn typed text into instrument commands: commandWord takes the leading
 * word, commandLine turns already trimmed text into UTF-8 bytes ending in one line feed, and
 * echoLine builds the line shown back from the command and the count of bytes written.
 */
#include "commandline.h"

#include <gtest/gtest.h>

namespace quavin {
namespace {

TEST(CommandWord, IsTheTextBeforeTheFirstBlank) {
    struct Case {
        const char* command;
        const char* word;
    } cases[] = {
        {"getdata", "getdata"},
        {"getdata now please", "getdata"},
        {"GetData", "GetData"},
        {"eepromwrite 32 255", "eepromwrite"},
        {"addwifinet cave secret", "addwifinet"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commandWord(QString::fromUtf8(c.command)), QString::fromUtf8(c.word))
            << c.command;
    }
}

TEST(CommandLine, IsTheTrimmedTextAndOneLineFeed) {
    const QString typed = QStringLiteral("  getname  ");
    // The test trims first, so commandLine gets "getname"; with its line feed that is 8 bytes.
    const QByteArray line = commandLine(typed.trimmed());
    EXPECT_EQ(line, QByteArray("getname\n"));
    EXPECT_EQ(line.size(), 8);
}

TEST(CommandLine, SendsTextOutsideAsciiAsUtf8) {
    // The accented letter takes two bytes in UTF-8, so the line has more bytes than characters.
    EXPECT_EQ(commandLine(QStringLiteral("addwifinet Grotte\u00e9 pw")),
              QByteArray("addwifinet Grotte\xc3\xa9 pw\n"));
}

TEST(EchoLine, MasksTheWifiPasswordInBothForms) {
    struct Case {
        const char* command;
        int written;
        const char* echo;
    } cases[] = {
        {"getname", 8, "getname"},
        {"getname", 3, "Error getname"},
        {"addwifinet cave s3cret", 23, "addwifinet cave ********"},
        {"addwifinet cave s3cret", 0, "Error addwifinet cave ********"},
        {"addwifinet cave pass with blanks", 33, "addwifinet cave ********"},
        {"addwifinet cave", 16, "addwifinet cave"},
        {"addwifinet", 11, "addwifinet"},
        // The password hides whatever the case of the command word.
        {"Addwifinet cave s3cret", 23, "Addwifinet cave ********"},
        {"ADDWIFINET cave s3cret", 0, "Error ADDWIFINET cave ********"},
    };
    // The expected length comes from commandLine itself, so a written count equal to it echoes
    // plainly, e.g. 23 for the 22-character addwifinet line, and any other count, such as 0 or 3,
    // adds the Error prefix; in every addwifinet case shown, the text from the third word on
    // becomes eight asterisks whatever its length or blanks.
    for (const auto& c : cases) {
        const QString cmd = QString::fromUtf8(c.command);
        EXPECT_EQ(echoLine(cmd, c.written, commandLine(cmd).size()), QString::fromUtf8(c.echo))
            << c.command;
    }
}

}  // namespace
}  // namespace quavin
