// The exports for cave-survey software: their text on a tiny survey, and the
// real survey processors (Survex's cavern, Therion) reading what we write from
// the sample survey.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "compassexport.h"
#include "csvexport.h"
#include "samplesurvey.h"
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

// One section with a measured leg (passage, temperature, time, marker), a
// zero-length leg, and the EOC shot of length 0 that only closes the section.
SectionList tinySurvey() {
    Shot first = leg(10.0, 3605, 1.5, 4.5);  // heading past a full turn: 0.5 degrees
    first.left = 1.0;
    first.right = 2.0;
    first.up = 0.5;
    first.temperature = 215;
    first.hour = 10;
    first.minute = 15;
    first.second = 75;  // carries into 10:16:15
    first.marker = 3;
    Shot still = leg(0.0, -200, 4.5, 4.5);  // negative heading: 340 degrees
    Shot end;
    end.typeShot = TypeShot::EOC;
    Section section;
    section.name = "A B";
    section.direction = SurveyDirection::SURVEY_OUT;
    section.dateSurvey = LocalDateTime::fromCalendar(2023, 6, 5, 14, 30, 0);
    section.shots = {first, still, end};
    return SectionList{{section}};
}

TEST(SurveyNames, AreSafeAndUniqueIgnoringCase) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> expected;
    };
    for (const Case& c : {
             Case{{"P01", "A B", std::string("\0\x7f.", 3), "-ab", ""},
                  {"P01", "A_B", "___", "_ab", "S"}},
             Case{{"P01", "p01", "P01-2", "P01"}, {"P01", "p01-2", "P01-2-2", "P01-3"}},
             Case{{"a:b", "a;b"}, {"a_b", "a_b-2"}},
         }) {
        SectionList list;
        for (const std::string& name : c.names) {
            Section section;
            section.name = name;
            list.sections.push_back(section);
        }
        EXPECT_EQ(surveyNames(list), c.expected);
    }
}

TEST(SurveyExport, CompassBearingIsHeadingOutInOneTurn) {
    for (const auto& [tenths, degrees] : std::map<int64_t, double>{
             {0, 0.0}, {1234, 123.4}, {3600, 0.0}, {3605, 0.5}, {-200, 340.0}, {-32768, 323.2}}) {
        EXPECT_EQ(compassDegrees(leg(1.0, tenths, 0, 0)), degrees) << tenths;
    }
    EXPECT_EQ(fixedDecimal(-0.001, 2), "0.00");
    EXPECT_EQ(fixedDecimal(-0.015, 2), "-0.01");  // -0.015 is held just above it
}

// Rounding follows the exact value of the double: a tie goes to the even
// digit, and a value held just below a tie rounds down.
TEST(SurveyExport, FixedDecimalRoundsTheExactValue) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        {0.125, 2, "0.12"},      {0.375, 2, "0.38"}, {-0.125, 2, "-0.12"},  {1.005, 2, "1.00"},
        {2.5, 0, "2"},           {0.05, 1, "0.1"},   {-0.004, 2, "0.00"},   {12.34, 2, "12.34"},
        {-327.68, 2, "-327.68"}, {0.07, 3, "0.070"}, {1234.5, 1, "1234.5"}, {46.8175, 2, "46.82"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixedDecimal(c.value, c.decimals), c.text) << c.value;
}

TEST(SurveyExport, SurvexHasDivingLegsWithDepthCalibrationAndPassageBlock) {
    EXPECT_EQ(survexText(tinySurvey()),
              "; Quavin Link download: one survey per section\n"
              "\n"
              "*begin A_B\n"
              "; direction SURVEY_OUT\n"
              "*date 2023.06.05\n"
              "*units tape depth left right up down metres\n"
              "*units compass degrees\n"
              "*calibrate depth 0 -1\n"
              "*fix 0 reference 0 0 -1.50\n"
              "*data diving from to tape compass fromdepth todepth\n"
              "0 1 10.00 0.5 1.50 4.50 ; STD, 21.5 degC, 10:16:15, marker 3\n"
              "1 2 0.00 340.0 4.50 4.50 ; STD\n"
              "*data passage station left right up down\n"
              "0 1.00 2.00 0.50 0.00\n"
              "1 - - - -\n"
              "*end A_B\n");
}

TEST(SurveyExport, TherionHasCentrelineWithCalibrationAndDeclination) {
    const std::string th = therionText(tinySurvey());
    for (const std::string line : {
             "survey A_B -declination [0 deg]\n",
             "    date 2023.06.05\n",
             "    calibrate depth 0 -1\n",
             "    fix 0 0 0 -1.50\n",
             "    data diving from to length compass fromdepth todepth left right up down\n",
             "    0 1 10.00 0.5 1.50 4.50 1.00 2.00 0.50 0.00 # STD, 21.5 degC, 10:16:15, "
             "marker 3\n",
             "    1 2 0.00 340.0 4.50 4.50 - - - - # STD\n",
             "  endcentreline\nendsurvey\n",
         }) {
        EXPECT_NE(th.find(line), std::string::npos) << line << "in\n" << th;
    }
    EXPECT_EQ(th.find("2 3"), std::string::npos) << "the EOC shot of length 0 is no leg";
}

