// What the caver wrote reaches every export of a section, and no note breaks
// the file it lands in: each file is read back by its real reader (cavern for
// Survex and Compass, therion, Python's csv module, openpyxl), and with its
// comments taken out it is the file written without the notes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "compassexport.h"
#include "correctedsection.h"
#include "csvexport.h"
#include "excelexport.h"
#include "exporttext.h"
#include "shellrun.h"
#include "shotbuilder.h"
#include "survexexport.h"
#include "surveyexport.h"
#include "therionexport.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;
using test::installed;
using test::leg;
using test::shell;
using test::ShellRun;

// Notes as the caver can type them (one line, UTF-8) with everything a survey
// format gives a meaning: a comment start, a command, quotes, a backslash at
// the end (Therion joins such a line to the next).
const std::string kShotNote = "squeeze; *fix 0 1 2 3 # \"tight\" \\";
const std::string kStationNote = "B: Grotte d\xE2\x80\x99Ours, \"low\" # ; \\";
// Notes that did not come through the checks (an older library, another
// program): line breaks that would start a command, and bytes that are not UTF-8.
const std::string kRawStationNote = "wet\n*end P01\r\n*begin x\n# \xFF";
const std::string kTripLikeShotNote = "first\x0B\x1B[2J \xE9t\xE9";

// P01: three legs and the EOC shot that closes it. Its notes come from
// corrections: a shot note on shot 1, a station note at station 2.
SectionList notedList() {
    Section section;
    section.name = "P01";
    section.direction = SurveyDirection::SURVEY_IN;
    section.dateSurvey = LocalDateTime::fromCalendar(2023, 6, 5, 14, 30, 0);
    Shot end;
    end.typeShot = TypeShot::EOC;
    section.shots = {leg(10.0, 900, 1.0, 2.0), leg(7.5, 1800, 2.0, 4.0), leg(4.25, 2700, 4.0, 3.5),
                     end};
    std::vector<Correction> layer = {
        {Correction::Kind::SetValue, {1, 0}, ShotField::Note, 0, kShotNote, {}},
        {Correction::Kind::StationNote, {2, 0}, ShotField::Length, 0, kStationNote, {}},
    };
    for (const Correction& c : layer) {
        EXPECT_EQ(refusal(applyCorrections(section, {}), c), std::nullopt) << c.value;
    }
    SectionList list = correctedList(applyCorrections(section, layer));
    // The rest as a library filled by other means could hold them.
    list.notes.at(0).stations.at(0) = kRawStationNote;
    list.notes.at(0).stations.at(4) = "at the end \\";
    list.notes.at(0).shots.at(2) = kTripLikeShotNote;
    list.notes.at(0).shots.at(3) = "EOC note";
    // A correction line that is not UTF-8 (a name renamed before names were checked).
    list.corrections.at(0).push_back("name caf\xE9");
    return list;
}

SectionList withoutNotes(SectionList list) {
    list.notes.clear();
    list.corrections.clear();
    return list;
}

class NotesExport : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quavin-notesexport-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
    ShellRun run(const std::string& command) {
        return shell("cd '" + dir.string() + "' && " + command);
    }

    static double totalLength(const std::string& log) {
        std::smatch m;
        if (!std::regex_search(log, m, std::regex(R"(Total length of survey legs = *([0-9.]+)m)")))
            return -1.0;
        return std::stod(m[1]);
    }

    fs::path dir;
    const SectionList list = notedList();
    const SectionList plain = withoutNotes(notedList());
};

using test::contains;
using test::linesOf;
using test::withoutComments;

