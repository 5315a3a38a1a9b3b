// Reading a DMP file from disk: a file that another program cuts short while
// it is read gives what was there (or a malformed text), never a crash.
#include "dmpfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dmpformat.h"
#include "samplesurvey.h"

namespace quavin {
namespace {

TEST(DmpFile, AFileCutShortWhileItIsReadNeverCrashesTheReader) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("quavin-shrinking-" + std::to_string(::getpid()) + ".dmp");
    const std::vector<uint8_t> bytes = sampleTransferBuffer(3000, 21, 9);
    const std::string text = dmpText(bytes);
    { std::ofstream(path, std::ios::binary) << text; }
    std::atomic<bool> done{false};
    std::thread cutter([&] {
        // Cut the file to a sliver and write it back whole, again and again.
        while (!done) {
            std::filesystem::resize_file(path, 64);
            std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        }
    });
    int whole = 0;
    for (int i = 0; i < 200; ++i) {
        try {
            if (readDmpFile(path.string()) == bytes) ++whole;
        } catch (const DmpFileError& error) {
            EXPECT_EQ(error.reason(), DmpFileError::Reason::Malformed) << error.what();
        }
    }
    done = true;
    cutter.join();
    std::filesystem::remove(path);
    RecordProperty("whole reads", whole);
}

}  // namespace
}  // namespace quavin
