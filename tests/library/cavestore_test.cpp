// Caves kept in a real library file: names unique, sections grouped into
// trips by day and instrument, station names unique in their cave, joins and
// fixed points checked, a calibration kept as given ("not set" is not 0), and
// a library of the schema before caves brought up to date with its downloads.
// Joins, fixed points and station names stay on their station through every
// correction, or are named in a warning; never moved to another station.
#include "cavestore.h"
#include "cavelibrarytest.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "correctionstore.h"
#include "shotbuilder.h"
#include "transferencoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;
using cave::StationRef;

constexpr auto section = test::daySection;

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

TEST_F(CaveStoreTest, ACaveNameIsUniqueIgnoringCase) {
    Library library(path());
    CaveStore store(library);
    const int64_t id = store.createCave("Blue Spring");
    EXPECT_EQ(store.caveId("blue spring"), id);
    EXPECT_EQ(test::caveRefusal([&] { store.createCave(" BLUE SPRING "); }),
              "There is already a cave named \"Blue Spring\".");
    EXPECT_NE(test::caveRefusal([&] { store.createCave("  "); }), "(not refused)");
    EXPECT_NE(test::caveRefusal([&] { store.createCave("two\nlines"); }), "(not refused)");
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
    EXPECT_EQ(test::caveRefusal([&] { store.addSections(caveId, std::span(&unknown, 1)); }),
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
        EXPECT_EQ(test::caveRefusal([&] { store.renameStation(caveId, c.station, c.name); }),
                  c.refused)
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
    EXPECT_EQ(test::caveRefusal([&] { store.addJoin(caveId, b, a); }),
              "P03.7 is already joined to P04.0.");
    EXPECT_EQ(test::caveRefusal([&] { store.addJoin(caveId, a, a); }),
              "A station cannot be joined to itself (P04.0).");
    EXPECT_NE(test::caveRefusal([&] { store.addJoin(caveId, a, {ids[0], 9}); }), "(not refused)");
    // Many at once are checked against the cave's joins, in memory: the
    // second pair is refused by its index and none is made.
    const std::vector<std::pair<StationRef, StationRef>> again{{{ids[0], 1}, {ids[1], 2}}, {b, a}};
    try {
        store.addJoins(caveId, again);
        ADD_FAILURE() << "a join made twice";
    } catch (const CaveJoinError& error) {
        EXPECT_EQ(error.index(), 1u);
        EXPECT_STREQ(error.what(), "P03.7 is already joined to P04.0.");
    }

    cave::FixedPoint utm;
    utm.station = {ids[0], 0};
    utm.kind = cave::FixedPoint::Kind::Coordinates;
    utm.epsg = 32633;
    utm.x = 412345.5;
    utm.y = 5234567.25;
    utm.z = 812.0;
    cave::FixedPoint noSystem = utm;
    noSystem.epsg = 0;
    EXPECT_NE(test::caveRefusal([&] { store.addFixedPoint(caveId, noSystem); }), "(not refused)");
    utm.id = store.addFixedPoint(caveId, utm);
    EXPECT_EQ(test::caveRefusal([&] { store.addFixedPoint(caveId, utm); }),
              "P03.0 is already fixed.");

    cave::Cave cave = store.load(caveId);
    ASSERT_EQ(cave.joins.size(), 1u);
    EXPECT_EQ(cave.joins[0], (cave::Join{joinId, a, b}));
    ASSERT_EQ(cave.fixedPoints.size(), 1u);
    EXPECT_EQ(cave.fixedPoints[0], utm);

    store.removeJoin(caveId, joinId);
    store.removeFixedPoint(caveId, utm.id);
    EXPECT_NE(test::caveRefusal([&] { store.removeJoin(caveId, joinId); }), "(not refused)");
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
    EXPECT_NE(test::caveRefusal([&] { store.setCalibration(trip.id, broken); }), "(not refused)");
    trip.team = {{"Ana\nBen", {}}};
    EXPECT_NE(test::caveRefusal([&] { store.updateTrip(trip); }), "(not refused)");
}

void runSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

constexpr const char* kDropCorrections =
    "DROP TABLE IF EXISTS cave_edit_state; DROP TABLE IF EXISTS cave_edits; DROP TABLE "
    "correction_state; DROP TABLE corrections;";

// Before version 6: no end marks kept, and the shot rows beside the raw
// bytes (an older library is made with them, empty).
void undoVersionSix(const std::string& path) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Either may be gone already.
    sqlite3_exec(db, "ALTER TABLE sections DROP COLUMN end_mark", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "ALTER TABLE section_versions DROP COLUMN end_mark", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    runSql(path,
           "CREATE TABLE IF NOT EXISTS shots (version_id INTEGER NOT NULL, idx INTEGER NOT NULL, "
           "type INTEGER NOT NULL, length_cm INTEGER NOT NULL, heading_in INTEGER NOT NULL, "
           "heading_out INTEGER NOT NULL, pitch_in INTEGER NOT NULL, pitch_out INTEGER NOT NULL, "
           "depth_in_cm INTEGER NOT NULL, depth_out_cm INTEGER NOT NULL, left_cm INTEGER NOT NULL, "
           "right_cm INTEGER NOT NULL, up_cm INTEGER NOT NULL, down_cm INTEGER NOT NULL, "
           "temperature INTEGER NOT NULL, hour INTEGER NOT NULL, minute INTEGER NOT NULL, second "
           "INTEGER NOT NULL, marker INTEGER NOT NULL, PRIMARY KEY (version_id, idx)) WITHOUT "
           "ROWID;");
}

// The library file as the version before caves wrote it: the same tables
// without the cave and correction ones, user_version 1.
void makeVersionOne(const std::string& path) {
    runSql(path, kDropCorrections);
    undoVersionSix(path);
    runSql(path,
           "DROP TABLE cave_station_names; DROP TABLE cave_fixed_points; DROP TABLE cave_joins;"
           "DROP TABLE cave_sections; DROP TABLE cave_team; DROP TABLE cave_trips; DROP TABLE "
           "caves; PRAGMA user_version = 1;");
}

// The version with caves and before corrections.
void makeVersionTwo(const std::string& path) {
    runSql(path, kDropCorrections);
    undoVersionSix(path);
    runSql(path, "PRAGMA user_version = 2;");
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

// The version with caves and before corrections: the version-3 fixture
// without the correction tables (its cave tables are those of version 2).
TEST_F(CaveStoreTest, ALibraryFromBeforeCorrectionsKeepsItsCaves) {
    fs::copy_file(std::string(QUAVIN_FIXTURES) + "/library-v3.sqlite", path());
    makeVersionTwo(path());
    ASSERT_EQ(userVersion(path()), 2);

    Library library(path());
    EXPECT_EQ(userVersion(path()), kLibrarySchemaVersion);
    EXPECT_TRUE(library.check().clean());
    CaveStore store(library);
    const auto caveId = store.caveId("Old Cave");
    ASSERT_TRUE(caveId);
    const cave::Cave cave = store.load(*caveId);
    ASSERT_EQ(cave.sections.size(), 2u);
    ASSERT_EQ(cave.joins.size(), 1u);
    EXPECT_EQ(cave.joins[0].b, (StationRef{cave.sections[0].sectionId, 4}));
    EXPECT_TRUE(cave.sections[0].corrections.empty());

    // Its edits are kept from now on: none before, and the first undone whole.
    EXPECT_FALSE(store.nextUndo());
    store.removeSection(*caveId, cave.sections[0].sectionId);
    ASSERT_TRUE(store.undo());
    EXPECT_EQ(store.load(*caveId), cave);
}

// A reference after a correction of P01 (6 shots, stations 0 to 6): the
// station it lands on, or the warning that names it.
struct ReferenceCase {
    std::string correction;
    int before = 0;            // the station of P01 the reference was made on
    std::optional<int> after;  // where it is after the correction
    std::string warning;       // else the end of the warning naming it
};

Correction correctionNamed(const std::string& what, CorrectionStore& corrections,
                           int64_t sectionId) {
    Correction c;
    if (what.starts_with("delete")) {
        c.kind = Correction::Kind::DeleteShot;
        c.shot = ShotKey{what == "delete shot 1" ? 1 : what == "delete shot 3" ? 3 : 0, 0};
    } else if (what == "insert after shot 1") {
        return insertion(corrections.corrected(sectionId), 1, "length=2 headingOut=45");
    } else if (what == "reverse shot 3") {
        c.kind = Correction::Kind::ReverseShot;
        c.shot = ShotKey{3, 0};
    } else {
        const int at = what == "split at 2" ? 2 : what == "split at 3" ? 3 : 5;
        c.kind = Correction::Kind::SplitSection;
        c.shot = ShotKey{at, 0};
        c.station = at;
        c.value = "P01B";
    }
    return c;
}

std::string warningsOf(const cave::Cave& cave) {
    std::string text;
    for (const cave::ReferenceWarning& w : cave.referenceWarnings) text += w.text + "\n";
    return text;
}

TEST_F(CaveStoreTest, AReferenceStaysOnItsStationThroughEveryCorrectionOrIsNamedInAWarning) {
    const std::vector<ReferenceCase> cases = {
        {"delete shot 1", 3, 2, {}},  // the shot above: the station moves up one number
        {"delete shot 3", 3, 3, {}},  // the shot it starts: shot 2 still ends there
        {"delete shot 0", 0, std::nullopt, "station P01.0 no longer exists (shot deleted)"},
        {"insert after shot 1", 3, 4, {}},
        {"reverse shot 3", 3, 3, {}},
        {"split at 2", 3, std::nullopt,
         "station P01.3 was split off into P01B, which is not in the cave"},
        {"split at 3", 3, 3, {}},  // the split station ends the part in the cave
        {"split at 5", 3, 3, {}},
    };
    enum class Kind { Join, FixedPoint, Name };
    for (const Kind kind : {Kind::Join, Kind::FixedPoint, Kind::Name}) {
        for (const ReferenceCase& c : cases) {
            SCOPED_TRACE(c.correction + " with a " +
                         (kind == Kind::Join         ? "join"
                          : kind == Kind::FixedPoint ? "fixed point"
                                                     : "station name"));
            fs::remove(path());
            Library library(path());
            const std::vector<int64_t> ids =
                keep(library, {section("P01", 3, 10, 6), section("P02", 3, 11, 2)});
            CaveStore store(library);
            const int64_t caveId = store.createCave("Refs");
            store.addSections(caveId, ids);
            const StationRef made{ids[0], c.before};
            if (kind == Kind::Join) store.addJoin(caveId, {ids[1], 0}, made);
            if (kind == Kind::FixedPoint) {
                cave::FixedPoint point;
                point.station = made;
                store.addFixedPoint(caveId, point);
            }
            if (kind == Kind::Name) store.renameStation(caveId, made, "junction");

            CorrectionStore corrections(library);
            const CorrectionOutcome outcome =
                corrections.correct(ids[0], correctionNamed(c.correction, corrections, ids[0]));
            ASSERT_TRUE(outcome.made()) << outcome.reason;
            const cave::Cave cave = store.load(caveId);
            const std::size_t kept = kind == Kind::Join         ? cave.joins.size()
                                     : kind == Kind::FixedPoint ? cave.fixedPoints.size()
                                                                : cave.stationNames.size();
            if (c.after) {
                ASSERT_EQ(kept, 1u) << warningsOf(cave);
                EXPECT_TRUE(cave.referenceWarnings.empty()) << warningsOf(cave);
                const StationRef now = kind == Kind::Join         ? cave.joins[0].b
                                       : kind == Kind::FixedPoint ? cave.fixedPoints[0].station
                                                                  : cave.stationNames[0].station;
                EXPECT_EQ(now, (StationRef{ids[0], *c.after}));
            } else {
                EXPECT_EQ(kept, 0u);
                ASSERT_EQ(cave.referenceWarnings.size(), 1u);
                const std::string& text = cave.referenceWarnings[0].text;
                const std::string opening = kind == Kind::Join         ? "join P02.0 = "
                                            : kind == Kind::FixedPoint ? "fixed point at "
                                                                       : "name \"junction\" of ";
                EXPECT_TRUE(text.starts_with(opening)) << text;
                EXPECT_TRUE(text.ends_with(c.warning)) << text;
            }
            // Kept in the library all along: undone, the correction gives it back.
            ASSERT_TRUE(corrections.undo());
            const cave::Cave undone = store.load(caveId);
            EXPECT_TRUE(undone.referenceWarnings.empty()) << warningsOf(undone);
            if (kind == Kind::Join) {
                ASSERT_EQ(undone.joins.size(), 1u);
                EXPECT_EQ(undone.joins[0].b, made);
            }
        }
    }
}

TEST_F(CaveStoreTest, AReferenceIsMadeOnTheSectionAsCorrected) {
    Library library(path());
    const std::vector<int64_t> ids =
        keep(library, {section("P01", 3, 10, 6), section("P02", 3, 11, 2)});
    CaveStore store(library);
    const int64_t caveId = store.createCave("Refs");
    store.addSections(caveId, ids);
    CorrectionStore corrections(library);
    Correction deletion;
    deletion.kind = Correction::Kind::DeleteShot;
    deletion.shot = ShotKey{1, 0};
    ASSERT_TRUE(corrections.correct(ids[0], deletion).made());
    // P01 now has stations 0 to 5: 5 is the end of the last shot, 6 is no more.
    store.addJoin(caveId, {ids[1], 0}, {ids[0], 5});
    EXPECT_EQ(test::caveRefusal([&] {
                  store.addJoin(caveId, {ids[1], 1}, {ids[0], 6});
              }),
              "There is no station P01.6: P01 has stations 0 to 5.");
    store.renameStation(caveId, {ids[0], 2}, "pillar");
    ASSERT_TRUE(corrections.undo());
    // Undone, the shot counts again: the join follows the last shot's end, now P01.6,
    // and the name the start of what was downloaded as shot 3.
    const cave::Cave cave = store.load(caveId);
    ASSERT_EQ(cave.joins.size(), 1u);
    EXPECT_EQ(cave.joins[0].b, (StationRef{ids[0], 6}));
    ASSERT_EQ(cave.stationNames.size(), 1u);
    EXPECT_EQ(cave.stationNames[0].station, (StationRef{ids[0], 3}));
}

TEST_F(CaveStoreTest, ACaveIsMadeAndFilledInOneTransaction) {
    Library library(path());
    const std::vector<int64_t> ids = keep(library, {section("P01", 3, 10, 2)});
    CaveStore store(library);
    const std::vector<int64_t> withUnknown{ids[0], 9999};
    EXPECT_EQ(test::caveRefusal([&] { store.createCave("Half", withUnknown); }),
              "There is no section 9999 in the library: nothing was added.");
    EXPECT_TRUE(store.caves().empty());
    EXPECT_FALSE(store.caveId("Half"));
    const auto [caveId, added] = store.createCave("Whole", ids);
    EXPECT_EQ(added.added, 1u);
    EXPECT_EQ(store.caveSections(caveId).size(), 1u);
}

// A library written by the version that kept references as station numbers
// (tests/fixtures/library-v3.sqlite, made with the quavin tool of that
// version from survey-sample-v5.dmp): P01 and P02 (4 shots each) in the cave
// "Old Cave", P02.0 joined to P01.4, P01.0 fixed at altitude 12 and named
// "entrance", P01.4 named "junction", P02.2 "pillar". Its references come
// over as the same stations.
TEST_F(CaveStoreTest, ALibraryThatKeptStationNumbersKeepsItsReferencesOnTheirStations) {
    fs::copy_file(std::string(QUAVIN_FIXTURES) + "/library-v3.sqlite", path());
    ASSERT_EQ(userVersion(path()), 3);
    Library library(path());
    EXPECT_EQ(userVersion(path()), kLibrarySchemaVersion);
    EXPECT_TRUE(library.check().clean());
    CaveStore store(library);
    const auto caveId = store.caveId("Old Cave");
    ASSERT_TRUE(caveId);
    const cave::Cave cave = store.load(*caveId);
    ASSERT_EQ(cave.sections.size(), 2u);
    const int64_t p1 = cave.sections[0].sectionId;
    const int64_t p2 = cave.sections[1].sectionId;
    EXPECT_TRUE(cave.referenceWarnings.empty()) << warningsOf(cave);
    ASSERT_EQ(cave.joins.size(), 1u);
    EXPECT_EQ(cave.joins[0].a, (StationRef{p2, 0}));
    EXPECT_EQ(cave.joins[0].b, (StationRef{p1, 4}));
    ASSERT_EQ(cave.fixedPoints.size(), 1u);
    EXPECT_EQ(cave.fixedPoints[0].station, (StationRef{p1, 0}));
    EXPECT_EQ(cave.fixedPoints[0].z, 12.0);
    const std::vector<cave::StationName> names = {
        {{p1, 0}, "entrance"}, {{p1, 4}, "junction"}, {{p2, 2}, "pillar"}};
    EXPECT_EQ(cave.stationNames, names);

    // From now on they follow their shots: deleting P01's first shot leaves the
    // join on P01's last station and the entrance with no station.
    CorrectionStore corrections(library);
    Correction deletion;
    deletion.kind = Correction::Kind::DeleteShot;
    deletion.shot = ShotKey{0, 0};
    ASSERT_TRUE(corrections.correct(p1, deletion).made());
    const cave::Cave corrected = store.load(*caveId);
    ASSERT_EQ(corrected.joins.size(), 1u);
    EXPECT_EQ(corrected.joins[0].b, (StationRef{p1, 3}));
    EXPECT_EQ(corrected.fixedPoints.size(), 0u);
    EXPECT_EQ(warningsOf(corrected),
              "fixed point at P01.0: station P01.0 no longer exists (shot deleted)\n"
              "name \"entrance\" of P01.0: station P01.0 no longer exists (shot deleted)\n");
    // The caver gives the name of a station that is gone to another one.
    store.renameStation(*caveId, {p1, 0}, "entrance");
    EXPECT_EQ(warningsOf(store.load(*caveId)),
              "fixed point at P01.0: station P01.0 no longer exists (shot deleted)\n");
}

TEST_F(CaveStoreTest, APartSplitOffASectionIsAddedLikeAnySectionAndStaysThatPart) {
    Library library(path());
    const std::vector<int64_t> ids =
        keep(library, {section("P01", 3, 10, 6), section("P02", 3, 11, 2)});
    CaveStore store(library);
    const int64_t caveId = store.createCave("Parts");
    store.addSections(caveId, ids);
    store.addJoin(caveId, {ids[1], 0}, {ids[0], 4});
    CorrectionStore corrections(library);
    const auto split = [&](int at, const std::string& name) {
        Correction c;
        c.kind = Correction::Kind::SplitSection;
        c.shot = ShotKey{at, 0};
        c.station = at;
        c.value = name;
        ASSERT_TRUE(corrections.correct(ids[0], c).made());
    };
    split(3, "P01B");
    EXPECT_EQ(warningsOf(store.load(caveId)),
              "join P02.0 = P01.4: station P01.4 was split off into P01B, which is not in the "
              "cave\n");

    const std::vector<SectionPart> second{{ids[0], 1}};
    EXPECT_EQ(store.addParts(caveId, second).added, 1u);
    EXPECT_EQ(store.addParts(caveId, second).alreadyThere, 1u);
    const std::vector<SectionPart> third{{ids[0], 2}};
    EXPECT_EQ(test::caveRefusal([&] { store.addParts(caveId, third); }),
              "Section " + std::to_string(ids[0]) +
                  " has no part 3 (it is in 2 parts): nothing was added.");
    cave::Cave cave = store.load(caveId);
    ASSERT_EQ(cave.sections.size(), 3u);
    // A copy: the cave is read again below, and the part is checked against it.
    const cave::CaveSection part = cave.sections[2];
    EXPECT_EQ(part.surveyName, "P01B");
    EXPECT_LT(part.sectionId, 0);
    EXPECT_EQ(part.librarySectionId, ids[0]);
    EXPECT_EQ(part.part, 1);
    EXPECT_EQ(part.section.shots.size(), 3u);
    EXPECT_EQ(cave.sections[0].section.shots.size(), 3u);
    EXPECT_TRUE(cave.referenceWarnings.empty()) << warningsOf(cave);
    ASSERT_EQ(cave.joins.size(), 1u);
    EXPECT_EQ(cave.joins[0].b, (StationRef{part.sectionId, 1}));
    // A station of the part is named and joined like any other.
    store.renameStation(caveId, {part.sectionId, 3}, "far end");
    store.addJoin(caveId, {ids[1], 2}, {part.sectionId, 3});

    // Split again, above: the part is still the one that starts at P01.3 as downloaded.
    split(1, "P01A");
    cave = store.load(caveId);
    ASSERT_EQ(cave.sections.size(), 3u);
    EXPECT_EQ(cave.sections[2].part, 2);
    EXPECT_EQ(cave.sections[2].section.shots.size(), 3u);
    EXPECT_EQ(cave.joins[0].b, (StationRef{part.sectionId, 1}));
    EXPECT_EQ(cave.stationNames,
              (std::vector<cave::StationName>{{{part.sectionId, 3}, "far end"}}));

    // Both splits undone: the part is no more, and says so; what was on it
    // goes back to P01, where its shots are again.
    ASSERT_TRUE(corrections.undo());
    ASSERT_TRUE(corrections.undo());
    cave = store.load(caveId);
    EXPECT_EQ(cave.sections.size(), 2u);
    EXPECT_EQ(warningsOf(cave),
              "section P01B: the part of P01 it was is no longer split off (the split was "
              "undone)\n");
    ASSERT_EQ(cave.joins.size(), 2u);
    EXPECT_EQ(cave.joins[0].b, (StationRef{ids[0], 4}));
    EXPECT_EQ(cave.joins[1].b, (StationRef{ids[0], 6}));
}

}  // namespace
}  // namespace quavin
