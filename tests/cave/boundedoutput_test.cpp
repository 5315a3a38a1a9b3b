// What another program prints, kept and quoted within a bound: the bound
// itself, and a cavern that prints one endless line.
#include "boundedoutput.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "caveprocessor.h"
#include "ringcave.h"

namespace quavin::cave {
namespace {

TEST(BoundedOutput, KeepsAllThatFitsElseItsHeadAndTailAndSaysHowMuchWasLeftOut) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string expected;
    };
    const Case cases[] = {
        {"fits", {"ab", "cd"}, "abcd"},
        {"exactly twice the bound", {"abcdefgh"}, "abcdefgh"},
        {"one long piece", {"abcdefghijkl"}, "abcd\n[... 4 bytes left out ...]\nijkl"},
        {"many small pieces",
         {"ab", "cd", "ef", "gh", "ij", "kl", "mn"},
         "abcd\n[... 6 bytes left out ...]\nklmn"},
    };
    for (const Case& c : cases) {
        BoundedOutput output(4);
        for (const std::string& piece : c.pieces) output.append(piece);
        EXPECT_EQ(output.text(), c.expected) << c.name;
    }
}

TEST(BoundedOutput, AQuotedLineIsCutBetweenCharacters) {
    EXPECT_EQ(quotedLine("short"), "short");
    EXPECT_EQ(quotedLine("abcdef", 4), "abcd...");
    EXPECT_EQ(quotedLine("ab\xc3\xa9"
                         "cd",
                         3),
              "ab...");  // not inside the é
}

// A cavern that prints one line of 64 MB and fails: the failure quotes a
// bounded part of it, and processing holds a bounded part in memory.
TEST(BoundedOutput, ACavernPrintingOneEndlessLineIsQuotedInBoundedLength) {
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::temp_directory_path() / ("boundedoutput-test-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path program = folder / "endless-cavern";
    std::ofstream(program) << "#!/bin/sh\nhead -c 67108864 /dev/zero | tr '\\0' x\nexit 1\n";
    fs::permissions(program, fs::perms::owner_all);
    SurvexTools tools;
    tools.cavern = program.string();
    const CaveResult result = processCave(test::ringCaveOf(test::ringCave()), tools);
    fs::remove_all(folder);
    EXPECT_FALSE(result.closedBySurvex);
    EXPECT_LT(result.survexFailure.size(), 400u) << result.survexFailure.substr(0, 400);
    EXPECT_NE(result.survexFailure.find("xxx..."), std::string::npos);
    for (const CaveMessage& m : result.messages) EXPECT_LT(m.text.size(), 2000u);
}

}  // namespace
}  // namespace quavin::cave
