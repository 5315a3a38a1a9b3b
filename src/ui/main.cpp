// quavin-link: wires the serial backend, the state and the window together.
//   (no argument)  finds the instrument among the serial ports by its USB product string
//   --port PATH    uses PATH as the instrument's port
//   --demo         talks to the built-in simulated instrument, preloaded with a sample survey
//   --library PATH the survey library (else $QUAVIN_LIBRARY, else the per-user one)
//   --no-library   keeps nothing in the library this time
//   FILE.dmp...    survey files for the window to open
// --help and --version answer before the window toolkit starts: they need no display.
#include <QApplication>
#include <QFile>
#include <iostream>
#include <memory>

#include "correctedexport.h"
#include "firmwareemulator.h"
#include "inprocessport.h"
#include "librarykeeper.h"
#include "librarylocation.h"
#include "librarytab.h"
#include "libserialportbackend.h"
#include "linkoptions.h"
#include "myapp.h"
#include "myhomepage.h"
#include "myhomepagestate.h"
#include "portoverridebackend.h"
#include "qtsavedialog.h"
#include "quavinversion.h"
#include "samplesurvey.h"
#include "windowmemory.h"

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
    const quavin::LinkOptions options =
        quavin::parseLinkOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.error.empty()) {
        std::cerr << "quavin-link: " << options.error << "\n\n" << quavin::linkUsage();
        return 2;
    }
    if (options.help) {
        std::cout << quavin::linkUsage();
        return 0;
    }
    if (options.version) {
        std::cout << "quavin-link " << quavin::versionText() << '\n';
        return 0;
    }

    QApplication app(argc, argv);
    quavin::MyApp::apply(app);

    quavin::LibSerialPortBackend serial;
    std::unique_ptr<quavin::SerialBackend> owned;
    quavin::SerialBackend* backend = &serial;
    if (options.demo) {
        owned = demoBackend();
        backend = owned.get();
    } else if (options.port) {
        owned = std::make_unique<quavin::PortOverrideBackend>(serial, *options.port);
        backend = owned.get();
    }

    quavin::WindowMemory memory;
    // The survey library: every download and opened file kept, unless the
    // remembered switch or --no-library says otherwise.
    const quavin::LibraryLocation library = quavin::chooseLibraryLocation(
        options.library ? std::optional(QString::fromStdString(*options.library)) : std::nullopt);
    quavin::prepareLibraryFolder(library);
    quavin::LibraryKeeper keeper(library.path);
    keeper.setEnabled(!options.noLibrary && memory.keepDownloads());
    quavin::StateEnvironment environment;
    environment.keepDownload = quavin::keepFunction(keeper);
    if (!options.noLibrary)
        environment.correctForExport = quavin::correctionsFunction(keeper.service());

    quavin::QtSaveDialog dialog;
    dialog.setMemory(&memory);
    quavin::MyHomePageState state(*backend, dialog, environment);
    quavin::reportOutcomes(keeper, state);
    quavin::MyHomePage window(state);
    quavin::LibraryTab* libraryTab = window.addLibraryTab(keeper);
    // --no-library: no corrections shown either, as the exports write none.
    if (options.noLibrary) state.corrections.setLibrary(nullptr);
    // Other programs' changes to the library show in the window.
    keeper.service().setWatching(!options.noLibrary);
    QObject::connect(libraryTab, &quavin::LibraryTab::keepChanged,
                     [&memory](bool keep) { memory.rememberKeepDownloads(keep); });
    dialog.setWindow(&window);
    window.setMemory(memory);
    if (options.demo) window.setDemo(true);
    state.startUp();
    window.show();
    // Saved downloads named on the command line (or by the desktop entry) open after start-up.
    if (!options.files.empty()) {
        QStringList files;
        // As the system named them: read back through QFile::encodeName.
        for (const std::string& file : options.files) {
            files.append(QFile::decodeName(QByteArray::fromStdString(file)));
        }
        window.openFiles(files);
    }
    const int status = app.exec();
    memory.rememberWindow(window);
    return status;
}
