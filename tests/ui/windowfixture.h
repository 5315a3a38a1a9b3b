// A main window on a state connected to the simulated instrument through the
// in-process port, with helpers to find widgets by objectName and to wait.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <memory>

#include "inprocessport.h"
#include "myhomepage.h"
#include "myhomepagestate.h"
#include "outputservice.h"
#include "samplesurvey.h"
#include "scripteddialog.h"
#include "taskrunner.h"

namespace quavin::test {

inline constexpr const char* kPort = "/dev/ttyACM0";

class WindowFixture : public ::testing::Test {
protected:
    InProcessBackend backend;
    FakeDevice* device = nullptr;
    ScriptedDialog dialog;                 // nothing scripted: every dialog is cancelled
    std::function<LocalDateTime()> clock;  // the state's clock when set
    // The state's correctForExport when set (the window's corrected exports).
    std::function<SectionList(const SectionList&)> correctForExport;
    std::unique_ptr<MyHomePageState> state;
    std::unique_ptr<MyHomePage> window;

    // withInstrument false: no port at all, the window stays "not detected".
    void build(bool withInstrument = true, const char* serial = "SN-0042") {
        if (withInstrument) {
            std::optional<std::string> sn;
            if (serial) sn = serial;
            device = &backend.addInstrument({kPort, "Nano RP2040 Connect", sn});
            // Answers arrive after a few polls, so every exchange yields and
            // the window is seen busy, as with the real instrument.
            device->knobs().silencePolls = 2;
        }
        StateEnvironment environment;
        environment.version = QStringLiteral("1.2.3");
        if (clock) environment.clock = clock;
        if (correctForExport) environment.correctForExport = correctForExport;
        state = std::make_unique<MyHomePageState>(backend, dialog, environment);
        window = std::make_unique<MyHomePage>(*state);
        window->resize(1280, 800);
    }

    // Start-up as the application runs it: startUp() before the first show.
    void startAndShow() {
        state->startUp();
        window->show();
        QCoreApplication::processEvents();  // the first frame
    }

    // Waits for the running exchanges to end and the window to show the result.
    bool idle() {
        const bool done = runUntil([this] { return !state->busy; }, std::chrono::seconds(20));
        settleWrites();
        return done;
    }

    // The instrument answers the start-up, then its port refuses every open,
    // and one command finds that out: the port is lost while in use.
    void connectThenLoseThePort() {
        ASSERT_TRUE(runUntil([&] { return state->timeSurvey != 0 && !state->busy; }));
        device->knobs().refuseOpen = true;
        state->onExecuteCLICommand(QStringLiteral("getname"));
        ASSERT_TRUE(idle());
    }

    template <typename T = QWidget>
    T* find(const QString& name) const {
        T* widget = window->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << "no widget named " << name.toStdString();
        return widget;
    }

    QString text(const QString& labelName) const {
        QLabel* label = find<QLabel>(labelName);
        return label ? label->text() : QString();
    }

    // Visible to the user: itself and every ancestor up to the window shown.
    static bool shown(const QWidget* widget) {
        return widget && widget->isVisibleTo(nullptr) && widget->isVisible();
    }

    void click(const QString& name) {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        settleWrites();
    }

    // The window's next refresh, after any file write the last action started
    // on a worker thread has finished and handed its result back.
    static void settleWrites() {
        QCoreApplication::processEvents();
        for (int round = 0; round < 4; ++round) {
            outputWriters().waitForDone();
            QCoreApplication::processEvents();
        }
    }

    // Saves a picture of the window under <build>/screenshots/.
    void screenshot(const QString& name) {
        QCoreApplication::processEvents();
        const QString dir = QStringLiteral(QUAVIN_BINARY_DIR) + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

}  // namespace quavin::test
