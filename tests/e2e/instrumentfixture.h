// The one fixture of the end-to-end tests: the simulated instrument serving a
// pseudo-terminal that libserialport takes for the instrument's USB port (see
// fakeusbport.h), and a state that found it at start-up through the real
// libserialport. Tests skip themselves where no private sysfs can be made.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "fakeusbport.h"
#include "libserialportbackend.h"
#include "myhomepagestate.h"
#include "portsearch.h"
#include "ptyinstrument.h"
#include "scripteddialog.h"
#include "taskrunner.h"

namespace quavin::test {

class InstrumentE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto refusal = enterFakeSysfs()) GTEST_SKIP() << *refusal;
    }

    // The simulated instrument on a fake USB port, and a state that ran its
    // start-up (search, preparation, identity reads) on it.
    void connectSimulated(FirmwareEmulator emulator = {}, PtyKnobs knobs = {},
                          StateEnvironment environment = {}) {
        sim = std::make_unique<PtyInstrument>(std::move(emulator), std::move(knobs));
        slavePath = sim->slavePath();
        fake = std::make_unique<FakeUsbPort>(slavePath, std::string(kInstrumentProduct));
        state = std::make_unique<MyHomePageState>(backend, dialog, std::move(environment));
        const auto outcome = runTask(state->initQuavinPort());
        ASSERT_TRUE(outcome.finished);
        ASSERT_FALSE(outcome.threw());
        ASSERT_TRUE(state->connected);
        ASSERT_FALSE(state->busy);
    }

    TaskOutcome run(QCoro::Task<> task) {
        auto outcome = runTask(std::move(task), std::chrono::seconds(90));
        EXPECT_TRUE(outcome.finished) << "the operation did not end";
        return outcome;
    }
    TaskOutcome run(const QString& command) { return run(state->executeCLIAsync(command)); }

    LibSerialPortBackend backend;
    ScriptedDialog dialog;
    std::unique_ptr<PtyInstrument> sim;
    std::string slavePath;
    std::unique_ptr<FakeUsbPort> fake;
    std::unique_ptr<MyHomePageState> state;  // last: gone before the port it uses
};

}  // namespace quavin::test