TEST_F(NotesExport, SurvexCarriesTheNotesAndCavernReadsTheSameSurvey) {
    const std::string svx = survexText(list);
    EXPECT_TRUE(contains(svx, "\n1 2 7.50 180.0 2.00 4.00 ; STD, note: " + kShotNote + "\n"))
        << svx;
    EXPECT_TRUE(contains(svx, "\n; station 2: " + kStationNote + "\n2 3 ")) << svx;
    EXPECT_TRUE(contains(svx,
                         "\n; station 0: wet\n; station 0: *end P01\n; station 0: *begin x\n"
                         "; station 0: # \xEF\xBF\xBD\n0 1 "))
        << svx;
    EXPECT_TRUE(contains(svx, "; STD, note: first  [2J \xEF\xBF\xBDt\xEF\xBF\xBD\n")) << svx;
    EXPECT_TRUE(contains(svx, "\n; shot 3 note: EOC note\n; station 4: at the end \\\n")) << svx;
    EXPECT_TRUE(contains(svx, "; corrected: name caf\xEF\xBF\xBD\n")) << svx;
    EXPECT_EQ(withoutComments(svx, ';'), withoutComments(survexText(plain), ';'));

    if (!installed("cavern")) GTEST_SKIP() << "cavern (Debian package survex) is not installed";
    write("noted.svx", svx);
    const ShellRun cavern = run("cavern noted.svx");
    ASSERT_EQ(cavern.status, 0) << cavern.output;
    EXPECT_FALSE(contains(cavern.output, "error")) << cavern.output;
    EXPECT_FALSE(contains(cavern.output, "warning")) << cavern.output;
    EXPECT_NEAR(totalLength(cavern.output), 21.75, 0.005) << cavern.output;
}

TEST_F(NotesExport, TherionCarriesTheNotesAndCompilesTheSameSurvey) {
    const std::string th = therionText(list);
    // A backslash at the end of a line would join the next leg to the comment.
    EXPECT_TRUE(contains(th, "STD, note: squeeze; *fix 0 1 2 3 # \"tight\" \u29F5\n")) << th;
    EXPECT_TRUE(
        contains(th, "\n    # station 2: B: Grotte d\xE2\x80\x99Ours, \"low\" # ; \u29F5\n"))
        << th;
    EXPECT_TRUE(contains(th, "\n    # station 0: *end P01\n")) << th;
    EXPECT_TRUE(contains(th, "\n    # station 4: at the end \u29F5\n")) << th;
    EXPECT_TRUE(contains(th, "# corrected: name caf\xEF\xBF\xBD\n")) << th;
    EXPECT_EQ(withoutComments(th, '#'), withoutComments(therionText(plain), '#'));

    if (!installed("therion") || !installed("dump3d")) {
        GTEST_SKIP() << "therion (Debian package therion) is not installed";
    }
    write("noted.th", th);
    write("thconfig", "source noted.th\nexport model -fmt survex -o noted.3d\n");
    const ShellRun therion = run("therion thconfig");
    ASSERT_EQ(therion.status, 0) << therion.output;
    std::ifstream logFile(dir / "therion.log");
    std::stringstream log;
    log << logFile.rdbuf();
    EXPECT_FALSE(contains(log.str(), "error")) << log.str();
    EXPECT_FALSE(contains(log.str(), "warning")) << log.str();
    // Every leg arrived: the four stations at the depths the instrument read.
    const ShellRun dump = run("dump3d noted.3d");
    for (const char* node : {"-1.00 [P01.0]", "-2.00 [P01.1]", "-4.00 [P01.2]", "-3.50 [P01.3]"}) {
        EXPECT_TRUE(contains(dump.output, node)) << node << "\n" << dump.output;
    }
}

TEST_F(NotesExport, CompassCarriesTheNotesInItsCommentColumnAndCavernReadsIt) {
    const std::string dat = compassText(list);
    const std::vector<std::string> lines = linesOf(dat);
    const std::vector<std::string> plainLines = linesOf(compassText(plain));
    ASSERT_EQ(lines.size(), plainLines.size()) << dat;
    // Each line is the plain file's line, with the comment of a survey or a
    // shot running on to its end; nothing else changes.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& ours = lines[i];
        const std::string& theirs = plainLines[i];
        ASSERT_FALSE(theirs.empty());
        const std::string stem = theirs.substr(0, theirs.size() - 1);  // without the '\r'
        EXPECT_TRUE(ours.starts_with(stem)) << i << ": " << ours;
        EXPECT_EQ(ours.back(), theirs.back()) << i;
    }
    EXPECT_EQ(std::count(dat.begin(), dat.end(), '\f'), 1);  // one survey, ended once
    EXPECT_TRUE(
        contains(dat, " STD note: station 0: wet / *end P01 / *begin x / # \xEF\xBF\xBD\r\n"))
        << dat;
    EXPECT_TRUE(contains(dat, " STD note: " + kShotNote + "\r\n")) << dat;
    // The EOC shot is no leg: its note and the last station's go to the last leg.
    EXPECT_TRUE(contains(dat, " STD note: first  [2J \xEF\xBF\xBDt\xEF\xBF\xBD; station 2: " +
                                  kStationNote + "; EOC note; station 4: at the end \\\r\n"))
        << dat;

    if (!installed("cavern")) GTEST_SKIP() << "cavern (Debian package survex) is not installed";
    write("noted.dat", dat);
    write("noted.mak", "#noted.dat,P01_0[m,0,0,-1.00];\r\n");
    const ShellRun cavern = run("cavern noted.mak");
    ASSERT_EQ(cavern.status, 0) << cavern.output;
    EXPECT_FALSE(contains(cavern.output, "error")) << cavern.output;
    EXPECT_NEAR(totalLength(cavern.output), 21.75, 0.01) << cavern.output;
}

