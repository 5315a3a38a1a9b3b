// The window's exports write the corrected sections: the corrections kept in
// the library are applied on the writer's thread; a library that cannot be
// read fails the export with the reason instead of writing the raw data.
#include "correctedexport.h"
#include "libraryservice.h"

#include <QFile>
#include <QTemporaryDir>

#include "correctionstore.h"
#include "outputservice.h"
#include "samplesurvey.h"
#include "statefixture.h"
#include "survexexport.h"
#include "toolrun.h"
#include "transferdecoder.h"
#include "transferencoder.h"

namespace quavin {
namespace {

using test::StateFixture;
// One year is used both to decode the fixture's sections and to import them, so the window's
// sections match what the library holds.
constexpr int kYear = 2025;

// The fixture encodes a three-section sample survey, decodes it into the sections the window shows
// and imports the same bytes into the library file. It then stores one correction that changes the
// length of the first shot of section 1.
class CorrectedExport : public StateFixture {
protected:
    void SetUp() override {
        StateFixture::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Encoding and then decoding gives sections identical to those the library decodes on
        // import, so sectionIdOf can find them.
        const std::vector<uint8_t> bytes = encodeSections(sampleSurvey(3, 5, 9), 5);
        sections = decodeSections(bytes, kYear);
        Library library(nativePath(libraryPath()));
        DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = kYear;
        library.importDownload(input);
        CorrectionStore store(library);
        // value() throws if the library does not know the section, which ends SetUp with an error.
        const int64_t id = store.sectionIdOf(sections[1]).value();
        // Sets the length of shot {0, 0} to 7.5. The Survex file then shows "0 1 7.50" with a
        // "corrected:" note.
        const Correction longer{
            Correction::Kind::SetValue, {0, 0}, ShotField::Length, 0, "7.5", {}};
        ASSERT_TRUE(store.correct(id, longer).made());
    }

    QString libraryPath() const { return dir.filePath(QStringLiteral("library.sqlite")); }

    // The window's Survex export with exports corrected from libraryPath.
    std::unique_ptr<MyHomePageState> windowState(const QString& library) {
        // Each service is kept in the fixture so that it outlives the window state whose export
        // hook refers to it.
        services.push_back(std::make_unique<LibraryService>(library));
        StateEnvironment environment;
        environment.correctForExport = correctionsFunction(*services.back());
        auto windowState = std::make_unique<MyHomePageState>(backend, dialog, environment);
        windowState->showSections(sections, {SectionSource::Kind::File, QStringLiteral("sample")});
        return windowState;
    }

    QTemporaryDir dir;
    std::vector<Section> sections;
    std::vector<std::unique_ptr<LibraryService>> services;
};

TEST_F(CorrectedExport, TheWindowsExportWritesTheCorrectedSections) {
    auto window = windowState(libraryPath());
    // The dialog answer has no extension; the Survex export appends ".svx".
    dialog.answers.push_back(dir.filePath(QStringLiteral("cave")));
    ASSERT_TRUE(test::runTask(window->onExport(SurveyFormat::Survex)).finished);
    ASSERT_TRUE(window->message);
    EXPECT_EQ(window->message->kind, UserMessage::Kind::Success)
        << window->message->text.toStdString();
    const std::string text = test::slurp(nativePath(dir.filePath(QStringLiteral("cave.svx"))));
    EXPECT_NE(text.find("; corrected: shot 0-1: length 7.50 was "), std::string::npos) << text;
    EXPECT_NE(text.find("\n0 1 7.50 "), std::string::npos);
    // What is on show stays as downloaded; only the written file is corrected.
    EXPECT_EQ(window->sectionList.sections, sections);
}

// The library path given here does not exist. The list passes through unchanged, and the check
// below shows no library file is created.
TEST_F(CorrectedExport, WithoutALibraryFileTheListIsWrittenAsItIs) {
    const SectionList list{sections};
    LibraryService none(dir.filePath(QStringLiteral("none.sqlite")));
    EXPECT_EQ(survexText(correctedForExport(none, list)), survexText(list));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.sqlite"))));
    LibraryService library(libraryPath());
    // A correction changes values only, so the corrected list still has all three sections.
    EXPECT_EQ(correctedForExport(library, list).sections.size(), 3u);
}

// A plain text file stands where the library should be.
TEST_F(CorrectedExport, ALibraryThatCannotBeReadFailsTheExportWithTheReason) {
    const QString notALibrary = dir.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(notALibrary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("my survey notes, not a database\n");
    }
    auto window = windowState(notALibrary);
    dialog.answers.push_back(dir.filePath(QStringLiteral("cave")));
    ASSERT_TRUE(test::runTask(window->onExport(SurveyFormat::Survex)).finished);
    ASSERT_TRUE(window->message);
    EXPECT_EQ(window->message->kind, UserMessage::Kind::Error);
    EXPECT_TRUE(window->message->text.contains(QStringLiteral("not a Quavin library")))
        << window->message->text.toStdString();
    // Because the export fails, the raw uncorrected data is not written instead.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("cave.svx"))));
}

}  // namespace
}  // namespace quavin
