// The installed system files: the udev rule must match the port the program
// looks for, and the menu entry must be valid and open the DMP type the MIME
// file defines.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// The product constant lives next to the port search or in the backend's header.
#include "libserialportbackend.h"
#include "portsearch.h"
#include "toolrun.h"

namespace {

using quavin::test::runTool;
using quavin::test::slurp;

const std::string kPackaging = QUAVIN_SOURCE_DIR "/packaging/";

// One udev rule: "KEY" + operator -> value, e.g. "ATTRS{product}==" -> "...".
using UdevRule = std::map<std::string, std::string>;

// The rules of a rules file; a key that does not parse ends up under "?".
std::vector<UdevRule> parseUdevRules(const std::string& text) {
    static const std::regex pair(
        R"re(\s*([A-Z]+(?:\{[^}]*\})?)\s*(==|!=|\+=|-=|:=|=)\s*"([^"]*)"\s*(,|$))re");
    std::vector<UdevRule> rules;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
        UdevRule rule;
        auto at = line.cbegin();
        std::smatch match;
        while (at != line.cend()) {
            if (!std::regex_search(at, line.cend(), match, pair,
                                   std::regex_constants::match_continuous)) {
                rule["?"] = std::string(at, line.cend());
                break;
            }
            rule[match[1].str() + match[2].str()] = match[3].str();
            at = match[0].second;
        }
        rules.push_back(rule);
    }
    return rules;
}

TEST(UdevRule, GivesTheSeatTheTtyOfTheUsbDeviceThePortSearchLooksFor) {
    const std::vector<UdevRule> rules = parseUdevRules(slurp(kPackaging + "70-quavin-link.rules"));
    ASSERT_EQ(rules.size(), 1u);
    const UdevRule expected{
        {"SUBSYSTEM==", "tty"},
        {"SUBSYSTEMS==", "usb"},
        {"ATTRS{product}==", std::string(quavin::kInstrumentProduct)},
        {"TAG+=", "uaccess"},
    };
    EXPECT_EQ(rules[0], expected);
}

// The first value of KEY= in a desktop entry, "" when absent.
std::string desktopValue(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
    }
    return {};
}

TEST(DesktopEntry, StartsTheWindowAndOpensTheDmpTypeTheMimeFileDefines) {
    const std::string entry = slurp(kPackaging + "quavin-link.desktop");
    EXPECT_EQ(desktopValue(entry, "Exec"), "quavin-link %F");
    EXPECT_EQ(desktopValue(entry, "Icon"), "quavin-link");
    EXPECT_EQ(desktopValue(entry, "MimeType"), "application/x-quavin-dmp;");
    const std::string mime = slurp(kPackaging + "quavin-link-mime.xml");
    EXPECT_NE(mime.find(R"(<mime-type type="application/x-quavin-dmp">)"), std::string::npos);
    EXPECT_NE(mime.find(R"(<glob pattern="*.dmp"/>)"), std::string::npos);
}

TEST(DesktopEntry, PassesDesktopFileValidate) {
    if (runTool("sh", "-c 'command -v desktop-file-validate'").exitCode != 0) {
        GTEST_SKIP() << "desktop-file-validate is not installed (Debian: desktop-file-utils)";
    }
    const auto run = runTool("desktop-file-validate", "'" + kPackaging + "quavin-link.desktop'");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out + run.err, "");  // no warnings or hints either
}

}  // namespace
