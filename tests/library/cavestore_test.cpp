// Caves kept in a real library file: names unique, sections grouped into
// trips by day and instrument, station names unique in their cave, joins and
// fixed points checked, a calibration kept as given ("not set" is not 0), and
// a library of the schema before caves brought up to date with its downloads.
#include "cavestore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "shotbuilder.h"
#include "transferencoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;
using cave::StationRef;

Section section(const std::string& name, int day, int hour, int shots) {
    Section s;
    s.name = name;
    s.dateSurvey = LocalDateTime::fromCalendar(2025, 3, day, hour, 0, 0);
    for (int k = 0; k < shots; ++k) s.shots.push_back(test::leg(5.0, 900, k, k + 1.0));
    return s;
}

class CaveStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("quavin-cavestore-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path() const { return (folder_ / "library.sqlite").string(); }

    // Keeps sections as one download of the instrument `serial`; their library
    // ids in the order given.
    static std::vector<int64_t> keep(Library& library, const std::vector<Section>& sections,
                                     const std::string& serial = "QV-0042") {
        const std::vector<uint8_t> bytes = encodeSections(sections, 5);
        DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = 2025;
        input.instrumentSerial = serial;
        library.importDownload(input);
        std::vector<int64_t> ids;
        for (const Section& wanted : sections) {
            for (const LibrarySection& listed : library.sections()) {
                if (listed.name == wanted.name && listed.date == wanted.dateSurvey) {
                    ids.push_back(listed.id);
                }
            }
        }
        return ids;
    }

    fs::path folder_;
};

template <typename Call>
std::string refusal(Call&& call) {
    try {
        call();
    } catch (const CaveError& error) {
        return error.what();
    }
    return "(not refused)";
}

TEST_F(CaveStoreTest, ACaveNameIsUniqueIgnoringCase) {
    Library library(path());
    CaveStore store(library);
    const int64_t id = store.createCave("Blue Spring");
    EXPECT_EQ(store.caveId("blue spring"), id);
    EXPECT_EQ(refusal([&] { store.createCave(" BLUE SPRING "); }),
              "There is already a cave named \"Blue Spring\".");
    EXPECT_NE(refusal([&] { store.createCave("  "); }), "(not refused)");
    EXPECT_NE(refusal([&] { store.createCave("two\nlines"); }), "(not refused)");
    ASSERT_EQ(store.caves().size(), 1u);
    EXPECT_EQ(store.caves().front().name, "Blue Spring");
}

TEST_F(CaveStoreTest, SectionsGoToTheTripOfTheirDayAndInstrument) {
    Library library(path());
    const auto day1 = keep(library, {section("P01", 3, 10, 3), section("P02", 3, 14, 3)});
    const auto day2 = keep(library, {section("P03", 4, 9, 3)});
    const auto other = keep(library, {section("Q01", 3, 11, 3)}, "QV-0099");
    CaveStore store(library);
    const int64_t caveId = store.createCave("Blue Spring");

    EXPECT_EQ(store.tripOf(day1[0]), day1);
    std::vector<int64_t> all = day1;
    all.insert(all.end(), day2.begin(), day2.end());
    all.push_back(other[0]);
    const CaveAddResult added = store.addSections(caveId, all);
    EXPECT_EQ(added.added, 4u);
    EXPECT_EQ(added.newTrips, 3u);
    EXPECT_EQ(store.addSections(caveId, day2).alreadyThere, 1u);

    const int64_t unknown = 999;
    EXPECT_EQ(refusal([&] { store.addSections(caveId, std::span(&unknown, 1)); }),
              "There is no section 999 in the library: nothing was added.");

    const cave::Cave cave = store.load(caveId);
    ASSERT_EQ(cave.trips.size(), 3u);
    ASSERT_EQ(cave.sections.size(), 4u);
    EXPECT_EQ(cave.sections[0].tripId, cave.sections[1].tripId);
    EXPECT_NE(cave.sections[0].tripId, cave.sections[2].tripId);
    EXPECT_NE(cave.sections[0].tripId, cave.sections[3].tripId);
    EXPECT_EQ(cave.sections[1].section.name, "P02");
    EXPECT_EQ(cave.sections[1].section.shots.size(), 3u);
    EXPECT_EQ(cave.trips[0].instrument, "QV-0042");
    EXPECT_EQ(cave.trips[0].calibration.declination, cave::Calibration::Declination::NotSet);
}

