// quavin-link: wires the serial backend, the state and the window together.
//   (no argument)  finds the instrument among the serial ports by its USB product string
//   --port PATH    uses PATH as the instrument's port
//   --demo         talks to the built-in simulated instrument, preloaded with a sample survey
#include <QApplication>
#include <QCommandLineParser>
#include <memory>

#include "firmwareemulator.h"
#include "inprocessport.h"
#include "libserialportbackend.h"
#include "myapp.h"
#include "myhomepage.h"
#include "myhomepagestate.h"
#include "portoverridebackend.h"
#include "qtsavedialog.h"
#include "samplesurvey.h"

namespace {

std::unique_ptr<quavin::SerialBackend> demoBackend() {
    auto backend = std::make_unique<quavin::InProcessBackend>();
    quavin::FirmwareEmulator instrument;
    instrument.setSurveyMemory(quavin::sampleTransferBuffer(60, 14, 2024));
    backend->addInstrument({"/dev/ttyACM0", std::string(quavin::kInstrumentProduct), "QVDEMO0001"},
                           std::move(instrument));
    return backend;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quavin::MyApp::apply(app);

    QCommandLineParser parser;
    parser.setApplicationDescription(quavin::MyHomePage::title);
    parser.addHelpOption();
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Use the built-in simulated instrument."));
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Use this serial port as the instrument."),
                                  QStringLiteral("PATH"));
    parser.addOption(demo);
    parser.addOption(port);
    parser.addPositionalArgument(QStringLiteral("FILE.dmp"),
                                 QStringLiteral("Saved downloads to open."));
    parser.process(app);

    quavin::LibSerialPortBackend serial;
    std::unique_ptr<quavin::SerialBackend> owned;
    quavin::SerialBackend* backend = &serial;
    if (parser.isSet(demo)) {
        owned = demoBackend();
        backend = owned.get();
    } else if (parser.isSet(port)) {
        owned =
            std::make_unique<quavin::PortOverrideBackend>(serial, parser.value(port).toStdString());
        backend = owned.get();
    }

    quavin::QtSaveDialog dialog;
    quavin::StateEnvironment environment;
    environment.version = QStringLiteral(QUAVIN_VERSION);
    quavin::MyHomePageState state(*backend, dialog, std::move(environment));
    quavin::MyHomePage window(state);
    dialog.setWindow(&window);
    window.resize(1280, 800);
    if (parser.isSet(demo)) window.setDemo(true);
    state.startUp();
    window.show();
    // Saved downloads named on the command line (or by the desktop entry) open after start-up.
    if (const QStringList files = parser.positionalArguments(); !files.isEmpty())
        window.openFiles(files);
    return app.exec();
}
