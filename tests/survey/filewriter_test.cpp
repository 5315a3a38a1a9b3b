#include "filewriter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace quavin {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writePlain(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

long entries(const fs::path& folder) {
    return std::distance(fs::directory_iterator(folder), {});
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

TEST_F(FileWriterTest, ReplacesOldContentsAndLeavesNoTemporaryFile) {
    const fs::path path = dir_ / "dump.dmp";
    writeFileAtomically(path.string(), std::string(5000, 'x'));
    writeFileAtomically(path.string(), std::string("1;\0-2;", 6));
    EXPECT_EQ(contents(path), std::string("1;\0-2;", 6));
    writeFileAtomically(path.string(), "");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(entries(dir_), 1);
}

TEST_F(FileWriterTest, FailureCarriesTheReasonAndThePath) {
    // Tests run as root, which no permission stops: a regular file used as a
    // folder, and a folder that is not there, fail for everyone.
    const fs::path file = dir_ / "plain-file";
    writePlain(file, "x");
    const struct {
        const char* what;
        std::string path;
        std::string reason;
    } cases[] = {
        {"file as folder", (file / "dump.dmp").string(), "Not a directory"},
        {"folder as file", dir_.string(), "Is a directory"},
        // A typo must not make folders.
        {"missing folder", (dir_ / "no" / "such" / "dump.dmp").string(), "No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            writeFileAtomically(c.path, "1;");
            ADD_FAILURE() << "no error";
        } catch (const FileWriteError& error) {
            EXPECT_EQ(error.path(), c.path);
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
            EXPECT_EQ(std::string(error.what()).find(c.path), std::string::npos)
                << "the reason alone; the caller names the path";
        }
    }
    EXPECT_EQ(contents(file), "x");
    EXPECT_FALSE(fs::exists(dir_ / "no"));
    EXPECT_EQ(entries(dir_), 1) << "temporary files removed";
}

TEST_F(FileWriterTest, AtomicWriteKeepsTheOldFileWhenItCannotReplaceIt) {
    // A folder in the way: the new contents are written, the rename fails.
    const fs::path target = dir_ / "taken";
    fs::create_directories(target / "inside");
    EXPECT_THROW(writeFileAtomically(target.string(), "new"), FileWriteError);
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(entries(dir_), 1) << "temporary file removed";
}

// A replaced file keeps the mode its owner gave it; a new one gets 0666 less
// the umask, as a file written in place would.
TEST_F(FileWriterTest, ReplacedFileKeepsItsPermissionBits) {
    const mode_t oldMask = ::umask(022);
    const fs::path kept = dir_ / "shared.svx";
    writePlain(kept, "old");
    ::chmod(kept.c_str(), 0640);
    writeFileAtomically(kept.string(), "new");
    const fs::path fresh = dir_ / "fresh.svx";
    writeFileAtomically(fresh.string(), "new");
    ::umask(oldMask);
    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(contents(kept), "new");
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// Threads writing the same target at once: every write is whole, no temporary
// name is taken twice, nothing is left behind.
TEST_F(FileWriterTest, ConcurrentWritersNeverShareATemporaryFile) {
    const fs::path target = dir_ / "busy.dmp";
    constexpr int kThreads = 8;
    constexpr int kWrites = 40;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string text(1000 + t, static_cast<char>('a' + t));
            for (int i = 0; i < kWrites; ++i) {
                try {
                    writeFileAtomically(target.string(), text);
                } catch (const FileWriteError&) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    const std::string last = contents(target);
    ASSERT_GE(last.size(), 1000u);
    EXPECT_EQ(last, std::string(last.size(), last.front())) << "one writer's whole text";
    EXPECT_EQ(entries(dir_), 1);
}

// A disk that fills up halfway (a file-size limit in a child process): the old
// file stays as it was, the reason names the cause, the temporary file goes.
// An in-place write would have left the old file cut at the limit.
TEST_F(FileWriterTest, WriteThatFailsHalfwayLeavesTheOldFileIntact) {
    const fs::path target = dir_ / "cave.dmp";
    const std::string old(100'000, 'o');
    writePlain(target, old);
    const fs::path reasonFile = dir_ / "reason.txt";
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);  // write() then fails with EFBIG
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::string reason = "no error";
        try {
            ReplacingFile file(target.string());
            for (int i = 0; i < 10; ++i) file.write(std::string(1000, 'n'));
            file.commit();
        } catch (const FileWriteError& error) {
            reason = error.what();
        }
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_FSIZE, &none);
        writePlain(reasonFile, reason);
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(contents(reasonFile), "File too large");
    EXPECT_EQ(contents(target), old);
    fs::remove(reasonFile);
    EXPECT_EQ(entries(dir_), 1) << "temporary file removed";
}

// A library that writes the file by name (the workbook writer) gets a new
// temporary file; whatever it throws leaves the old target and nothing else.
TEST_F(FileWriterTest, ReplaceWithAProducerKeepsTheOldFileWhenTheProducerFails) {
    const fs::path target = dir_ / "cave.xlsx";
    writePlain(target, "old");
    EXPECT_THROW(replaceFileWith(target.string(),
                                 [](const std::string& temporaryPath) {
                                     EXPECT_TRUE(fs::is_regular_file(temporaryPath));
                                     std::ofstream(temporaryPath) << "half";
                                     throw FileWriteError("", "the library failed");
                                 }),
                 FileWriteError);
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(entries(dir_), 1) << "temporary file removed";

    replaceFileWith(target.string(), [](const std::string& temporaryPath) {
        std::ofstream(temporaryPath) << "new";
    });
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(entries(dir_), 1);
}

}  // namespace
}  // namespace quavin