// The rows as Python's csv module reads them, fields joined by a tab.
std::vector<std::string> csvRows(const fs::path& file) {
    const ShellRun read = shell(
        "/usr/bin/python3 -c 'import csv,sys\n"
        "for row in csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")):\n"
        "    print(\"\\t\".join(row))' '" +
        file.string() + "'");
    EXPECT_EQ(read.status, 0) << read.output;
    return linesOf(read.output);
}

TEST_F(NotesExport, CsvHasANotesColumnAfterTheOthers) {
    write("noted.csv", csvText(list));
    write("plain.csv", csvText(plain));
    const std::vector<std::string> rows = csvRows(dir / "noted.csv");
    const std::vector<std::string> plainRows = csvRows(dir / "plain.csv");
    ASSERT_EQ(rows.size(), 5u);
    ASSERT_EQ(plainRows.size(), 5u);
    EXPECT_TRUE(rows[0].ends_with("\tdirection\tnotes"));
    const std::string notes[] = {
        "station 0: wet / *end P01 / *begin x / # \xEF\xBF\xBD",
        kShotNote,
        "first  [2J \xEF\xBF\xBDt\xEF\xBF\xBD; station 2: " + kStationNote,
        "EOC note; station 4: at the end \\",
    };
    for (std::size_t k = 0; k < 4; ++k) {
        // Every column before keeps its place and its value; the plain list
        // has the column, empty.
        EXPECT_EQ(rows[k + 1], plainRows[k + 1] + notes[k]) << k;
        EXPECT_TRUE(plainRows[k + 1].ends_with("\tSURVEY_IN\t")) << plainRows[k + 1];
    }
}

TEST(CsvNotes, ANoteThatLooksLikeAFormulaStaysText) {
    Section section;
    section.name = "P01";
    section.shots = {leg(1.0, 0, 0.0, 0.0), leg(1.0, 0, 0.0, 0.0)};
    SectionList list{{section}};
    list.notes = {SectionNotes{{"=HYPERLINK(\"http://x\")", "-5 m"}, {}}};
    const std::string csv = csvText(list);
    EXPECT_TRUE(contains(csv, ",\"'=HYPERLINK(\"\"http://x\"\")\"\r\n")) << csv;
    EXPECT_TRUE(contains(csv, ",'-5 m\r\n")) << csv;
}

TEST_F(NotesExport, WorkbookHasTheNotesInColumnP) {
    const fs::path file = dir / "noted.xlsx";
    exportAsExcel(list, file.string());
    const ShellRun read = shell(
        "/usr/bin/python3 -c 'import json,sys,openpyxl\n"
        "sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
        "for row in range(5, 10):\n"
        "    print(json.dumps([sheet.cell(row, c).value for c in "
        "(1, 15, 16)]))' '" +
        file.string() + "'");
    ASSERT_EQ(read.status, 0) << read.output;
    const std::vector<std::string> rows = linesOf(read.output);
    ASSERT_EQ(rows.size(), 5u) << read.output;
    EXPECT_EQ(rows[0], R"(["TypeShot", "Marker", "Notes"])");
    EXPECT_EQ(rows[1], R"(["STD", 0, "station 0: wet / *end P01 / *begin x / # \ufffd"])");
    EXPECT_EQ(rows[2], R"(["STD", 0, "squeeze; *fix 0 1 2 3 # \"tight\" \\"])");
    EXPECT_EQ(rows[3], R"(["STD", 0, "first  [2J \ufffdt\ufffd; station 2: B: Grotte )"
                       R"(d\u2019Ours, \"low\" # ; \\"])");
    EXPECT_EQ(rows[4], R"(["EOC", 0, "EOC note; station 4: at the end \\"])");
}

}  // namespace
}  // namespace quavin
