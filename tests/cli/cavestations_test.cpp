// quavin cave stations on a real library, processed by the real cavern and
// extend: a ring whose true geometry the test knows, listed as JSON (read
// back by Qt's parser) and as a table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cavetoolfixture.h"
#include "library.h"
#include "shellrun.h"
#include "shotbuilder.h"
#include "toolrun.h"
#include "transferencoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

bool haveSurvex() {
    return std::system("cavern --version >/dev/null 2>&1") == 0 &&
           std::system("extend --version >/dev/null 2>&1") == 0;
}

// A ring that closes exactly: P01 10 m north at 1 m, then 10 m east down to
// 4 m; P02 10 m south at 4 m, then 10 m west up to 1 m, back onto P01.0.
// The sloping legs run sqrt(100 - 9) m in plan.
const double kSlope = std::sqrt(91.0);

std::vector<Section> ringSections() {
    std::vector<Section> sections(2);
    sections[0].name = "P01";
    sections[0].dateSurvey = LocalDateTime::fromCalendar(2025, 3, 3, 10, 0, 0);
    sections[0].shots = {test::leg(10, 0, 1, 1), test::leg(10, 900, 1, 4)};
    sections[1].name = "P02";
    sections[1].dateSurvey = LocalDateTime::fromCalendar(2025, 3, 3, 11, 0, 0);
    sections[1].shots = {test::leg(10, 1800, 4, 4), test::leg(10, 2700, 4, 1)};
    return sections;
}

class CaveStationsTest : public test::CaveToolTest {
protected:
    void SetUp() override {
        makeFolder("quavin-cave-stations");
        const std::string first = importSections(ringSections()).front();
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"new", "Ring"},
                                                   {"add", "Ring", "--trip", first},
                                                   {"join", "Ring", "P02.0", "P01.2"},
                                                   {"join", "Ring", "P02.2", "P01.0"},
                                                   {"fix", "Ring", "P01.0", "--altitude", "-1"},
                                                   {"calibrate", "Ring", "--declination", "0"}}) {
            const test::ToolRun run = cave(args);
            ASSERT_EQ(run.exitCode, 0) << args[0] << ": " << run.err;
        }
    }
};

QJsonObject named(const QJsonArray& stations, const char* name) {
    for (const QJsonValue& s : stations) {
        if (s.toObject().value("name").toString() == QLatin1String(name)) return s.toObject();
    }
    ADD_FAILURE() << "no station " << name;
    return {};
}

