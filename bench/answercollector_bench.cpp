// Collecting a large "getdata" answer through the in-process port in 64-byte
// chunks: the time must grow linearly with the answer's size. Prints the time
// for 1 MiB and 16 MiB and their ratio (a linear collector gives about 16).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "answercollector.h"
#include "inprocessport.h"
#include "taskrunner.h"

namespace {

// Each call builds its own backend, emulated firmware and port, so the two sizes share no state.
// It returns only the seconds spent collecting, and it ends the whole process if an answer comes
// back short or fails.
double collectSeconds(std::size_t answerBytes) {
    using namespace quavin;
    InProcessBackend backend;
    FirmwareEmulator firmware;
    Bytes memory(answerBytes);
    // The fill value is i * 31 + 7 cut to a byte, so the memory is not uniform. For example, i = 1
    // gives 38 and i = 9 gives 286 mod 256 = 30.
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 31 + 7);
    firmware.setSurveyMemory(std::move(memory));
    FakeDevice& device =
        backend.addInstrument({"/dev/ttyACM0", "Nano RP2040 Connect", "1"}, std::move(firmware));
    // With 64-byte chunks, 1 MiB arrives as 16,384 chunks and 16 MiB as 262,144. Work done per
    // chunk that grows with the buffer shows up as a ratio well above 16.
    device.knobs().chunkSize = 64;
    auto port = backend.portByName("/dev/ttyACM0");
    port->open();
    const char line[] = "getdata\n";
    // sizeof line - 1 leaves out the closing NUL, so exactly the eight characters "getdata\n" are
    // sent. The timer starts after this write.
    port->blockingWrite({reinterpret_cast<const uint8_t*>(line), sizeof line - 1}, 1000);

    std::vector<uint8_t> buffer;
    QElapsedTimer timer;
    timer.start();
    AnswerEnd end = AnswerEnd::Silence;
    auto outcome = test::runTask(collectAnswer(*port, buffer), end, std::chrono::minutes(5));
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    // A run counts only if the task finished within five minutes, the answer ended on its marker
    // rather than on silence, and every byte arrived.
    if (!outcome.finished || end != AnswerEnd::Marker || buffer.size() != answerBytes) {
        std::fprintf(stderr, "collection failed: %zu of %zu bytes\n", buffer.size(), answerBytes);
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const double small = collectSeconds(1u << 20);
    const double large = collectSeconds(16u << 20);
    std::printf("answer collection, 64-byte chunks, in-process port\n");
    std::printf("  1 MiB:  %8.1f ms (%.0f MB/s)\n", small * 1e3, (1u << 20) / small / 1e6);
    std::printf("  16 MiB: %8.1f ms (%.0f MB/s)\n", large * 1e3, (16u << 20) / large / 1e6);
    std::printf("  ratio time(16 MiB) / time(1 MiB): %.1f (target <= 20)\n", large / small);
    return 0;
}
