// The fixture of the tool's cave tests: a folder of its own per test, a
// library in it holding the sections the test gives (one download of the
// instrument QV-0042), and `quavin cave --library` run on it. A test target
// that includes it defines QUAVIN_TOOL, the path of the tool.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "library.h"
#include "section.h"
#include "toolrun.h"
#include "transferencoder.h"

namespace quavin::test {

class CaveToolTest : public ::testing::Test {
protected:
    // The folder: `prefix`, the process id and the test's name, made empty.
    void makeFolder(const std::string& prefix) {
        folder_ = std::filesystem::temp_directory_path() /
                  (prefix + "-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The sections kept in the library as one download; their library ids.
    std::vector<std::string> importSections(const std::vector<Section>& sections) const {
        Library library(libraryPath());
        const std::vector<uint8_t> bytes = encodeSections(sections, 5);
        DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = 2025;
        input.instrumentSerial = "QV-0042";
        library.importDownload(input);
        std::vector<std::string> ids;
        for (const LibrarySection& s : library.sections()) ids.push_back(std::to_string(s.id));
        return ids;
    }

    std::string libraryPath() const { return (folder_ / "library.sqlite").string(); }

    std::vector<std::string> caveArgs(const std::vector<std::string>& args) const {
        std::vector<std::string> all{"cave", "--library", libraryPath()};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    ToolRun cave(const std::vector<std::string>& args) const {
        return runTool(QUAVIN_TOOL, caveArgs(args));
    }

    std::filesystem::path folder_;
};

}  // namespace quavin::test
