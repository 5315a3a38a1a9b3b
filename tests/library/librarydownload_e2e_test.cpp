// quavin download and the library, over the real libserialport to the
// simulated instrument on a pseudo-terminal: each download kept, the second
// one bringing nothing new; a cut download kept marked incomplete; a library
// that cannot take the download never stops it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dmpformat.h"
#include "fakeusbport.h"
#include "library.h"
#include "portsearch.h"
#include "ptyinstrument.h"
#include "samplesurvey.h"
#include "toolrun.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;
using test::ToolRun;

class LibraryDownloadE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // enterFakeSysfs yields a reason when the fake sysfs cannot be entered, and the test is
        // then skipped with that reason rather than failed.
        if (const auto refusal = test::enterFakeSysfs()) GTEST_SKIP() << *refusal;
        // The process id keeps test processes that run at once apart, and remove_all clears
        // anything left under the same name by an earlier run.
        dir = fs::temp_directory_path() / ("quavin-libdl-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Only the path is set here; the first download in the test below creates the library
        // there.
        library = (dir / "library.sqlite").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the built quavin tool as a child and gives back its exit code, standard output and
    // standard error.
    ToolRun quavin(const std::vector<std::string>& args) {
        return test::runTool(QUAVIN_TOOL, args);
    }

    fs::path dir;
    std::string library;
};

// The emulator, given `memory` as its survey memory, is moved into the pseudo-terminal instrument;
// knobs default to none.
PtyInstrument instrumentWith(const std::vector<uint8_t>& memory, PtyKnobs knobs = {}) {
    FirmwareEmulator emulator;
    emulator.setSurveyMemory(memory);
    return PtyInstrument(std::move(emulator), knobs);
}

TEST_F(LibraryDownloadE2eTest, EachDownloadIsKeptAndTheSecondBringsOnlyWhatIsNew) {
    {
        // Each block scopes its instrument and port, so the first instrument is gone before the
        // second appears under the same serial.
        PtyInstrument instrument = instrumentWith(sampleTransferBuffer(30, 8, 4));
        // The fake port shows the pty slave with the instrument's product and serial "QV-77", and
        // the library later stores that serial with the download.
        test::FakeUsbPort port(instrument.slavePath(), std::string(kInstrumentProduct), "QV-77");
        const ToolRun first = quavin({"download", "--library", library});
        EXPECT_EQ(first.exitCode, 0) << first.err;
        EXPECT_NE(first.out.find("Kept in your library: 30 new sections, 0 already there"),
                  std::string::npos)
            << first.out << first.err;
    }
    {
        // A week later the memory holds five more sections.
        PtyInstrument instrument = instrumentWith(sampleTransferBuffer(35, 8, 4));
        test::FakeUsbPort port(instrument.slavePath(), std::string(kInstrumentProduct), "QV-77");
        const ToolRun second = quavin({"download", "--library", library, "--dmp", dir / "dl"});
        EXPECT_EQ(second.exitCode, 0) << second.err;
        EXPECT_NE(second.out.find("Kept in your library: 5 new sections, 30 already there"),
                  std::string::npos)
            << second.out << second.err;
    }
    Library opened(library);
    const std::vector<LibraryDownload> downloads = opened.downloads();
    // Both downloads are kept even though the second repeats the first one's sections.
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads.front().instrumentSerial, "QV-77");
    // The front download is the second, newer one, since its bytes are the 35-section buffer.
    EXPECT_EQ(opened.downloadBytes(downloads.front().id), sampleTransferBuffer(35, 8, 4));
    // Sections are kept once each: 35, not 30 + 35.
    EXPECT_EQ(opened.sections().size(), 35u);
    EXPECT_TRUE(opened.check().clean());
}

TEST_F(LibraryDownloadE2eTest, ALibraryThatCannotTakeTheDownloadStopsNothing) {
    const std::vector<uint8_t> memory = sampleTransferBuffer(6, 5, 8);
    PtyInstrument instrument = instrumentWith(memory);
    test::FakeUsbPort port(instrument.slavePath(), std::string(kInstrumentProduct));
    std::ofstream(dir / "notes.txt") << "not a library";
    struct Case {
        std::string library;
        std::string why;
    };
    // One case is an existing file that is not a library, the other a path whose folder does not
    // exist; `why` is the part of the reason each must print.
    for (const Case& c : {Case{(dir / "notes.txt").string(), "is not a Quavin library"},
                          Case{(dir / "no-such-folder" / "l.sqlite").string(), "Cannot use"}}) {
        SCOPED_TRACE(c.library);
        // Removing the DMP first proves each pass writes it anew, whatever the library did.
        fs::remove(dir / "dl.dmp");
        const ToolRun run = quavin({"download", "--library", c.library, "--dmp", dir / "dl"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(test::slurp(dir / "dl.dmp"), dmpText(memory));
        EXPECT_NE(run.err.find("quavin download: Not kept in your library: "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    }
    // The foreign file is never overwritten by a failed attempt to use it as a library.
    EXPECT_EQ(test::slurp(dir / "notes.txt"), "not a library");

    // With --no-library the output must not mention the library at all.
    const ToolRun off = quavin({"download", "--no-library", "--dmp", dir / "off"});
    EXPECT_EQ(off.exitCode, 0) << off.err;
    EXPECT_EQ(off.out.find("library"), std::string::npos) << off.out;
}

TEST_F(LibraryDownloadE2eTest, ACutDownloadIsKeptMarkedIncomplete) {
    const std::vector<uint8_t> memory = sampleTransferBuffer(10, 6, 9);
    PtyKnobs knobs;
    // The cable is pulled during "getdata" once half the memory bytes have gone out.
    knobs.pullCable = CablePull{"getdata", memory.size() / 2};
    PtyInstrument instrument = instrumentWith(memory, knobs);
    test::FakeUsbPort port(instrument.slavePath(), std::string(kInstrumentProduct));
    const ToolRun run = quavin({"download", "--library", library, "--dmp", dir / "cut"});
    // The download fails with exit 1 and leaves no DMP, yet the library keeps what arrived.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "cut.dmp"));
    EXPECT_NE(run.out.find("an incomplete download, marked so"), std::string::npos)
        << run.out << run.err;
    Library opened(library);
    ASSERT_EQ(opened.downloads().size(), 1u);
    EXPECT_FALSE(opened.downloads().front().whole);
    const std::vector<LibrarySection> sections = opened.sections();
    // Some but not all 10 sections came through, and each one is marked as seen only in an
    // incomplete download.
    EXPECT_GT(sections.size(), 0u);
    EXPECT_LT(sections.size(), 10u);
    for (const LibrarySection& s : sections) EXPECT_TRUE(s.onlyIncomplete);
}

}  // namespace
}  // namespace quavin
