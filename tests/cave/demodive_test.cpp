// The demo's survey holds a dive surveyed in three sections: a caver who makes
// a cave of that day from the library is offered both joins, and the rest of
// the demo is the survey it always was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "caveconnectivity.h"
#include "cavestore.h"
#include "demodivecave.h"
#include "samplesurvey.h"
#include "stationnaming.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;

TEST(DemoDive, TheDaysSectionsOfOneDiveAreSuggestedJoinsAndTheOthersStayAsTheyWere) {
    const std::vector<Section> demo = sampleSurvey(60, 14, 2024);
    const std::vector<Section> shorter = sampleSurvey(59, 14, 2024);  // has no dive
    for (std::size_t i = 0; i < shorter.size(); ++i) {
        if (i == 11 || i == 12) continue;  // P12 and P13 continue P11's dive
        EXPECT_EQ(demo[i], shorter[i]) << demo[i].name;
    }

    const fs::path folder =
        fs::temp_directory_path() / ("quavin-demodive-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        Library library((folder / "library.sqlite").string());
        const int64_t caveId = test::demoDiveCave(library);
        ASSERT_NE(caveId, 0);
        CaveStore store(library);
        const cave::Cave cave = store.load(caveId);
        std::vector<std::string> offered;
        for (const cave::SuggestedJoin& s : cave::suggestedJoins(cave)) {
            offered.push_back(*cave::stationName(cave, s.to) + " = " +
                              *cave::stationName(cave, s.from));
        }
        std::sort(offered.begin(), offered.end());  // nearest in time first: either
        EXPECT_EQ(offered, (std::vector<std::string>{"P12.0 = P11.14", "P13.0 = P12.14"}));
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace quavin