TEST_F(CaveStoreTest, SectionsOfTheSameNameGetDistinctSurveyNames) {
    Library library(path());
    const auto ids = keep(library, {section("P01", 3, 10, 2), section("P01", 5, 10, 2)});
    CaveStore store(library);
    const int64_t caveId = store.createCave("Twin");
    store.addSections(caveId, ids);
    const auto sections = store.caveSections(caveId);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].surveyName, "P01");
    EXPECT_EQ(sections[1].surveyName, "P01-2");
}

TEST_F(CaveStoreTest, AStationNameIsUniqueInItsCave) {
    Library library(path());
    const auto ids = keep(library, {section("P03", 3, 10, 8), section("P04", 3, 12, 3)});
    CaveStore store(library);
    const int64_t caveId = store.createCave("Blue Spring");
    store.addSections(caveId, ids);
    const StationRef p03_7{ids[0], 7};
    const StationRef p04_0{ids[1], 0};

    store.renameStation(caveId, p03_7, "entrance");
    struct Case {
        std::string name;
        StationRef station;
        std::string refused;
    };
    const std::vector<Case> cases = {
        {"Entrance", p04_0, "\"Entrance\" is already the name of P03.7."},
        {"P03.2", p04_0, "\"P03.2\" is already the name of P03.2."},
        {"p03.7", p04_0, "\"p03.7\" is already the name of P03.7."},
        {"sump", {ids[1], 4}, "There is no station P04.4: P04 has stations 0 to 3."},
        {"sump", {777, 0}, "Section 777 is not in the cave."},
        {"bad\tname", p04_0,
         "A station name cannot hold a line break or another control character."},
        {"P03.9", p04_0, "(not refused)"},     // past the last station: no station has it
        {"entrance", p03_7, "(not refused)"},  // naming a station again as it is
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal([&] { store.renameStation(caveId, c.station, c.name); }), c.refused)
            << c.name;
    }
    const cave::Cave cave = store.load(caveId);
    ASSERT_EQ(cave.stationNames.size(), 2u);
    EXPECT_EQ(cave.stationNames[0].name, "entrance");

    // An empty name gives the station its own name back, and frees "entrance".
    store.renameStation(caveId, p03_7, "");
    store.renameStation(caveId, p04_0, "entrance");
    EXPECT_EQ(store.load(caveId).stationNames.size(), 1u);
}

