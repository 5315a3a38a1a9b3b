// The one table of export formats: each format's option and suffix, and that
// writing a format gives exactly the bytes of its own writer.
#include "surveyformat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "compassexport.h"
#include "csvexport.h"
#include "filewriter.h"
#include "samplesurvey.h"
#include "survexexport.h"
#include "therionexport.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

// One row per export format: the enum value, its exact command-line option, the file suffix, and
// the writer whose text the written file must equal.
struct FormatCase {
    SurveyFormat format;
    std::string_view option;
    std::string_view suffix;
    std::string (*text)(const SectionList&);  // nullptr for the workbook
};

// Every test loops over these five rows, so a row added here is checked for lookup, written bytes
// and write errors alike.
const FormatCase kCases[] = {
    {SurveyFormat::Xlsx, "--xlsx", ".xlsx", nullptr},
    {SurveyFormat::Survex, "--svx", ".svx", survexText},
    {SurveyFormat::Therion, "--th", ".th", therionText},
    {SurveyFormat::Compass, "--dat", ".dat", compassText},
    {SurveyFormat::Csv, "--csv", ".csv", csvText},
};

// Reads the file in binary so the comparison is exact; a file that cannot be opened gives an empty
// string.
std::string contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

class SurveyFormatTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the folder name keeps test processes that run at the same time out of
        // each other's files; TearDown removes the folder with everything in it.
        folder_ = fs::temp_directory_path() / ("surveyformat-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
    // The same sample survey is written in every format, so each writer's text can be computed
    // again for comparison.
    const SectionList list_{sampleSurvey(3, 4, 7)};
};

TEST(SurveyFormatTable, EachFormatHasItsOptionAndSuffix) {
    for (const FormatCase& c : kCases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(surveyFormatInfo(c.format).format, c.format);
        EXPECT_EQ(surveyFormatInfo(c.format).option, c.option);
        EXPECT_EQ(surveyFormatInfo(c.format).suffix, c.suffix);
        // Looking up a format by its option must lead back to the same format that the info table
        // gives for that option.
        EXPECT_EQ(surveyFormatOfOption(c.option), c.format);
    }
}

TEST(SurveyFormatTable, OtherTextsNameNoFormat) {
    // Only the exact option text matches: empty text, a missing or doubled dash, a suffix, upper
    // case and a trailing '=' all give nullopt.
    for (const std::string_view text : {"", "--xls", "svx", ".svx", "--SVX", "--svx=", "-th"}) {
        EXPECT_EQ(surveyFormatOfOption(text), std::nullopt) << text;
    }
}

TEST_F(SurveyFormatTest, WritesTheBytesOfEachFormatsOwnWriter) {
    for (const FormatCase& c : kCases) {
        SCOPED_TRACE(c.option);
        const fs::path file = folder_ / ("out" + std::string(c.suffix));
        // Writes through the shared entry point; the text formats are then compared with the
        // writer function in their table row.
        writeSurveyExport(list_, c.format, file.string());
        const std::string written = contents(file);
        if (c.text != nullptr) {
            EXPECT_EQ(written, c.text(list_));
        } else {
            EXPECT_EQ(written.substr(0, 2), "PK");  // a workbook is a zip archive
        }
    }
}

TEST_F(SurveyFormatTest, AFolderInTheWayIsAFileWriteErrorForEveryFormat) {
    for (const FormatCase& c : kCases) {
        SCOPED_TRACE(c.option);
        const fs::path taken = folder_ / ("taken" + std::string(c.suffix));
        // A directory sits at the target path, so opening the file for writing cannot succeed.
        fs::create_directory(taken);
        EXPECT_THROW(writeSurveyExport(list_, c.format, taken.string()), FileWriteError);
        // The directory must stay empty, so a failing write leaves no partial file inside it.
        EXPECT_TRUE(fs::is_empty(taken));
    }
}

}  // namespace
}  // namespace quavin
