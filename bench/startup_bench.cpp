// Start-up to first frame with the simulated instrument: the window, its state
// and the start-up step wired as quavin-link --demo wires them, timed from
// main() and from the process start to the window's first paint.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>

#include "firmwareemulator.h"
#include "inprocessport.h"
#include "libserialportbackend.h"
#include "myhomepage.h"
#include "myhomepagestate.h"
#include "portsearch.h"
#include "qtsavedialog.h"
#include "samplesurvey.h"
#include "theme.h"

namespace {

// Seconds since this process started, from /proc.
double processAgeSeconds() {
    // Process age is system uptime minus the process's start time, read from field 22 of the stat
    // line in clock ticks since boot. If either file can't be opened the result is -1, printed as
    // -1000 ms.
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly)) return -1;
    const QByteArray statText = stat.readAll();
    // The command name in parentheses may contain spaces, so the split begins after the last ')'
    // and the space that follows it. Index 0 is then field 3, which makes index 19 field 22.
    const QList<QByteArray> fields = statText.mid(statText.lastIndexOf(')') + 2).split(' ');
    const double startTicks = fields.value(19).toDouble();  // field 22 of the whole line
    const double systemUp = uptime.readAll().split(' ').value(0).toDouble();
    return systemUp - startTicks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// On the first paint of the watched window, a zero-delay timer asks the event loop to quit, so
// that paint completes first. Returning false lets every event through.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen) {
            seen = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }
    bool seen = false;
};

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceMain;
    sinceMain.start();
    QApplication app(argc, argv);
    quavin::theme::apply(app);

    quavin::InProcessBackend backend;
    quavin::FirmwareEmulator instrument;
    // The emulator holds 60 sections of 14 shots and is registered under the instrument's product
    // string, so the start-up port search finds it.
    instrument.setSurveyMemory(quavin::sampleTransferBuffer(60, 14, 2024));
    backend.addInstrument({"/dev/ttyACM0", std::string(quavin::kInstrumentProduct), "QVDEMO0001"},
                          std::move(instrument));
    quavin::QtSaveDialog dialog;
    quavin::MyHomePageState state(backend, dialog);
    quavin::MyHomePage window(state);
    dialog.setWindow(&window);
    window.resize(1280, 800);
    FirstPaint firstPaint;
    // The filter goes on before show(), so the first paint can't be missed.
    window.installEventFilter(&firstPaint);
    state.startUp();
    window.show();
    app.exec();
    std::printf("start-up to first frame (simulated instrument, %s platform)\n",
                qPrintable(QGuiApplication::platformName()));
    std::printf("  from main():          %6.1f ms\n",
                static_cast<double>(sinceMain.nsecsElapsed()) / 1e6);
    std::printf("  from process start:   %6.1f ms (target < 300 ms)\n", processAgeSeconds() * 1e3);
    // Exits with 1 when the event loop ended without any paint.
    return firstPaint.seen ? 0 : 1;
}