TEST_F(CaveStoreTest, JoinsAndFixedPointsAreCheckedAndKept) {
    Library library(path());
    const auto ids = keep(library, {section("P03", 3, 10, 8), section("P04", 3, 12, 3)});
    CaveStore store(library);
    const int64_t caveId = store.createCave("Blue Spring");
    store.addSections(caveId, ids);
    const StationRef a{ids[1], 0};
    const StationRef b{ids[0], 7};

    const int64_t joinId = store.addJoin(caveId, a, b);
    EXPECT_EQ(refusal([&] { store.addJoin(caveId, b, a); }), "P03.7 is already joined to P04.0.");
    EXPECT_EQ(refusal([&] { store.addJoin(caveId, a, a); }),
              "A station cannot be joined to itself (P04.0).");
    EXPECT_NE(refusal([&] { store.addJoin(caveId, a, {ids[0], 9}); }), "(not refused)");

    cave::FixedPoint utm;
    utm.station = {ids[0], 0};
    utm.kind = cave::FixedPoint::Kind::Coordinates;
    utm.epsg = 32633;
    utm.x = 412345.5;
    utm.y = 5234567.25;
    utm.z = 812.0;
    cave::FixedPoint noSystem = utm;
    noSystem.epsg = 0;
    EXPECT_NE(refusal([&] { store.addFixedPoint(caveId, noSystem); }), "(not refused)");
    utm.id = store.addFixedPoint(caveId, utm);
    EXPECT_EQ(refusal([&] { store.addFixedPoint(caveId, utm); }), "P03.0 is already fixed.");

    cave::Cave cave = store.load(caveId);
    ASSERT_EQ(cave.joins.size(), 1u);
    EXPECT_EQ(cave.joins[0], (cave::Join{joinId, a, b}));
    ASSERT_EQ(cave.fixedPoints.size(), 1u);
    EXPECT_EQ(cave.fixedPoints[0], utm);

    store.removeJoin(caveId, joinId);
    store.removeFixedPoint(caveId, utm.id);
    EXPECT_NE(refusal([&] { store.removeJoin(caveId, joinId); }), "(not refused)");
    cave = store.load(caveId);
    EXPECT_TRUE(cave.joins.empty());
    EXPECT_TRUE(cave.fixedPoints.empty());
}

TEST_F(CaveStoreTest, ATripKeepsItsTeamNotesAndCalibration) {
    Library library(path());
    const auto ids = keep(library, {section("P01", 3, 10, 2)});
    CaveStore store(library);
    const int64_t caveId = store.createCave("Blue Spring");
    store.addSections(caveId, ids);
    cave::Trip trip = store.load(caveId).trips.front();
    trip.team = {{"Ana", {"tape", "notes"}}, {"Ben", {}}, {"Cleo", {"diver"}}};
    trip.notes = "Pushed the sump.\nVisibility 3 m.";
    store.updateTrip(trip);
    cave::Calibration zero;
    zero.declination = cave::Calibration::Declination::Degrees;  // a real 0, not "not set"
    zero.depthOffset = -0.35;
    store.setCalibration(trip.id, zero);
    trip.calibration = zero;
    EXPECT_EQ(store.load(caveId).trips.front(), trip);

    cave::Calibration broken;
    broken.tapeOffset = std::nan("");
    EXPECT_NE(refusal([&] { store.setCalibration(trip.id, broken); }), "(not refused)");
    trip.team = {{"Ana\nBen", {}}};
    EXPECT_NE(refusal([&] { store.updateTrip(trip); }), "(not refused)");
}

// The library file as the version before caves wrote it: the same tables
// without the cave ones, user_version 1.
void makeVersionOne(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const char* sql =
        "DROP TABLE cave_station_names; DROP TABLE cave_fixed_points; DROP TABLE cave_joins;"
        "DROP TABLE cave_sections; DROP TABLE cave_team; DROP TABLE cave_trips; DROP TABLE caves;"
        "PRAGMA user_version = 1;";
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

int userVersion(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    const int version = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return version;
}

TEST_F(CaveStoreTest, ALibraryFromBeforeCavesIsMigratedAndKeepsItsDownloads) {
    std::vector<int64_t> ids;
    {
        Library library(path());
        ids = keep(library, {section("P01", 3, 10, 4), section("P02", 3, 11, 5)});
    }
    makeVersionOne(path());
    ASSERT_EQ(userVersion(path()), 1);

    Library library(path());
    EXPECT_EQ(userVersion(path()), kLibrarySchemaVersion);
    EXPECT_EQ(library.downloads().size(), 1u);
    EXPECT_EQ(library.sections().size(), 2u);
    EXPECT_TRUE(library.check().clean());
    CaveStore store(library);
    const int64_t caveId = store.createCave("Migrated");
    store.addSections(caveId, ids);
    EXPECT_EQ(store.caveSections(caveId)[1].section.shots.size(), 5u);
}

}  // namespace
}  // namespace quavin
