// The link's pace: a 16 MiB "getdata" from the simulated instrument over a
// pseudo-terminal, read by the program (the state's exchange over the real
// libserialport) and, side by side in the same run, by a plain read loop on
// the same pseudo-terminal. Target: ours at most twice the plain read's time.
// Needs the fake USB sysfs and the modem-control shim, as the end-to-end tests:
//   sh tests/e2e/runprivate.sh build/tests/e2e/ptyshim.so build/bench/linkspeed_bench
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "answermarker.h"
#include "fakeusbport.h"
#include "libserialportbackend.h"
#include "myhomepagestate.h"
#include "nosavedialog.h"
#include "portsearch.h"
#include "ptyinstrument.h"
#include "samplesurvey.h"
#include "taskrunner.h"

namespace {

using namespace quavin;

// A plain reader: raw mode, "getdata" written, everything read until the
// answer ends with the marker. Seconds, or a negative value on failure.
double plainRead(const std::string& path, std::size_t expected) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
    ::tcflush(fd, TCIOFLUSH);
    QElapsedTimer timer;
    timer.start();
    if (::write(fd, "getdata\n", 8) != 8) return -1;
    std::vector<uint8_t> answer;
    answer.reserve(expected + kEndOfAnswer.size());
    std::vector<uint8_t> chunk(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got <= 0) break;
        answer.insert(answer.end(), chunk.begin(), chunk.begin() + got);
        if (answer.size() >= kEndOfAnswer.size() &&
            std::equal(kEndOfAnswer.begin(), kEndOfAnswer.end(), answer.end() - 7)) {
            break;
        }
    }
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    ::close(fd);
    return answer.size() == expected + kEndOfAnswer.size() ? seconds : -1;
}

// The program's exchange: the state found the instrument by its USB product
// string and downloads with "getdata", as Read Data and quavin download do.
double ourRead(MyHomePageState& state, const std::vector<uint8_t>& memory) {
    QElapsedTimer timer;
    timer.start();
    const auto outcome =
        test::runTask(state.executeCLIAsync(QStringLiteral("getdata")), std::chrono::minutes(2));
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!outcome.finished || outcome.threw() || state.transferBuffer != memory) return -1;
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (const auto refusal = test::enterFakeSysfs()) {
        std::fprintf(stderr, "%s\n", refusal->c_str());
        return 1;
    }
    const std::vector<uint8_t> memory = sampleTransferBuffer(22500, 21, 7);
    FirmwareEmulator emulator;
    emulator.setSurveyMemory(memory);
    PtyInstrument instrument(std::move(emulator));
    const test::FakeUsbPort fake(instrument.slavePath(), std::string(kInstrumentProduct));
    LibSerialPortBackend backend;
    NoSaveDialog dialog;
    MyHomePageState state(backend, dialog);
    if (!test::runTask(state.initQuavinPort()).finished || !state.connected) {
        std::fprintf(stderr, "the instrument was not found on %s\n", fake.path().c_str());
        return 1;
    }

    std::printf("link speed: %.1f MiB \"getdata\" from the simulated instrument over a pty\n",
                static_cast<double>(memory.size()) / (1 << 20));
    std::vector<double> plain;
    std::vector<double> ours;
    for (int round = 0; round < 3; ++round) {
        plain.push_back(plainRead(instrument.slavePath(), memory.size()));
        ours.push_back(ourRead(state, memory));
        std::printf("  round %d: plain read %7.3f s   quavin (libserialport) %7.3f s\n", round + 1,
                    plain.back(), ours.back());
        if (plain.back() < 0 || ours.back() < 0) {
            std::fprintf(stderr, "a read failed\n");
            return 1;
        }
    }
    std::sort(plain.begin(), plain.end());
    std::sort(ours.begin(), ours.end());
    std::printf("  median: plain %.3f s (%.0f MB/s), quavin %.3f s (%.0f MB/s)\n", plain[1],
                static_cast<double>(memory.size()) / plain[1] / 1e6, ours[1],
                static_cast<double>(memory.size()) / ours[1] / 1e6);
    std::printf("  ratio quavin / plain: %.2f (target <= 2)\n", ours[1] / plain[1]);
    return 0;
}