TEST(SurveyExport, CompassIsInDecimalFeetWithCrlfAndFormFeeds) {
    SectionList two = tinySurvey();
    two.sections.push_back(two.sections.front());
    const std::string dat = compassText(two);
    EXPECT_EQ(std::regex_search(dat, std::regex("[^\r]\n")), false) << "every line ends CRLF";
    EXPECT_EQ(std::count(dat.begin(), dat.end(), '\f'), 2);
    EXPECT_TRUE(dat.ends_with("\f\r\n"));
    EXPECT_NE(dat.find("SURVEY NAME: A_B-2\r\n"), std::string::npos);
    EXPECT_NE(dat.find("SURVEY DATE: 6 5 2023"), std::string::npos);
    EXPECT_NE(dat.find("FORMAT: DDDDLUDRLADNF\r\n"), std::string::npos);
    // 10 m = 32.81 ft; 3 m deeper over 10 m is -17.46 degrees; LUDR = 1, 0.5, 0, 2 m.
    EXPECT_NE(dat.find("A_B_0 A_B_1 32.81 0.50 -17.46 3.28 1.64 0.00 6.56 STD"), std::string::npos)
        << dat;
    EXPECT_NE(dat.find("A_B_1 A_B_2 0.00 340.00 0.00 -9.90 -9.90 -9.90 -9.90 STD\r\n"),
              std::string::npos)
        << dat;
}

TEST(SurveyExport, CsvHasEveryShotAndUnitsInTheHeader) {
    const std::string csv = csvText(tinySurvey());
    std::istringstream lines(csv);
    std::vector<std::string> rows;
    for (std::string row; std::getline(lines, row);) rows.push_back(row);
    ASSERT_EQ(rows.size(), 4u);  // the header and all three shots, the EOC included
    EXPECT_EQ(rows[0], std::string(kCsvHeader) + "\r");
    EXPECT_EQ(rows[1],
              "A_B,2023-06-05,0,1,STD,10.0,0.5,0.0,360.5,0.0,0.0,1.5,4.5,1.0,2.0,0.5,0.0,21.5,"
              "2023-06-05T10:16:15.000,3,SURVEY_OUT,\r");  // no notes: the last column empty
    EXPECT_TRUE(rows[3].starts_with("A_B,2023-06-05,2,3,EOC,0.0,"));
    // A shot without passage dimensions: its walls are empty cells, not 0.
    EXPECT_NE(rows[2].find(",4.5,4.5,,,,,"), std::string::npos) << rows[2];
}

// ---- The survey processors on the sample survey ----

class SurveyProcessors : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("quavin-processors-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        list.sections = sampleSurvey(12, 9, 4711);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }

    // cavern's "Total length of survey legs", in metres.
    static double totalLength(const std::string& log) {
        std::smatch m;
        EXPECT_TRUE(
            std::regex_search(log, m, std::regex(R"(Total length of survey legs = *([0-9.]+)m)")))
            << log;
        return m.empty() ? -1.0 : std::stod(m[1]);
    }

    // Station name -> z, from a .3d file.
    static std::map<std::string, double> stationHeights(const fs::path& file3d) {
        const ShellRun dump = shell("dump3d '" + file3d.string() + "'");
        std::map<std::string, double> heights;
        const std::regex node(R"(NODE (\S+) (\S+) (\S+) \[([^\]]+)\])");
        for (auto it = std::sregex_iterator(dump.output.begin(), dump.output.end(), node);
             it != std::sregex_iterator(); ++it) {
            heights[(*it)[4]] = std::stod((*it)[3]);
        }
        return heights;
    }

    // The sum of one column of the leg lines: lines that start with two station names.
    static double sumOfColumn(const std::string& text, const std::regex& legLine) {
        double sum = 0.0;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), legLine);
             it != std::sregex_iterator(); ++it) {
            sum += std::stod((*it)[1]);
        }
        return sum;
    }

    // The sum of the measured lengths of every leg of the list, in metres.
    double legLengths() const {
        double sum = 0.0;
        for (const Section& section : list.sections) {
            for (const Shot& shot : section.shots) sum += isLeg(shot) ? shot.length : 0.0;
        }
        return sum;
    }
    double legCount() const {
        double count = 0;
        for (const Section& section : list.sections) {
            for (const Shot& shot : section.shots) count += isLeg(shot) ? 1 : 0;
        }
        return count;
    }

    fs::path dir;
    SectionList list;
};

