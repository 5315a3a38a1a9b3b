/*
 * Writes survey sections to .xlsx files and checks them by reading each workbook back through a
 * Python script, whose tab-separated SHEET and CELL lines readBack turns into sheet names and
 * per-sheet maps of cells keyed by reference. Each test works in its own temporary folder. The
 * tests cover the title, header and shot rows, the default sheet for an empty list, names from
 * sheetNames, replacing and refusing paths, leaving nothing after a failed write, and shot times
 * that must match the CSV and Survex exports across a daylight-saving gap. Parameterised cases
 * cover sheet name derivation and the extension rule.
 */
#include "excelexport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

#include "csvexport.h"
#include "survexexport.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

// A cell as openpyxl reads it back: its kind (text, int, float) and its value as JSON.
struct Cell {
    // Kind as the reader reports it; json is the value in JSON form, so text keeps its double
    // quotes.
    std::string kind;
    std::string json;
    bool operator==(const Cell&) const = default;
};

struct Workbook {
    std::vector<std::string> sheets;  // names as JSON, in workbook order
    // Cells per sheet, keyed first by the JSON sheet name and then by a reference such as A1.
    std::map<std::string, std::map<std::string, Cell>> cells;
};

// Builds the JSON form of a text value by adding double quotes only; nothing is escaped, so it
// matches only text that needs no JSON escapes.
std::string quoted(const std::string& ascii) {
    return "\"" + ascii + "\"";
}

Workbook readBack(const fs::path& file) {
    // QUAVIN_SOURCE_DIR joins the literal at compile time; the file name is wrapped in single
    // quotes for the shell.
    const std::string command = "/usr/bin/python3 " QUAVIN_SOURCE_DIR
                                "/tests/outputs/readworkbook.py '" +
                                file.string() + "'";
    // pclose is the deleter, so the reader process is waited for when the pointer goes out of
    // scope.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run the workbook reader");
    std::string out;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);

    Workbook book;
    std::size_t start = 0;
    // Each pass takes one line; a last line without a line feed runs to the end of the output.
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        start = end == std::string::npos ? out.size() : end + 1;
        std::vector<std::string> fields;
        // Splits on tabs; the text after the last tab, or the whole line when there is none,
        // becomes the last field.
        for (std::size_t from = 0;;) {
            const std::size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        if (fields[0] == "SHEET") {
            book.sheets.push_back(fields.at(1));
            // Touching the entry makes the sheet present even with no cells, so cells.at works for
            // an empty sheet.
            book.cells[fields[1]];
        } else if (fields[0] == "CELL") {
            // A CELL line belongs to the sheet of the latest SHEET line, so the reader must print
            // each sheet before its cells.
            book.cells[book.sheets.back()][fields.at(1)] = Cell{fields.at(2), fields.at(3)};
        }
    }
    return book;
}

