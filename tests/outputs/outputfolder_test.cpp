// An export that is a folder of files: where it may be made, which files it
// would replace, and that a refused one writes nothing.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "filewriter.h"
#include "outputfile.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

// Each test gets its own empty folder, holding plain.txt: a file placed where some cases expect a
// folder.
class OutputFolderTest : public ::testing::Test {
protected:
    fs::path root;
    const std::array<OutputFile, 2> files{OutputFile{"cave.th", "survey"},
                                          OutputFile{"thconfig", "source cave.th"}};

    void SetUp() override {
        // The run's random seed and the test's name keep separate runs and tests from sharing one
        // folder.
        root = fs::temp_directory_path() /
               ("outputfolder_test-" +
                std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        std::ofstream(root / "plain.txt") << "x";
    }
    void TearDown() override { fs::remove_all(root); }

    // The file is read in binary, so the comparisons see the exact bytes that were written.
    static std::string slurp(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// A cave's name as a file name keeps its letters; only what a file system
// refuses is replaced.
TEST(PortableFileName, KeepsLettersAndReplacesOnlyWhatAFileSystemRefuses) {
    // Letters of any script stay. Each refused character, control byte or byte that is not valid
    // UTF-8 becomes one underscore. Leading and trailing spaces and dots are trimmed, so "..."
    // leaves an empty name.
    const struct {
        std::string name;
        std::string file;
    } cases[] = {
        {"Cueva del Agua Fr\u00eda", "Cueva del Agua Fr\u00eda"},
        {"Jama \u0160kocjan \u2013 \u6d1e\u7a9f", "Jama \u0160kocjan \u2013 \u6d1e\u7a9f"},
        {"Grotte d'Essai (2)", "Grotte d'Essai (2)"},
        {"A/B\\C:D*E?F\"G<H>I|J", "A_B_C_D_E_F_G_H_I_J"},
        {std::string("tab\there\nnul\0end", 16), "tab_here_nul_end"},
        {"  .hidden. ", "hidden"},
        {"...", ""},
        {"bad \xff byte \xc3", "bad _ byte _"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(portableFileName(c.name), c.file) << c.name;
    }
}

TEST_F(OutputFolderTest, MakesTheLastFolderOnlyAndSaysWhyNot) {
    struct Case {
        std::string folder;  // under root
        std::string reason;  // empty: writable
    };
    // Only the last part of the path is ever created: a missing parent is refused. Under
    // plain.txt, the file stands where a folder should be.
    const std::vector<Case> cases = {
        {"new", ""},
        {"new/", ""},
        {".", ""},  // an existing folder is filled
        {"missing/new", "no such folder " + (root / "missing").string()},
        {"plain.txt", "is a file, not a folder"},
        {"plain.txt/new", (root / "plain.txt").string() + " is not a folder"},
    };
    for (const Case& c : cases) {
        const std::string folder = (root / c.folder).string();
        // value_or turns a writable folder, which has no reason, into the empty string the cases
        // use. A refusal's text must equal what writeOutputFolder throws.
        EXPECT_EQ(unwritableFolderReason(folder).value_or(""), c.reason) << c.folder;
        if (c.reason.empty()) {
            writeOutputFolder(folder, files);
            EXPECT_EQ(slurp(fs::path(folder) / "thconfig"), "source cave.th") << c.folder;
        } else {
            try {
                writeOutputFolder(folder, files);
                ADD_FAILURE() << c.folder << " was written";
            } catch (const FileWriteError& error) {
                EXPECT_EQ(error.what(), c.reason);
            }
        }
    }
    // The refused "missing/new" did not create its missing parent.
    EXPECT_FALSE(fs::exists(root / "missing"));
}

TEST_F(OutputFolderTest, NamesTheFilesItWouldReplace) {
    const fs::path folder = root / "project";
    // A folder that does not exist yet replaces nothing. Once the folder is made, only the file
    // already there is named, with its full path.
    EXPECT_TRUE(existingOutputs(folder.string(), files).empty());
    fs::create_directory(folder);
    std::ofstream(folder / "thconfig") << "old";
    EXPECT_EQ(existingOutputs(folder.string(), files),
              std::vector<std::string>{(folder / "thconfig").string()});
    // Writing goes ahead over the old thconfig and replaces its content.
    writeOutputFolder(folder.string(), files);
    EXPECT_EQ(slurp(folder / "cave.th"), "survey");
    EXPECT_EQ(slurp(folder / "thconfig"), "source cave.th");
}

// A name that reaches outside the folder is a fault of the caller: nothing is
// written, not even the files before it.
TEST_F(OutputFolderTest, RefusesANameWithAFolderPartBeforeWritingAnything) {
    // Each bad name comes second, after first.th. Because the folder itself must not appear, even
    // that first file cannot have been written.
    for (const std::string bad : {"../escape.th", "sub/cave.th", "", ".."}) {
        const std::array<OutputFile, 2> risky{OutputFile{"first.th", "x"}, OutputFile{bad, "y"}};
        const fs::path folder = root / "risky";
        EXPECT_THROW(writeOutputFolder(folder.string(), risky), FileWriteError) << bad;
        EXPECT_FALSE(fs::exists(folder)) << bad;
    }
    EXPECT_FALSE(fs::exists(root / "escape.th"));
}

}  // namespace
}  // namespace quavin