TEST_F(SurveyProcessors, CavernReadsOurSurvexWithTheLengthsAndDepthsWeWrote) {
    if (!installed("cavern")) GTEST_SKIP() << "cavern (Debian package survex) is not installed";
    const std::string svx = survexText(list);
    const fs::path file = write("sample.svx", svx);
    const ShellRun cavern = shell("cd '" + dir.string() + "' && cavern sample.svx");
    ASSERT_EQ(cavern.status, 0) << cavern.output;
    EXPECT_EQ(cavern.output.find("error"), std::string::npos) << cavern.output;
    EXPECT_EQ(cavern.output.find("warning"), std::string::npos) << cavern.output;

    const double tapes = sumOfColumn(svx, std::regex(R"(\n\d+ \d+ ([0-9.]+) )"));
    EXPECT_NEAR(totalLength(cavern.output), tapes, 0.005);
    // The lengths the instrument measured, not only the ones our text claims.
    EXPECT_NEAR(totalLength(cavern.output), legLengths(), 0.005);

    // Survex folds names to lower case; each station sits at minus the
    // instrument's depth: deeper is lower.
    const auto heights = stationHeights(dir / "sample.3d");
    const std::vector<std::string> names = surveyNames(list);
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        std::string survey = names[i];
        for (char& c : survey) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto& shots = list.sections[i].shots;
        for (std::size_t k = 0; k < shots.size(); ++k) {
            const auto at = heights.find(survey + "." + std::to_string(k + 1));
            ASSERT_NE(at, heights.end()) << survey << "." << k + 1;
            EXPECT_NEAR(at->second, -shots[k].depthOut, 0.011) << at->first;
        }
    }
}

TEST_F(SurveyProcessors, CavernReadsOurCompassFileWithTheLengthsWeWrote) {
    if (!installed("cavern")) GTEST_SKIP() << "cavern (Debian package survex) is not installed";
    const std::string dat = compassText(list);
    write("sample.dat", dat);
    // The sections are separate surveys; a Compass project fixes where each
    // starts (a .dat file cannot), here each first station at its depth.
    std::string mak = "#sample.dat";
    const std::vector<std::string> names = surveyNames(list);
    for (std::size_t i = 0; i < names.size(); ++i) {
        mak += "," + compassStationName(names[i], 0) + "[m,0,0," +
               fixedDecimal(-firstStationDepth(list.sections[i]), 2) + "]";
    }
    write("sample.mak", mak + ";\r\n");
    const ShellRun cavern = shell("cd '" + dir.string() + "' && cavern sample.mak");
    ASSERT_EQ(cavern.status, 0) << cavern.output;
    EXPECT_EQ(cavern.output.find("error"), std::string::npos) << cavern.output;
    EXPECT_EQ(cavern.output.find("warning"), std::string::npos) << cavern.output;

    const double feet = sumOfColumn(dat, std::regex(R"(\n\S+_\d+ \S+_\d+ ([0-9.]+) )"));
    EXPECT_NEAR(totalLength(cavern.output), feet * 0.3048, 0.006);
    // Each length is rounded to 0.01 ft, at most 0.0016 m off.
    EXPECT_NEAR(totalLength(cavern.output), legLengths(), 0.0016 * legCount());

    // The inclination is derived from the depths: a leg that goes deeper goes down.
    const auto heights = stationHeights(dir / "sample.3d");
    for (std::size_t i = 0; i < list.sections.size(); ++i) {
        const auto& shots = list.sections[i].shots;
        for (std::size_t k = 0; k < shots.size(); ++k) {
            const double deeper = shots[k].depthOut - shots[k].depthIn;
            if (std::abs(deeper) < 0.05) continue;
            const double drop = heights.at(compassStationName(names[i], k)) -
                                heights.at(compassStationName(names[i], k + 1));
            EXPECT_GT(drop * deeper, 0.0) << names[i] << " shot " << k;
        }
    }
}

TEST_F(SurveyProcessors, TherionCompilesOurCentrelines) {
    if (!installed("therion") || !installed("dump3d")) {
        GTEST_SKIP() << "therion (Debian package therion) is not installed";
    }
    write("sample.th", therionText(list));
    write("thconfig", "source sample.th\nexport model -fmt survex -o sample-th.3d\n");
    const ShellRun therion = shell("cd '" + dir.string() + "' && therion thconfig");
    ASSERT_EQ(therion.status, 0) << therion.output;
    std::ifstream logFile(dir / "therion.log");
    std::stringstream log;
    log << logFile.rdbuf();
    EXPECT_EQ(log.str().find("error"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find("warning"), std::string::npos) << log.str();

    const auto heights = stationHeights(dir / "sample-th.3d");
    const std::vector<std::string> names = surveyNames(list);
    const auto& shots = list.sections[0].shots;
    for (std::size_t k = 0; k < shots.size(); ++k) {
        const auto at = heights.find(names[0] + "." + std::to_string(k + 1));
        ASSERT_NE(at, heights.end()) << k + 1;
        EXPECT_NEAR(at->second, -shots[k].depthOut, 0.011) << at->first;
    }
}

}  // namespace
}  // namespace quavin
