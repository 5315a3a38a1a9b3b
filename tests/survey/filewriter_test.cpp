#include "filewriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quavin {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class FileWriterTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quavin-filewriter-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

using Writer = void (*)(const std::string&, std::string_view);
const struct {
    const char* name;
    Writer write;
} kWriters[] = {{"replacing", &writeFileReplacing}, {"atomically", &writeFileAtomically}};

TEST_F(FileWriterTest, ReplacesOldContentsAndCreatesMissingFolders) {
    for (const auto& w : kWriters) {
        SCOPED_TRACE(w.name);
        const fs::path path = dir_ / w.name / "deeper" / "dump.dmp";
        w.write(path.string(), std::string(5000, 'x'));
        w.write(path.string(), std::string("1;\0-2;", 6));
        EXPECT_EQ(contents(path), std::string("1;\0-2;", 6));
        w.write(path.string(), "");
        EXPECT_TRUE(fs::exists(path));
        EXPECT_EQ(fs::file_size(path), 0u);
        // The atomic writer leaves no temporary file behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), {}), 1);
    }
}

TEST_F(FileWriterTest, FailureCarriesTheReasonAndThePath) {
    // Tests run as root, which no permission stops: a regular file used as a
    // folder fails for everyone.
    const fs::path file = dir_ / "plain-file";
    writeFileReplacing(file.string(), "x");
    const struct {
        const char* what;
        std::string path;
        std::string reason;
    } cases[] = {
        {"file as folder", (file / "dump.dmp").string(), "Not a directory"},
        {"folder as file", dir_.string(), "Is a directory"},
    };
    for (const auto& w : kWriters) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.what);
            try {
                w.write(c.path, "1;");
                ADD_FAILURE() << "no error";
            } catch (const FileWriteError& error) {
                EXPECT_EQ(error.path(), c.path);
                EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos)
                    << error.what();
                EXPECT_EQ(std::string(error.what()).find(c.path), std::string::npos)
                    << "the reason alone; the caller names the path";
            }
        }
    }
    EXPECT_EQ(contents(file), "x");
}

TEST_F(FileWriterTest, AtomicWriteKeepsTheOldFileWhenItCannotReplaceIt) {
    // A folder in the way: the new contents are written, the rename fails.
    const fs::path target = dir_ / "taken";
    fs::create_directories(target / "inside");
    EXPECT_THROW(writeFileAtomically(target.string(), "new"), FileWriteError);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1) << "temporary file removed";
}

// A library that writes the file by name (the workbook writer) gets a new
// temporary file; whatever it throws leaves the old target and nothing else.
TEST_F(FileWriterTest, ReplaceWithAProducerKeepsTheOldFileWhenTheProducerFails) {
    const fs::path target = dir_ / "cave.xlsx";
    writeFileReplacing(target.string(), "old");
    EXPECT_THROW(replaceFileWith(target.string(),
                                 [](const std::string& temporaryPath) {
                                     EXPECT_TRUE(fs::is_regular_file(temporaryPath));
                                     std::ofstream(temporaryPath) << "half";
                                     throw FileWriteError("", "the library failed");
                                 }),
                 FileWriteError);
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1) << "temporary file removed";

    replaceFileWith(target.string(), [](const std::string& temporaryPath) {
        std::ofstream(temporaryPath) << "new";
    });
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

}  // namespace
}  // namespace quavin
