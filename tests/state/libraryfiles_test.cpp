// The library shared by the window and the tool while something else in the
// window's process (a file dialog listing the folder, a thumbnailer) opens,
// reads and closes the library's files: no write either of them reported is
// lost, and the library stays whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cavestore.h"
#include "library.h"
#include "libraryservice.h"
#include "samplesurvey.h"
#include "toolrun.h"

namespace quavin {
namespace {

// Opens, reads and closes each of the files every interval until stopped, as
// a file dialog telling the files' types does.
class FileLooker {
public:
    FileLooker(std::vector<std::string> paths, std::chrono::milliseconds interval)
        : paths_(std::move(paths)), interval_(interval), thread_([this] { run(); }) {}
    ~FileLooker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    // Waits until the files were looked at `rounds` more times.
    void waitForRounds(int rounds) {
        std::unique_lock lock(mutex_);
        const int until = rounds_ + rounds;
        done_.wait(lock, [&] { return rounds_ >= until; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            for (const std::string& path : paths_) {
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                char head[512];
                [[maybe_unused]] const ssize_t got = ::read(fd, head, sizeof head);
                ::close(fd);
            }
            ++rounds_;
            done_.notify_all();
            wake_.wait_for(lock, interval_, [this] { return stop_; });
        }
    }

    std::vector<std::string> paths_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool stop_ = false;
    int rounds_ = 0;
    std::thread thread_;
};

std::set<std::string> caveNames(const std::string& path) {
    Library library(path);
    std::set<std::string> names;
    for (const CaveListing& listed : CaveStore(library).caves()) names.insert(listed.name);
    return names;
}

TEST(LibraryFiles, WritesOfTheToolAndTheWindowSurviveFilesOpenedAndClosedInTheWindow) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("library.sqlite")).toStdString();
    std::vector<int64_t> sectionIds;
    {
        Library library(path);
        const std::vector<uint8_t> bytes = sampleTransferBuffer(4, 5, 2024);
        DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = 2024;
        library.importDownload(input);
        for (const LibrarySection& s : library.sections()) sectionIds.push_back(s.id);
    }
    // The window's library: one connection, kept open on its worker.
    LibraryService service(QString::fromStdString(path));
    service.wait([](LibraryContext& c) { return c.caves.caves().size(); });

    std::vector<std::string> reported;
    {
        FileLooker looker({path, path + "-wal", path + "-shm"}, std::chrono::milliseconds(100));
        for (int round = 0; round < 12; ++round) {
            const std::string toolCave = "Tool cave " + std::to_string(round);
            const test::ToolRun made = test::runTool(
                QUAVIN_TOOL, std::vector<std::string>{"cave", "--library", path, "new", toolCave});
            if (made.exitCode == 0) reported.push_back(toolCave);
            // A read of the tool: a process that takes itself for the last
            // user at its end is what would delete the window's log.
            test::runTool(QUAVIN_TOOL, std::vector<std::string>{"cave", "--library", path, "list"});
            const std::string windowCave = "Window cave " + std::to_string(round);
            const std::vector<int64_t> some{
                sectionIds[static_cast<std::size_t>(round) % sectionIds.size()]};
            try {
                service.wait([&](LibraryContext& c) { c.caves.createCave(windowCave, some); });
                reported.push_back(windowCave);
            } catch (const std::exception& error) {
                ADD_FAILURE() << windowCave << ": " << error.what();
            }
            // Between rounds the files were looked at again.
            looker.waitForRounds(2);
        }
    }
    service.drain();
    EXPECT_EQ(reported.size(), 24u);

    std::set<std::string> kept;
    try {
        kept = caveNames(path);
        // The window's view agrees with the file.
        const auto seenByWindow = service.wait([](LibraryContext& c) { return c.caves.caves(); });
        EXPECT_EQ(seenByWindow.size(), kept.size()) << "the window sees another library";
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the library cannot be read: " << error.what();
    }
    for (const std::string& name : reported) EXPECT_TRUE(kept.contains(name)) << name << " lost";
    const test::ToolRun check =
        test::runTool(QUAVIN_TOOL, std::vector<std::string>{"library", "--library", path, "check"});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

}  // namespace
}  // namespace quavin
