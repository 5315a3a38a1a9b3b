// The library shared by processes, as cavers' machines run it: two imports at
// once, imports killed (SIGKILL) at many points, a disk that fills up, and
// quavin download keeping its download (or saying why it could not) without
// ever failing because of the library. The quavin tool runs as a child.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "correctionstore.h"
#include "dmpformat.h"
#include "library.h"
#include "samplesurvey.h"
#include "toolrun.h"
#include "transferencoder.h"

namespace quavin {
namespace {

namespace fs = std::filesystem;
using test::ToolRun;

class LibraryProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("quavin-libproc-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        library = (dir / "library.sqlite").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    // A saved download of `sections` sections; each seed its own survey.
    std::string dmp(const std::string& name, int sections, uint32_t seed) const {
        const fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << dmpText(sampleTransferBuffer(sections, 21, seed));
        return path.string();
    }

    ToolRun quavin(std::vector<std::string> args) const {
        args.insert(args.begin(), {"library", "--library", library});
        return test::runTool(QUAVIN_TOOL, args);
    }

    fs::path dir;
    std::string library;
};

pid_t startTool(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::close_range(3, ~0U, 0);
        std::vector<char*> argv{const_cast<char*>(QUAVIN_TOOL)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(QUAVIN_TOOL, argv.data());
        ::_exit(127);
    }
    return pid;
}

int exitCodeOf(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LibraryProcessTest, TwoImportsAtOnceBothComplete) {
    const std::string a = dmp("a.dmp", 3000, 1);
    const std::string b = dmp("b.dmp", 3000, 2);
    const pid_t first = startTool({"library", "--library", library, "import", a});
    const pid_t second = startTool({"library", "--library", library, "import", b});
    EXPECT_EQ(exitCodeOf(first), 0);
    EXPECT_EQ(exitCodeOf(second), 0);
    Library opened(library);
    EXPECT_EQ(opened.downloads().size(), 2u);
    EXPECT_EQ(opened.sections().size(), 6000u);
    EXPECT_TRUE(opened.check().clean());
}

TEST_F(LibraryProcessTest, AKilledImportLeavesEveryCommittedDownloadWhole) {
    std::vector<std::string> files;
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        files.push_back(dmp("part" + std::to_string(seed) + ".dmp", 1500, seed));
    }
    std::vector<std::string> args{"library", "--library", library, "import"};
    args.insert(args.end(), files.begin(), files.end());
    std::size_t killedMidway = 0;
    for (const int delayMs : {0, 5, 20, 50, 80, 120, 180, 260, 360, 500, 700, 1000}) {
        SCOPED_TRACE("killed after " + std::to_string(delayMs) + " ms");
        const pid_t pid = startTool(args);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status)) ++killedMidway;
        const ToolRun check = quavin({"check"});
        if (!fs::exists(library)) continue;  // killed before the file was made
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_NE(check.out.find("integrity: ok"), std::string::npos) << check.out;
        Library opened(library);
        // Each download is whole: all its sections, or it is not there.
        for (const LibraryDownload& download : opened.downloads()) {
            EXPECT_EQ(download.sections, 1500u);
        }
        EXPECT_EQ(opened.sections().size(), opened.downloads().size() * 1500);
    }
    EXPECT_GT(killedMidway, 0u);
    // Importing the files once more completes what the kills cut short.
    const ToolRun again = quavin({"import", files[0], files[1], files[2], files[3]});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    Library opened(library);
    EXPECT_EQ(opened.sections().size(), 6000u);
    EXPECT_TRUE(opened.check().clean());
}