class ExcelExport : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite and test names keep each test's folder apart; a leftover from an earlier run is
        // removed before the folder is made again.
        dir_ = fs::path(::testing::TempDir()) /
               (std::string("excelexport_") + info->test_suite_name() + "_" + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// A section with the given name, a fixed survey date and that many default-constructed shots.
Section section(std::string name, int shots = 2) {
    Section s;
    s.name = std::move(name);
    s.dateSurvey = LocalDateTime{2023, 6, 5, 14, 30};
    s.shots.resize(static_cast<std::size_t>(shots));
    return s;
}

// One section dated 5 June 2023, 14:30 with three shots covering every column.
Section surveyedSection() {
    Section s = section("P01", 0);
    s.direction = SurveyDirection::SURVEY_OUT;
    Shot first;
    first.typeShot = TypeShot::CSA;
    first.length = 12.34;
    first.depthIn = 1.5;
    first.depthOut = 2.25;
    // Headings, pitches and temperature are given in tenths: 1234 reads back as 123.4 in E6, -50
    // as -5.0 in G6 and 215 as 21.5 in M6.
    first.headingIn = 1234;
    first.headingOut = -200;
    first.pitchIn = -50;
    first.pitchOut = 15;
    first.temperature = 215;
    first.hour = 10;
    first.minute = 15;
    first.marker = 7;
    first.left = 0.1;
    first.right = 0.2;
    first.up = 0.3;
    first.down = -0.04;
    Shot late;  // 23:59:75 is a quarter past midnight the next day
    late.hour = 23;
    late.minute = 59;
    // The 75 seconds carry into the next minute, hour and day, so N7 shows 00:00:15 on the
    // following day.
    late.second = 75;
    late.marker = 255;
    Shot last;  // an older record version: no time of its own
    last.typeShot = TypeShot::EOC;
    s.shots = {first, late, last};
    return s;
}

// Whole numbers are stored without a fraction, so a decimal cell such as -20.0
// reads back as an int; the value is what matters for those columns.
void expectNumber(const std::map<std::string, Cell>& cells, const std::string& ref,
                  double expected) {
    ASSERT_TRUE(cells.contains(ref)) << ref;
    const Cell& cell = cells.at(ref);
    // Either kind is accepted; stod then compares the exact value, so 12.34 must come back
    // unchanged.
    EXPECT_TRUE(cell.kind == "float" || cell.kind == "int") << ref << " is " << cell.kind;
    EXPECT_EQ(std::stod(cell.json), expected) << ref;
}

TEST_F(ExcelExport, SheetHoldsTitleHeaderAndOneRowPerShot) {
    SectionList list;
    list.sections.push_back(surveyedSection());
    const fs::path file = dir_ / "survey.xlsx";
    exportAsExcel(list, file.string());

    const Workbook book = readBack(file);
    ASSERT_EQ(book.sheets, std::vector<std::string>{quoted("P01")});
    std::map<std::string, Cell> cells = book.cells.at(quoted("P01"));

    // Each text cell and integer marker with its kind; a default shot reads as STD, and the shot
    // without a time shows midnight of the survey date.
    const std::map<std::string, Cell> texts{
        {"A1", {"text", quoted("P01")}},
        {"A2", {"text", quoted("Direction: SURVEY_OUT")}},
        {"B2", {"text", quoted("Unit: METRIC")}},
        {"A3", {"text", quoted("Date: 2023-06-05")}},
        {"A5", {"text", quoted("TypeShot")}},
        {"B5", {"text", quoted("Length")}},
        {"C5", {"text", quoted("Depth IN")}},
        {"D5", {"text", quoted("Depth OUT")}},
        {"E5", {"text", quoted("Heading IN")}},
        {"F5", {"text", quoted("Heading OUT")}},
        {"G5", {"text", quoted("Pitch IN")}},
        {"H5", {"text", quoted("Pitch OUT")}},
        {"I5", {"text", quoted("Left")}},
        {"J5", {"text", quoted("Right")}},
        {"K5", {"text", quoted("Up")}},
        {"L5", {"text", quoted("Down")}},
        {"M5", {"text", quoted("Temperature")}},
        {"N5", {"text", quoted("Time")}},
        {"O5", {"text", quoted("Marker")}},
        {"P5", {"text", quoted("Notes")}},  // empty below: the list has no notes
        {"A6", {"text", quoted("CSA")}},
        {"A7", {"text", quoted("STD")}},
        {"A8", {"text", quoted("EOC")}},
        {"N6", {"text", quoted("2023-06-05T10:15:00.000")}},
        {"N7", {"text", quoted("2023-06-06T00:00:15.000")}},
        {"N8", {"text", quoted("2023-06-05T00:00:00.000")}},
        {"O6", {"int", "7"}},
        {"O7", {"int", "255"}},
        {"O8", {"int", "0"}},
    };
    for (const auto& [ref, cell] : texts) {
        // operator[] inserts an empty Cell for a missing reference, so a missing cell fails the
        // comparison instead of throwing; erasing leaves only cells nobody checked.
        EXPECT_EQ(cells[ref], cell) << ref;
        cells.erase(ref);
    }

    const std::map<std::string, double> numbers{
        {"B6", 12.34}, {"C6", 1.5}, {"D6", 2.25}, {"E6", 123.4}, {"F6", -20.0}, {"G6", -5.0},
        {"H6", 1.5},   {"I6", 0.1}, {"J6", 0.2},  {"K6", 0.3},   {"L6", -0.04}, {"M6", 21.5},
    };
    for (const auto& [ref, value] : numbers) {
        expectNumber(cells, ref, value);
        cells.erase(ref);
    }
    // The two shots with no values set still get every numeric column, each holding 0.
    for (const std::string row : {"7", "8"}) {
        for (const std::string col : {"B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M"}) {
            expectNumber(cells, col + row, 0.0);
            cells.erase(col + row);
        }
    }
    // Row 4 and everything else stays empty.
    for (const auto& [ref, cell] : cells) ADD_FAILURE() << "unexpected cell " << ref;
}

// With no sections the workbook still needs one sheet, and that sheet has no cells.
TEST_F(ExcelExport, EmptyListWritesTheSingleDefaultSheet) {
    const fs::path file = dir_ / "empty.xlsx";
    exportAsExcel(SectionList{}, file.string());
    const Workbook book = readBack(file);
    EXPECT_EQ(book.sheets, std::vector<std::string>{quoted("Sheet1")});
    EXPECT_TRUE(book.cells.at(quoted("Sheet1")).empty());
}

TEST_F(ExcelExport, ExcelAcceptsEveryDerivedSheetNameInListOrder) {
    SectionList list;
    // Repeated, zero-byte, bracketed, over-long, case-clashing, default-named and blank-holding
    // names all go through one export.
    for (const std::string& name :
         std::vector<std::string>{"P01", "P01", std::string(3, '\0'), "[x]", std::string(40, 'L'),
                                  std::string(40, 'l'), "sheet1", "A B"}) {
        list.sections.push_back(section(name));
    }
    const fs::path file = dir_ / "names.xlsx";
    exportAsExcel(list, file.string());

    std::vector<std::string> expected;
    // sheetNames is the reference here, so this checks that the writer agrees with it; the names
    // themselves are checked by the SheetNames cases.
    for (const auto& name : sheetNames(list)) expected.push_back(quoted(name));
    const Workbook book = readBack(file);
    EXPECT_EQ(book.sheets, expected);
    // The name itself is kept in A1; zero bytes cannot be stored and show as U+FFFD.
    EXPECT_EQ(book.cells.at(quoted("___")).at("A1"),
              (Cell{"text", quoted(R"(\ufffd\ufffd\ufffd)")}));
    // The sheet is named _x_, but A1 keeps the brackets of the section name.
    EXPECT_EQ(book.cells.at(quoted("_x_")).at("A1"), (Cell{"text", quoted("[x]")}));
}

TEST_F(ExcelExport, AnOldFileIsReplacedAndMissingFoldersAreRefused) {
    const fs::path file = dir_ / "a" / "b" / "out.xlsx";
    fs::create_directories(file.parent_path());
    // Whatever is already at the path must be overwritten, not kept or merged.
    std::ofstream(file) << "old contents";
    SectionList list;
    list.sections.push_back(section("NEW"));
    exportAsExcel(list, file.string());
    EXPECT_EQ(readBack(file).sheets, std::vector<std::string>{quoted("NEW")});
    // Only the workbook is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);

    // A folder that is not there is an error, never made: a typo must not make folders.
    const fs::path deeper = dir_ / "x" / "y" / "z.xlsx";
    EXPECT_THROW(exportAsExcel(list, deeper.string()), FileWriteError);
    // The failed export must not have made even the first missing folder.
    EXPECT_FALSE(fs::exists(dir_ / "x"));
}

// The process's time zone for the life of the object.
class ScopedTimeZone {
public:
    // The old TZ value, or its absence, is saved so the destructor restores exactly that; tzset
    // makes the C library read TZ again.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ScopedTimeZone() {
        // Unsets TZ when it was unset before, rather than leaving it set to the test zone.
        saved_ ? ::setenv("TZ", saved_->c_str(), 1) : ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

// In Berlin the clocks jump from 02:00 to 03:00 on 31 March 2024, so 02:30
// that day does not exist. The workbook, the CSV and the Survex comment show
// one and the same time for each shot: the clock reading as the instrument
// took it, and a carried-over time (01:90) as the calendar carries it.
TEST_F(ExcelExport, ShotTimesInADaylightSavingGapAgreeInEveryExport) {
    const ScopedTimeZone berlin("Europe/Berlin");
    Section s = section("GAP", 0);
    s.dateSurvey = LocalDateTime{2024, 3, 31, 1, 50};
    // The first shot falls in the skipped hour; the second, 01:90:00, carries to 02:30:00, also in
    // the gap.
    for (const auto& [hour, minute, second] : {std::array{2, 30, 5}, std::array{1, 90, 0}}) {
        Shot shot;
        shot.length = 1.0;
        shot.temperature = 100;
        shot.hour = hour;
        shot.minute = minute;
        shot.second = second;
        s.shots.push_back(shot);
    }
    const SectionList list{{s}};
    const fs::path file = dir_ / "gap.xlsx";
    exportAsExcel(list, file.string());
    const std::map<std::string, Cell> cells = readBack(file).cells.at(quoted("GAP"));
    // The workbook keeps 02:30:05 as the instrument read it, not moved to a valid local time.
    EXPECT_EQ(cells.at("N6"), (Cell{"text", quoted("2024-03-31T02:30:05.000")}));

    const std::string csv = csvText(list);
    const std::string survex = survexText(list);
    for (const std::string row : {"6", "7"}) {
        const std::string json = cells.at("N" + row).json;
        // Characters 11 to 18 of this text are HH:MM:SS, which the Survex comment holds after the
        // temperature; 100 tenths give 10.0 degC.
        const std::string time = json.substr(1, json.size() - 2);  // without the quotes
        // The CSV holds the full time text as a field between commas.
        EXPECT_NE(csv.find("," + time + ","), std::string::npos) << time << "\n" << csv;
        EXPECT_NE(survex.find(", 10.0 degC, " + time.substr(11, 8)), std::string::npos)
            << time << "\n"
            << survex;
    }
}

TEST_F(ExcelExport, FailedWriteThrowsAndLeavesNothingBehind) {
    SectionList list;
    list.sections.push_back(surveyedSection());
    // Tests run as root, so a read-only folder would not stop the write: a path
    // through a regular file does.
    std::ofstream(dir_ / "plain") << "x";
    EXPECT_THROW(exportAsExcel(list, (dir_ / "plain" / "out.xlsx").string()), FileWriteError);
    // The target is a folder: the workbook is complete but cannot take its place.
    fs::create_directories(dir_ / "folder.xlsx" / "inside");
    try {
        // The workbook is written, but a directory at the target makes the final replace fail, and
        // the error must carry a message.
        exportAsExcel(list, (dir_ / "folder.xlsx").string());
        ADD_FAILURE() << "no FileWriteError";
    } catch (const FileWriteError& error) {
        EXPECT_STRNE(error.what(), "");
    }
    // Only the two entries the test made may remain: no temporary or partial workbook is left in
    // the folder.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"folder.xlsx", "plain"}));
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.xlsx" / "inside"));
}

struct NamesCase {
    const char* what;
    std::vector<std::string> sections;
    std::vector<std::string> sheets;
};

class SheetNames : public ::testing::TestWithParam<NamesCase> {};

TEST_P(SheetNames, AreValidAndUnique) {
    SectionList list;
    for (const auto& name : GetParam().sections) list.sections.push_back(section(name));
    EXPECT_EQ(sheetNames(list), GetParam().sheets) << GetParam().what;
}

// k31 is as long as a name may be here; k40 forces a cut to 31.
const std::string k31(31, 'x');
const std::string k40(40, 'x');

// Blanks become X and other reserved characters underscores; a repeat gets (n) from 2, found
// case-insensitively and also against Sheet1; a suffix is counted from the base name even when an
// earlier name already looks suffixed; an over-long name keeps 28 characters plus the suffix; each
// byte that is not UTF-8 becomes one underscore. Labels hold blanks, so cases are named by index.
INSTANTIATE_TEST_SUITE_P(
    Cases, SheetNames,
    ::testing::Values(
        NamesCase{"repeats count from 2", {"P01", "P01", "P01"}, {"P01", "P01(2)", "P01(3)"}},
        NamesCase{
            "blank and reserved characters", {"A B", "A:B", ";<=>?@"}, {"AXB", "A_B", "______"}},
        NamesCase{"what Excel forbids", {"[*]", "a/\\", "\x01\x7f\t"}, {"___", "a__", "___(2)"}},
        NamesCase{"zero bytes are control characters", {std::string(3, '\0')}, {"___"}},
        NamesCase{"an empty name still gets a sheet", {""}, {"_"}},
        NamesCase{"apostrophe only at either end", {"'a'", "a'b"}, {"_a_", "a'b"}},
        NamesCase{
            "case-insensitive duplicates", {"abc", "ABC", "aBc"}, {"abc", "ABC(2)", "aBc(3)"}},
        NamesCase{
            "the default sheet's name is taken", {"sheet1", "Sheet1"}, {"sheet1(2)", "Sheet1(3)"}},
        NamesCase{"a replaced name meets a real one", {"A B", "AXB"}, {"AXB", "AXB(2)"}},
        NamesCase{"suffix comes from the base name",
                  {"P01", "P01(2)", "P01"},
                  {"P01", "P01(2)", "P01(3)"}},
        NamesCase{"long names are cut to 31, suffix kept",
                  {k40, k40, k31},
                  {k31, std::string(28, 'x') + "(2)", std::string(28, 'x') + "(3)"}},
        NamesCase{"a cut does not end on an apostrophe",
                  {std::string(30, 'y') + "'zz"},
                  {std::string(30, 'y') + "_"}},
        NamesCase{"bytes that are not UTF-8",
                  {"\xff\xfe"
                   "a",
                   "\xc3\xa9t\xc3"},
                  {"__a", "\xc3\xa9t_"}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct PathCase {
    const char* chosen;
    const char* used;
};

class XlsxPath : public ::testing::TestWithParam<PathCase> {};

// Appends .xlsx unless the path already ends in .xlsx in any letter case; .xls is not enough, and
// a bare xlsx without the dot still gets the extension.
TEST_P(XlsxPath, AppendsTheExtensionUnlessPresentInAnyCase) {
    EXPECT_EQ(xlsxPath(GetParam().chosen), GetParam().used);
}

INSTANTIATE_TEST_SUITE_P(Cases, XlsxPath,
                         ::testing::Values(PathCase{"data.XLSX", "data.XLSX"},
                                           PathCase{"data", "data.xlsx"},
                                           PathCase{"survey.xls", "survey.xls.xlsx"},
                                           PathCase{"/tmp/Cave.XlSx", "/tmp/Cave.XlSx"},
                                           PathCase{"xlsx", "xlsx.xlsx"}));

}  // namespace
}  // namespace quavin
