// A state connected to the simulated instrument through the in-process port.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "inprocessport.h"
#include "myhomepagestate.h"
#include "portsearch.h"
#include "scripteddialog.h"
#include "taskrunner.h"

namespace quavin::test {

using namespace std::chrono_literals;

inline constexpr const char* kPort = "/dev/ttyACM0";
// One wait of the answer collection in these tests.
inline constexpr std::chrono::milliseconds kWait = 2ms;

class StateFixture : public ::testing::Test {
protected:
    InProcessBackend backend;
    FakeDevice* device = nullptr;
    ScriptedDialog dialog;
    std::unique_ptr<MyHomePageState> state;
    LocalDateTime now{2025, 3, 7, 9, 5, 2, 41, 117};

    void SetUp() override {
        device = &backend.addInstrument({kPort, std::string(kInstrumentProduct), "SN-0042"});
        StateEnvironment environment;
        environment.clock = [this] { return now; };
        // Silence ends an answer after 100 waits, as in the product, but of
        // 2 ms: the real two seconds are tested once, end to end.
        environment.collectTiming.pollInterval = kWait;
        environment.retryInterval = 20ms;
        state = std::make_unique<MyHomePageState>(backend, dialog, environment);
    }

    FirmwareEmulator& firmware() { return device->emulator(); }

    // Runs the start-up search and identity reads to their end.
    void connectInstrument() {
        auto outcome = runTask(state->initQuavinPort());
        ASSERT_TRUE(outcome.finished);
        ASSERT_TRUE(state->connected);
        sentMark_ = firmware().commandLog().size();
        logMark_ = state->cliLog.size();
    }

    // Runs one operation to its end; returns whether it ended with an error.
    bool run(QCoro::Task<> task) {
        auto outcome = runTask(std::move(task));
        EXPECT_TRUE(outcome.finished) << "operation did not end";
        EXPECT_FALSE(state->busy);
        return outcome.threw();
    }

    // Command lines the instrument received since the last mark.
    std::vector<std::string> sent() {
        const auto& log = firmware().commandLog();
        std::vector<std::string> lines(log.begin() + static_cast<long>(sentMark_), log.end());
        sentMark_ = log.size();
        return lines;
    }

    // CLI log entries added since the last mark.
    QStringList logged() {
        QStringList lines = state->cliLog.mid(logMark_);
        logMark_ = state->cliLog.size();
        return lines;
    }

private:
    std::size_t sentMark_ = 0;
    qsizetype logMark_ = 0;
};

}  // namespace quavin::test