TEST_F(LibraryProcessTest, ImportReportsABadFileByNameAndKeepsTheOthers) {
    const std::string good = dmp("good.dmp", 5, 3);
    std::ofstream(dir / "bad.dmp") << "1;2;x;";
    const ToolRun run =
        quavin({"import", (dir / "bad.dmp").string(), good, (dir / "missing.dmp").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("bad.dmp"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("missing.dmp"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << "a progress line when piped";
    EXPECT_NE(run.out.find("good.dmp: Kept in your library: 5 new sections, 0 already there"),
              std::string::npos)
        << run.out;
    // The same file again adds nothing.
    const ToolRun again = quavin({"import", good});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.out.find("Already in your library: 5 sections"), std::string::npos)
        << again.out;
}

TEST_F(LibraryProcessTest, ListAndExportChooseSectionsByIdDayAndNew) {
    const std::vector<Section> all = sampleSurvey(6, 5, 21);
    quavin::Library opened(library);
    const std::vector<uint8_t> first = sampleTransferBuffer(4, 5, 21);
    const std::vector<uint8_t> second = sampleTransferBuffer(6, 5, 21);
    DownloadInput input;
    input.decodeYear = 2025;
    input.bytes = first;
    opened.importDownload(input);
    input.bytes = second;
    opened.importDownload(input);

    const ToolRun fresh = quavin({"list", "--new", "--json"});
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
    EXPECT_NE(fresh.out.find("\"name\":\"" + all[4].name + "\""), std::string::npos) << fresh.out;
    EXPECT_EQ(fresh.out.find("\"new\":false"), std::string::npos) << fresh.out;

    const ToolRun exported = quavin({"export", "--new", "--csv", (dir / "new").string()});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.out.find("wrote 2 sections"), std::string::npos) << exported.out;

    const std::string day = all[0].dateSurvey.formatDate();
    const ToolRun byDay = quavin({"export", "--day", day, "--svx", (dir / "day").string()});
    EXPECT_EQ(byDay.exitCode, 0) << byDay.err;
    EXPECT_NE(test::slurp(dir / "day.svx").find("*begin " + all[0].name), std::string::npos);

    const ToolRun unknown = quavin({"export", "--section", "999", "--csv", (dir / "x").string()});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("no section 999"), std::string::npos) << unknown.err;
}

// A small tmpfs in a private mount namespace: the import of a large download
// cannot fit, and the library stays as it was.
TEST_F(LibraryProcessTest, ADiskThatFillsUpLeavesTheLibraryAsItWas) {
    if (std::system("unshare -m --propagation private true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no private mount namespace here (needs root)";
    }
    const std::string small = dmp("small.dmp", 20, 5);
    const std::string large = dmp("large.dmp", 6000, 6);
    const fs::path mount = dir / "disk";
    fs::create_directories(mount);
    const std::string lib = (mount / "library.sqlite").string();
    const std::string tool = std::string("'") + QUAVIN_TOOL + "' library --library '" + lib + "'";
    const std::string script =
        "mount -t tmpfs -o size=3m tmpfs '" + mount.string() + "' && " + tool + " import '" +
        small + "' >'" + (dir / "small.out").string() + "' && " + tool + " list --json >'" +
        (dir / "before.json").string() + "' && { " + tool + " import '" + large + "' 2>'" +
        (dir / "large.err").string() + "'; echo \\$? >'" + (dir / "large.rc").string() +
        "'; } && " + tool + " list --json >'" + (dir / "after.json").string() + "' && " + tool +
        " check >'" + (dir / "check.out").string() + "'";
    const int status =
        std::system(("unshare -m --propagation private sh -c \"" + script + "\"").c_str());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(test::slurp(dir / "large.rc"), "1\n");
    const std::string why = test::slurp(dir / "large.err");
    EXPECT_NE(why.find("the disk is full; nothing was added, the library is as it was"),
              std::string::npos)
        << why;
    EXPECT_EQ(test::slurp(dir / "before.json"), test::slurp(dir / "after.json"));
    EXPECT_NE(test::slurp(dir / "check.out").find("matches its raw bytes"), std::string::npos);
}

// The window keeps one connection open for as long as it runs; Read Data and
// the Library tab open the same file again, in the same process, and close
// it. Closing any descriptor of a file drops every POSIX lock the process
// holds on it, so a look at the file outside SQLite would leave the window's
// connection without its lock: another program would then take itself for
// the last user, remove the write-ahead log the window still writes into, and
// the window's close would copy stale pages over what it wrote.
TEST_F(LibraryProcessTest, AConnectionKeptOpenLosesNothingWhenAnotherIsOpenedAndClosed) {
    const std::string first = dmp("first.dmp", 3, 41);
    ASSERT_EQ(quavin({"import", first}).exitCode, 0);
    const std::string second = dmp("second.dmp", 4, 42);

    auto window = std::make_unique<Library>(library);
    ASSERT_EQ(window->sections().size(), 3u);
    for (int i = 0; i < 2; ++i) {
        Library readData(library);  // what Read Data and the Library tab do
        EXPECT_EQ(readData.sections().size(), 3u);
    }
    // Another program writes while the window is open: a correction, an import.
    const ToolRun corrected =
        test::runTool(QUAVIN_TOOL, {"correct", "--library", library, "1", "0", "length", "24.27"});
    ASSERT_EQ(corrected.exitCode, 0) << corrected.err;
    const ToolRun imported = quavin({"import", second});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_NE(imported.out.find("4 new sections"), std::string::npos) << imported.out;
    // The window writes, then closes.
    DownloadInput input;
    input.decodeYear = 2025;
    const std::vector<uint8_t> third = sampleTransferBuffer(5, 6, 43);
    input.bytes = third;
    const ImportResult byWindow = window->importDownload(input);
    EXPECT_EQ(byWindow.newSections, 5u);
    window.reset();

    Library reopened(library);
    EXPECT_EQ(reopened.sections().size(), 12u);
    EXPECT_EQ(reopened.downloads().size(), 3u);
    CorrectionStore store(reopened);
    const std::vector<StoredCorrection> made = store.history(1);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.front().correction.value, "24.27");
    const LibraryCheck report = reopened.check();
    EXPECT_TRUE(report.clean()) << (report.integrity.empty() ? "" : report.integrity.front());
    const ToolRun check = quavin({"check"});
    EXPECT_EQ(check.exitCode, 0) << check.err;
}

// What goes in is what it says: a file that holds no whole section is named
// in the words quavin decode uses and not kept; a cut one keeps its whole
// sections with the warning; a pipe is refused before it is opened.
TEST_F(LibraryProcessTest, ImportRefusesAFileWithNoWholeSectionAndNamesIt) {
    std::vector<uint8_t> noise(20000);
    uint32_t state = 12345;
    for (uint8_t& byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    std::vector<uint8_t> oneCut = sampleTransferBuffer(1, 21, 7);
    oneCut.resize(oneCut.size() - 10);
    std::vector<uint8_t> fourAndACut = sampleTransferBuffer(5, 21, 8);
    fourAndACut.resize(fourAndACut.size() - 10);
    struct Case {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* words;  // on standard error
        bool kept;
    };
    const std::vector<Case> cases = {
        {"noise.dmp", noise, "noise.dmp: not a Quavin download", false},
        {"cut.dmp", oneCut, "cut.dmp: the download ends inside a section", false},
        {"empty.dmp", {}, "empty.dmp: holds no sections; not kept", false},
        {"fourandacut.dmp", fourAndACut,
         "fourandacut.dmp: the download ends inside a section: its last", true},
    };
    std::vector<std::string> files;
    for (const Case& c : cases) {
        std::ofstream(dir / c.file, std::ios::binary) << dmpText(c.bytes);
        files.push_back((dir / c.file).string());
    }
    ASSERT_EQ(::mkfifo((dir / "pipe.dmp").c_str(), 0600), 0);
    files.push_back((dir / "pipe.dmp").string());
    const ToolRun run = quavin({"import", files[0], files[1], files[2], files[3], files[4]});
    EXPECT_EQ(run.exitCode, 1);
    for (const Case& c : cases) {
        EXPECT_NE(run.err.find(c.words), std::string::npos) << c.file << "\n" << run.err;
        EXPECT_EQ(run.out.find("/" + std::string(c.file) + ": Kept") != std::string::npos, c.kept)
            << run.out;
    }
    EXPECT_NE(run.err.find("pipe.dmp: not a regular file"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("fourandacut.dmp: Kept in your library: 4 new sections"),
              std::string::npos)
        << run.out;
    const ToolRun downloads = quavin({"list", "--downloads"});
    EXPECT_EQ(std::count(downloads.out.begin(), downloads.out.end(), '\n'), 1) << downloads.out;
}

// A download goes from the command line; list --downloads gives its id.
// Names and paths are shown with their control characters escaped.
TEST_F(LibraryProcessTest, ADownloadIsRemovedAndTheListShowsNoRawControlCharacters) {
    std::vector<Section> sections = sampleSurvey(3, 5, 31);
    sections[0].name = "\x1b[J";  // would clear the screen
    sections[1].name = "A\nB";
    {
        Library opened(library);
        DownloadInput input;
        input.decodeYear = 2025;
        const std::vector<uint8_t> bytes = encodeSections(sections, 5);
        input.bytes = bytes;
        input.sourcePath = "/media/card/\x1b]0;title\x07.dmp";
        opened.importDownload(input);
        const std::vector<uint8_t> more = sampleTransferBuffer(2, 5, 32);
        input.bytes = more;
        input.sourcePath.reset();
        opened.importDownload(input);
    }
    const ToolRun listed = quavin({"list"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(listed.out.find('\x07'), std::string::npos);
    EXPECT_NE(listed.out.find("\t\\x1b[J\t"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("A\\x0aB"), std::string::npos) << listed.out;
    const ToolRun downloads = quavin({"list", "--downloads"});
    EXPECT_EQ(downloads.out.find('\x1b'), std::string::npos);
    EXPECT_TRUE(downloads.out.starts_with("2\t")) << downloads.out;

    const ToolRun removed = quavin({"remove", "1"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_NE(removed.out.find("removed download 1: 3 sections that no other download had"),
              std::string::npos)
        << removed.out;
    const ToolRun again = quavin({"remove", "1"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("no download 1"), std::string::npos) << again.err;
    Library opened(library);
    EXPECT_EQ(opened.sections().size(), 2u);
    EXPECT_TRUE(opened.check().clean());
}

// A command that only reads never makes a library: a mistyped --library is
// "no library at PATH", exit 1, and nothing is created.
TEST_F(LibraryProcessTest, ACommandThatOnlyReadsNeverCreatesALibrary) {
    const std::string missing = (dir / "mistyped.sqlite").string();
    const std::vector<std::vector<std::string>> commands = {
        {"library", "--library", missing, "list"},
        {"library", "--library", missing, "check"},
        {"library", "--library", missing, "export", "--all", "--csv", (dir / "x").string()},
        {"correct", "--library", missing, "--list"},
        {"cave", "--library", missing, "list"},
        {"cave", "--library", missing, "show", "1"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[3]);
        const ToolRun run = test::runTool(QUAVIN_TOOL, command);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("no library at " + missing), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(missing));
    }
    // A device or a pipe as the library is refused at once, and left alone.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const std::string& special : {std::string("/dev/null"), (dir / "pipe").string()}) {
        for (const char* sub : {"list", "import"}) {
            const ToolRun run = test::runTool(
                QUAVIN_TOOL, {"library", "--library", special, sub, dmp("one.dmp", 1, 3)});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
        }
    }
    EXPECT_FALSE(fs::exists("/dev/null-journal"));
    EXPECT_FALSE(fs::exists("/dev/null-wal"));
}

// In a private mount namespace: the library on a read-only bind mount can be
// listed, shown, checked and exported, and an import says why it cannot
// write; on a full disk, list and check still work and an import says the
// disk is full.
TEST_F(LibraryProcessTest, AReadOnlyOrFullDiskLibraryCanStillBeRead) {
    if (std::system("unshare -m --propagation private true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no private mount namespace here (needs root)";
    }
    ASSERT_EQ(quavin({"import", dmp("first.dmp", 4, 51)}).exitCode, 0);
    const std::string second = dmp("second.dmp", 3, 52);
    const fs::path ro = dir / "ro";
    const fs::path full = dir / "full";
    fs::create_directories(ro);
    fs::create_directories(full);
    fs::copy_file(library, ro / "library.sqlite");
    const std::string tool = std::string("'") + QUAVIN_TOOL + "'";
    auto run = [&](const fs::path& folder, const std::string& name, const std::string& args) {
        return tool + " " + args + " --library '" + (folder / "library.sqlite").string() + "' >'" +
               (dir / (name + ".out")).string() + "' 2>'" + (dir / (name + ".err")).string() +
               "'; echo $? >'" + (dir / (name + ".rc")).string() + "'";
    };
    const std::vector<std::string> reads = {"library list", "library check", "cave list",
                                            "correct --list"};
    std::string script = "mount --bind '" + ro.string() + "' '" + ro.string() +
                         "' && mount -o remount,bind,ro '" + ro.string() + "' && mount -t tmpfs " +
                         "-o size=1m tmpfs '" + full.string() + "' && cp '" + library + "' '" +
                         full.string() + "/' && { dd if=/dev/zero of='" + full.string() +
                         "/fill' bs=4k 2>/dev/null; true; }";
    for (const auto& [folder, tag] :
         {std::pair{ro, std::string("ro")}, std::pair{full, std::string("full")}}) {
        for (std::size_t i = 0; i < reads.size(); ++i) {
            script += "; " + run(folder, tag + std::to_string(i), reads[i]);
        }
        script += "; " + run(folder, tag + "-export",
                             "library export --all --csv '" + (dir / tag).string() + "'");
        script += "; " + run(folder, tag + "-import", "library import '" + second + "'");
    }
    std::ofstream(dir / "script.sh") << script << '\n';
    ASSERT_EQ(
        std::system(
            ("unshare -m --propagation private sh '" + (dir / "script.sh").string() + "'").c_str()),
        0);
    for (const std::string& tag : {std::string("ro"), std::string("full")}) {
        SCOPED_TRACE(tag);
        for (std::size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(test::slurp(dir / (tag + std::to_string(i) + ".rc")), "0\n")
                << reads[i] << ": " << test::slurp(dir / (tag + std::to_string(i) + ".err"));
        }
        EXPECT_NE(test::slurp(dir / (tag + "1.out")).find("matches its raw bytes"),
                  std::string::npos);
        EXPECT_EQ(test::slurp(dir / (tag + "-export.rc")), "0\n")
            << test::slurp(dir / (tag + "-export.err"));
        EXPECT_NE(test::slurp(dir / (tag + ".csv")).find(','), std::string::npos);
        EXPECT_EQ(test::slurp(dir / (tag + "-import.rc")), "1\n");
    }
    EXPECT_NE(test::slurp(dir / "ro-import.err").find("read-only"), std::string::npos)
        << test::slurp(dir / "ro-import.err");
    EXPECT_NE(test::slurp(dir / "full-import.err").find("the disk is full"), std::string::npos)
        << test::slurp(dir / "full-import.err");
}

// One bit flipped in a kept section (a failing disk): check names the section,
// and every export of it from the library, corrected or raw, refuses it by
// name instead of writing a changed value.
TEST_F(LibraryProcessTest, AnExportOfADamagedSectionRefusesItByName) {
    const std::string file = dmp("trip.dmp", 3, 61);
    ASSERT_EQ(quavin({"import", file}).exitCode, 0);
    // A correction of the section first: the corrected export applies it to
    // the section as the library keeps it.
    const ToolRun corrected =
        test::runTool(QUAVIN_TOOL, {"correct", "--library", library, "2", "0", "length", "9.99"});
    ASSERT_EQ(corrected.exitCode, 0) << corrected.err;
    std::string name;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(library.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* read = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT v.raw, s.name FROM sections s JOIN section_versions v ON "
                           "v.id = s.current_version WHERE s.id = 2",
                           -1, &read, nullptr);
        ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(read, 0));
        std::vector<uint8_t> raw(data, data + sqlite3_column_bytes(read, 0));
        name = reinterpret_cast<const char*>(sqlite3_column_text(read, 1));
        sqlite3_finalize(read);
        raw.at(30) ^= 0x01;
        sqlite3_stmt* write = nullptr;
        sqlite3_prepare_v2(db,
                           "UPDATE section_versions SET raw = ? WHERE id = (SELECT "
                           "current_version FROM sections WHERE id = 2)",
                           -1, &write, nullptr);
        sqlite3_bind_blob(write, 1, raw.data(), static_cast<int>(raw.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(write), SQLITE_DONE);
        sqlite3_finalize(write);
        sqlite3_close(db);
    }
    const ToolRun check = quavin({"check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.err.find("section " + name + " of "), std::string::npos) << check.err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"library", "--library", library, "export", "--all", "--csv",
                                   (dir / "all").string()},
          std::vector<std::string>{"library", "--library", library, "export", "--all", "--raw",
                                   "--svx", (dir / "raw").string()}}) {
        SCOPED_TRACE(args[0] + " " + args[3]);
        const ToolRun run = test::runTool(QUAVIN_TOOL, args);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.err.find("section " + name + " of "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("no longer match their hash"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "all.csv"));
}

TEST_F(LibraryProcessTest, AForeignFileOrANewerLibraryIsReportedByPath) {
    std::ofstream(library) << "not a library";
    const ToolRun run = quavin({"list"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(library + " is not a Quavin library"), std::string::npos) << run.err;
    EXPECT_EQ(test::slurp(library), "not a library");
}

}  // namespace
}  // namespace quavin