TEST_F(CaveStationsTest, JsonListsEveryStationAndEachLegInPlanAndProfile) {
    if (!haveSurvex()) GTEST_SKIP() << "Survex (cavern, extend) is not installed";
    const test::ToolRun run = cave({"stations", "Ring", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(run.out), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n"
                                                     << run.out;
    const QJsonArray stations = document.object().value("stations").toArray();
    const QJsonArray legs = document.object().value("legs").toArray();
    EXPECT_EQ(stations.size(), 4);  // the joins make P02.0 and P02.2 stations of P01
    ASSERT_EQ(legs.size(), 4);

    const struct {
        const char* name;
        const char* section;
        double east, north, up, depth;
    } known[] = {
        // Depths are the gauge's, whatever the cave is fixed by.
        {"P01.0", "P01", 0, 0, -1, 1},
        {"P01.1", "P01", 0, 10, -1, 1},
        {"P01.2", "P01", kSlope, 10, -4, 4},
        {"P02.1", "P02", kSlope, 0, -4, 4},
    };
    for (const auto& k : known) {
        SCOPED_TRACE(k.name);
        const QJsonObject s = named(stations, k.name);
        EXPECT_EQ(s.value("section").toString().toStdString(), k.section);
        EXPECT_NEAR(s.value("east").toDouble(), k.east, 0.006);
        EXPECT_NEAR(s.value("north").toDouble(), k.north, 0.006);
        EXPECT_NEAR(s.value("up").toDouble(), k.up, 0.006);
        EXPECT_NEAR(s.value("depth").toDouble(), k.depth, 0.006);
    }

    // Each leg: its plan ends are its stations', and in the profile it runs its
    // horizontal length at its stations' heights, also the leg extend had to
    // break the ring at.
    for (const QJsonValue& value : legs) {
        const QJsonObject leg = value.toObject();
        const std::string name =
            (leg.value("from").toString() + " - " + leg.value("to").toString()).toStdString();
        SCOPED_TRACE(name);
        const QJsonObject from = named(stations, leg.value("from").toString().toUtf8().data());
        const QJsonArray planFrom = leg.value("plan").toObject().value("from").toArray();
        const QJsonArray planTo = leg.value("plan").toObject().value("to").toArray();
        const QJsonArray profileFrom = leg.value("profile").toObject().value("from").toArray();
        const QJsonArray profileTo = leg.value("profile").toObject().value("to").toArray();
        ASSERT_EQ(planFrom.size(), 3);
        ASSERT_EQ(planTo.size(), 3);
        ASSERT_EQ(profileFrom.size(), 2);
        ASSERT_EQ(profileTo.size(), 2);
        EXPECT_EQ(planFrom[0].toDouble(), from.value("east").toDouble());
        EXPECT_EQ(planFrom[2].toDouble(), from.value("up").toDouble());
        const double horizontal = std::hypot(planTo[0].toDouble() - planFrom[0].toDouble(),
                                             planTo[1].toDouble() - planFrom[1].toDouble());
        const bool sloping = name == "P01.1 - P01.2" || name == "P02.1 - P01.0";
        EXPECT_NEAR(horizontal, sloping ? kSlope : 10.0, 0.011);
        EXPECT_NEAR(std::abs(profileTo[0].toDouble() - profileFrom[0].toDouble()), horizontal,
                    0.011);
        EXPECT_EQ(profileFrom[1].toDouble(), planFrom[2].toDouble());
        EXPECT_EQ(profileTo[1].toDouble(), planTo[2].toDouble());
    }
}

TEST_F(CaveStationsTest, TheTableIsReadableAndBadUseIsRefused) {
    if (!haveSurvex()) GTEST_SKIP() << "Survex (cavern, extend) is not installed";
    test::ToolRun run = cave({"stations", "Ring"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Rows as their words: cavern's positions are to the centimetre.
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        rows.emplace_back(std::istream_iterator<std::string>(words),
                          std::istream_iterator<std::string>());
    }
    const std::vector<std::vector<std::string>> expected = {
        {"4", "stations", "(metres):"},
        {"station", "section", "east", "north", "up", "depth"},
        {"P01.2", "P01", "9.540", "10.000", "-4.000", "4.000"},
        {"from", "to", "east", "north", "up", "east", "north", "up", "along", "up", "along", "up"},
        {"P01.1", "P01.2", "0.000", "10.000", "-1.000", "9.540", "10.000", "-4.000", "10.000",
         "-1.000", "19.540", "-4.000"},
    };
    for (const auto& row : expected) {
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end())
            << row.front() << " " << row[1] << " in\n"
            << run.out;
    }
    run = cave({"stations", "No such cave"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("No such cave"), std::string::npos) << run.err;
    run = cave({"stations"});
    EXPECT_EQ(run.exitCode, 2) << run.err;
}

// Without Survex (no cavern on PATH, as for a caver who has not installed
// it): a square that misses its start by 0.2 m in 40.2 m, fixed in UTM with
// automatic declination. The tool's lengths are the legs' own, the loop is
// left open with its own misclosure, and neither the tool nor the map claims
// a declination it did not apply.
TEST_F(CaveStationsTest, WithoutSurvexTheFiguresAreTheSurveysOwnAndDeclinationIsNotClaimed) {
    std::vector<Section> square(2);
    square[0].name = "P01";
    square[0].dateSurvey = LocalDateTime::fromCalendar(2025, 3, 4, 10, 0, 0);
    square[0].shots = {test::leg(10, 0, 1, 1), test::leg(10, 900, 1, 1)};
    square[1].name = "P02";
    square[1].dateSurvey = LocalDateTime::fromCalendar(2025, 3, 4, 11, 0, 0);
    square[1].shots = {test::leg(10, 1800, 1, 1), test::leg(10.2, 2700, 1, 1)};
    std::vector<std::string> ids;
    {
        Library library(libraryPath());
        const std::vector<uint8_t> bytes = encodeSections(square, 5);
        DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = 2025;
        input.instrumentSerial = "QV-0043";
        library.importDownload(input);
        for (const LibrarySection& s : library.sections()) {
            if (s.instrumentSerial == "QV-0043") ids.push_back(std::to_string(s.id));
        }
    }
    ASSERT_EQ(ids.size(), 2u);
    std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
        return std::stoll(a) < std::stoll(b);
    });
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"new", "Square"},
             {"add", "Square", "--section", ids[0], "--section", ids[1]},
             {"join", "Square", "P02.0", "P01.2"},
             {"join", "Square", "P02.2", "P01.0"},
             {"fix", "Square", "P01.0", "--epsg", "32633", "--at", "450000,5100000,1000"},
             {"calibrate", "Square", "--declination", "auto"}}) {
        const test::ToolRun run = cave(args);
        ASSERT_EQ(run.exitCode, 0) << args[0] << ": " << run.err;
    }

    const fs::path empty = folder_ / "no-survex";
    fs::create_directories(empty);
    const char* path = std::getenv("PATH");
    const std::string savedPath = path ? path : "";
    ::setenv("PATH", empty.c_str(), 1);
    const test::ToolRun process = cave({"process", "Square"});
    const fs::path map = folder_ / "square";
    const test::ToolRun exported =
        cave({"export", "Square", "--format", "pdf", "--output", map.string()});
    ::setenv("PATH", savedPath.c_str(), 1);

    EXPECT_EQ(process.exitCode, 1) << "Survex did not close the cave";
    for (const char* part :
         {"Total length 40.20 m, horizontal 40.20 m",
          "1 loops (not closed), worst misclosure 0.5 % by the sections' own shots",
          "0.50%  0.20 m in 40.20 m", "warning: Automatic declination is not applied"}) {
        EXPECT_NE(process.out.find(part), std::string::npos) << part << " in\n" << process.out;
    }
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const test::ShellRun text =
        test::shell("pdftotext '" + (folder_ / "square.pdf").string() + "' -");
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find("Declination automatic, not applied"), std::string::npos)
        << text.output;
    EXPECT_EQ(text.output.find("IGRF"), std::string::npos);
}

}  // namespace
}  // namespace quavin
