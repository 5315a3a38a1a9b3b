// The window's caves on a real library file, processed by the real cavern:
// a cave made from chosen sections or whole trips, sections added, a section
// found in its cave, and a join stored through the cave document.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "cavedocument.h"
#include "caveshelf.h"
#include "library.h"
#include "libraryservice.h"
#include "samplesurvey.h"
#include "taskrunner.h"

namespace quavin {
namespace {

// Each test gets a fresh library file in its own temporary folder. SetUp imports six sample
// sections into it, then opens a LibraryService on that same path.
class CaveShelfTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path;
    std::vector<LibrarySection> sections;
    std::unique_ptr<LibraryService> service;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("library.sqlite"));
        // The import goes through a direct Library connection, and the LibraryService below opens
        // the same file afterwards.
        Library library(path.toStdString());
        // The assertion below requires this buffer to import as exactly six sections, so ids() can
        // only be given rows 0 to 5.
        const std::vector<uint8_t> bytes = sampleTransferBuffer(6, 5, 2024);
        DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = 2024;
        library.importDownload(input);
        sections = library.sections();
        ASSERT_EQ(sections.size(), 6u);
        service = std::make_unique<LibraryService>(path);
    }

    // Awaits a call on the library's worker, as the window does.
    template <typename T>
    static T finish(QCoro::Task<T> task) {
        // The result is value-initialised so that a task which never finishes still returns a
        // defined value. The EXPECT above it then records the failure.
        T result{};
        const test::TaskOutcome outcome = test::runTask(std::move(task), result);
        EXPECT_TRUE(outcome.finished);
        // The worker's exception is rethrown here so that EXPECT_THROW in a test sees the
        // CaveError itself rather than a silent default result.
        if (outcome.threw()) std::rethrow_exception(outcome.error);
        return result;
    }

    // Turns fixture row indices into library section ids, keeping their order. A row of 6 or more
    // would read past the fixture's sections.
    std::vector<int64_t> ids(std::initializer_list<std::size_t> rows) const {
        std::vector<int64_t> out;
        for (const std::size_t r : rows) out.push_back(sections[r].id);
        return out;
    }
};

TEST_F(CaveShelfTest, MakesACaveFromChosenSectionsAndAddsMore) {
    const auto first = ids({0, 1});
    // With false, the cave is made from the given sections only. The trip test passes true to take
    // whole trips instead.
    const CaveMade made = finish(createCave(*service, "Grotte Rouge", first, false));
    EXPECT_EQ(made.added.added, 2u);
    const auto caves = finish(listCaves(*service));
    ASSERT_EQ(caves.size(), 1u);
    EXPECT_EQ(caves[0].name, "Grotte Rouge");
    EXPECT_EQ(caves[0].sections, 2u);

    const auto more = ids({1, 2});
    // Row 1 is already in the cave, so only row 2 counts as added. The text reports it as 1 added
    // and 1 already there, and the cave grows to 3.
    const CaveAddResult added = finish(addToCave(*service, made.caveId, more, false));
    EXPECT_EQ(addedText(added, QStringLiteral("Grotte Rouge")),
              QStringLiteral("Added 1 section to Grotte Rouge (1 was already there)"));
    EXPECT_EQ(finish(listCaves(*service))[0].sections, 3u);

    // A name taken, or a section gone from the library: refused, nothing half made.
    EXPECT_THROW(finish(createCave(*service, "grotte rouge", first, false)), CaveError);
    // A known id is paired with one that is not in the library. The whole creation must fail,
    // which the unchanged cave count below confirms.
    const std::vector<int64_t> unknown{first[0], 999999};
    EXPECT_THROW(finish(createCave(*service, "Other", unknown, false)), CaveError);
    EXPECT_EQ(finish(listCaves(*service)).size(), 1u);
}

TEST_F(CaveShelfTest, AWholeTripBringsEverySectionOfItsDay) {
    const auto one = ids({0});
    Library library(path.toStdString());
    // The expected count is taken from a second Library connection before the cave is made, so it
    // does not depend on the service's answer.
    const std::size_t trip = CaveStore(library).tripOf(one[0]).size();
    const CaveMade made = finish(createCave(*service, "Trip cave", one, true));
    EXPECT_EQ(made.added.added, trip);
    // The trip always holds at least the chosen section itself.
    EXPECT_GE(trip, 1u);
}

TEST_F(CaveShelfTest, FindsTheCaveOfASectionOnShow) {
    const auto chosen = ids({3, 4});
    const CaveMade made = finish(createCave(*service, "Finder", chosen, false));
    Library library(path.toStdString());
    // findCaveOf takes a decoded section rather than an id. The sectionId check below relies on
    // decoded[1] being the section with id chosen[1].
    const auto decoded = library.sectionsById(chosen);
    const auto found = finish(findCaveOf(*service, decoded[1]));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->caveId, made.caveId);
    EXPECT_EQ(found->sectionId, chosen[1]);
    // Row 5 belongs to no cave, so the search returns an empty optional.
    const auto outside = library.sectionsById(ids({5}));
    EXPECT_FALSE(finish(findCaveOf(*service, outside[0])));
}

TEST_F(CaveShelfTest, TheDocumentStoresAJoinAndProcessesTheCaveAgain) {
    const auto chosen = ids({0, 1, 2});
    const CaveMade made = finish(createCave(*service, "Joined", chosen, false));
    CaveDocument document(libraryCaveServices(*service));
    bool done = false;
    // The generous timeout leaves room for the real cavern to process the cave when it opens.
    ASSERT_TRUE(test::runTask(document.open(made.caveId), done, std::chrono::seconds(60)).finished);
    ASSERT_TRUE(done) << document.problem().toStdString();
    ASSERT_TRUE(document.result());
    const std::size_t unconnected = document.result()->unconnectedSections.size();
    EXPECT_GE(unconnected, 1u) << "no joins yet: all but the first hang on their own";

    // The join ties chosen[1] to chosen[0]. After storing it, the document processes the cave
    // again and one fewer section should hang on its own.
    cave::Join join{0, {chosen[1], 0}, {chosen[0], 2}};
    ASSERT_TRUE(test::runTask(document.change(QStringLiteral("add the join"),
                                              storeJoin(*service, made.caveId, join)),
                              done, std::chrono::seconds(60))
                    .finished);
    ASSERT_TRUE(done) << document.problem().toStdString();
    ASSERT_EQ(document.cave().joins.size(), 1u);
    EXPECT_EQ(document.result()->unconnectedSections.size(), unconnected - 1);

    // The same join again is refused with the library's reason; the cave stays.
    ASSERT_TRUE(test::runTask(document.change(QStringLiteral("add the join"),
                                              storeJoin(*service, made.caveId, join)),
                              done, std::chrono::seconds(60))
                    .finished);
    // The repeated join makes the change report failure through done. Its problem text is prefixed
    // with the change's own description.
    EXPECT_FALSE(done);
    EXPECT_TRUE(document.problem().startsWith(QStringLiteral("Could not add the join: ")))
        << document.problem().toStdString();
    EXPECT_EQ(document.cave().joins.size(), 1u);
}

}  // namespace
}  // namespace quavin
