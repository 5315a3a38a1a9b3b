// The tool refuses an argument that is not UTF-8 text (a name, a note, a path)
// before it acts, naming the argument by its place and the byte; a name too
// long for the exports is refused by the library with the limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "toolrun.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

TEST(TextArguments, TextThatIsNotUtf8IsRefusedWithTheReason) {
    const fs::path dir =
        fs::temp_directory_path() / ("quavin-textarguments-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string library = (dir / "library.sqlite").string();
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    } cases[] = {
        {"a cave name",
         {"cave", "--library", library, "new", "Caf\xE9"},
         2,
         "quavin cave: argument 4 is not UTF-8 text: byte 4 (0xE9) is not UTF-8\n"},
        {"a library path",
         {"correct", "--library", library + "\xFF", "--list"},
         2,
         "quavin correct: argument 2 is not UTF-8 text: byte " +
             std::to_string(library.size() + 1) + " (0xFF) is not UTF-8\n"},
        {"a note",
         {"correct", "--library", library, "3", "note", "1", "wet \xC0\xAF"},
         2,
         "quavin correct: argument 6 is not UTF-8 text: byte 5 (0xC0) is not UTF-8\n"},
        {"a file to export",
         {"export", "a\xFE.dmp", "--format", "csv"},
         2,
         "quavin export: argument 1 is not UTF-8 text: byte 2 (0xFE) is not UTF-8\n"},
        {"a trip note",
         {"cave", "--library", library, "trip", "C", "1", "--notes", "\xED\xA0\x80"},
         2,
         "quavin cave: argument 7 is not UTF-8 text: byte 1 (0xED) is not UTF-8\n"},
        {"a cave name of 101 characters",
         {"cave", "--library", library, "new", std::string(101, 'x')},
         1,
         "quavin cave: A cave name can be at most 100 characters (this one has 101).\n"},
    };
    for (const auto& c : cases) {
        const test::ToolRun run = test::runTool(QUAVIN_TOOL, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.err;
        EXPECT_TRUE(run.err.ends_with(c.says)) << c.what << "\n" << run.err;
        EXPECT_EQ(run.out, "") << c.what;
    }
    // Nothing was made of what was refused; a name of 100 characters is taken.
    const std::string hundred(100, 'y');
    EXPECT_EQ(test::runTool(QUAVIN_TOOL, {"cave", "--library", library, "new", hundred}).exitCode,
              0);
    const test::ToolRun list = test::runTool(QUAVIN_TOOL, {"cave", "--library", library, "list"});
    EXPECT_EQ(list.out, hundred + "  (0 sections, 0 trips)\n");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quavin
