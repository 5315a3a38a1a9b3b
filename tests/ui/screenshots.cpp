// Renders the window's main views offscreen into a folder, at 1280 x 800 and
// 800 x 600, for the README: the Data tab empty, with sections and with a message,
// the Settings tab, the CLI tab, a section's page in plan and profile (and a
// 5,000-shot dive), the page shown without an instrument and a saved download
// opened without one; the Library tab after two downloads of the demo, the
// second bringing new sections; a cave in plan and profile, and the join
// picker; a section's table corrected (marked cells, a deleted shot, a station
// note, the tooltip with the reading) and one with hints.
// Usage: quavin-screenshots FOLDER (run by scripts/screenshots).
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cave3dpanel.h"
#include "cave3dview.h"
#include "cavecanvas.h"
#include "caveconnectivity.h"
#include "cavedocument.h"
#include "cavefixdialog.h"
#include "caveprocessor.h"
#include "cavestore.h"
#include "cavetripdialog.h"
#include "caveview.h"
#include "correctionvalue.h"
#include "datatab.h"
#include "dmpformat.h"
#include "inprocessport.h"
#include "library.h"
#include "librarykeeper.h"
#include "libraryservice.h"
#include "librarytab.h"
#include "myhomepage.h"
#include "myhomepagestate.h"
#include "nosavedialog.h"
#include "quavinversion.h"
#include "samplesurvey.h"
#include "sectionview.h"
#include "sectionviewtable.h"
#include "stationpicker.h"
#include "survexengine.h"
#include "surveyexport.h"
#include "syntheticcave.h"
#include "taskrunner.h"
#include "theme.h"
#include "transferdecoder.h"
#include "transferencoder.h"

namespace {

using quavin::MyHomePage;
using quavin::MyHomePageState;

struct Window {
    quavin::InProcessBackend backend;
    quavin::NoSaveDialog dialog;
    std::unique_ptr<MyHomePageState> state;
    std::unique_ptr<MyHomePage> page;

    explicit Window(bool instrument) {
        if (instrument) {
            quavin::FirmwareEmulator emulator;
            emulator.setSurveyMemory(quavin::sampleTransferBuffer(60, 14, 2024));
            backend.addInstrument({"/dev/ttyACM0", "Nano RP2040 Connect", "QVDEMO0001"},
                                  std::move(emulator));
        }
        quavin::StateEnvironment environment;
        environment.version = QString::fromUtf8(quavin::kVersion);
        state = std::make_unique<MyHomePageState>(backend, dialog, environment);
        page = std::make_unique<MyHomePage>(*state);
        if (instrument) page->setDemo(true);
        state->startUp();
        page->show();
        settle();
    }

    void settle() {
        quavin::test::runUntil([this] { return !state->busy && !state->corrections.busy(); },
                               std::chrono::seconds(20));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    void tab(int index) {
        page->findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentIndex(index);
        settle();
    }

    void shoot(const QString& folder, const QString& name) {
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            page->resize(size);
            settle();
            const QString file = QStringLiteral("%1/%2-%3x%4.png")
                                     .arg(folder, name)
                                     .arg(size.width())
                                     .arg(size.height());
            if (!page->grab().save(file))
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        }
    }
};

// The Library tab after two downloads of the demo instrument: the memory of
// the second holds six sections more, marked new.
void shootLibrary(const QString& folder) {
    QTemporaryDir dir;
    quavin::InProcessBackend backend;
    quavin::FirmwareEmulator emulator;
    emulator.setSurveyMemory(quavin::sampleTransferBuffer(54, 14, 2024));
    auto& device = backend.addInstrument({"/dev/ttyACM0", "Nano RP2040 Connect", "QVDEMO0001"},
                                         std::move(emulator));
    quavin::NoSaveDialog dialog;
    quavin::LibraryKeeper keeper(dir.filePath(QStringLiteral("library.sqlite")));
    quavin::StateEnvironment environment;
    environment.version = QString::fromUtf8(quavin::kVersion);
    environment.keepDownload = quavin::keepFunction(keeper);
    MyHomePageState state(backend, dialog, environment);
    quavin::reportOutcomes(keeper, state);
    MyHomePage page(state);
    page.setDemo(true);
    quavin::LibraryTab* tab = page.addLibraryTab(keeper);
    state.startUp();
    page.show();
    const auto settle = [&] {
        quavin::test::runUntil([&] { return !state.busy; }, std::chrono::seconds(20));
        keeper.waitForDone();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    settle();
    state.onReadData();
    settle();
    device.emulator().setSurveyMemory(quavin::sampleTransferBuffer(60, 14, 2024));
    state.onReadData();
    settle();
    page.findChild<QTabWidget*>(QStringLiteral("tabs"))->setCurrentWidget(tab);
    settle();
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
        page.resize(size);
        settle();
        const QString file =
            QStringLiteral("%1/library-%2x%3.png").arg(folder).arg(size.width()).arg(size.height());
        if (!page.grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    }
}

// The cave page on a synthetic cave processed by the real cavern: the plan
// with the worst loops in red and a station chosen, the extended profile, and
// the picker that joins a station of one section to another's.
void shootCave(const QString& folder) {
    const quavin::cave::Cave cave = quavin::test::syntheticCave({14, 280, 4, 3});
    quavin::CaveServices services;
    // A copy: QCoro moves from an lvalue given to co_return.
    services.load = [cave](int64_t) -> QCoro::Task<quavin::cave::Cave> {
        co_return quavin::cave::Cave(cave);
    };
    services.process = [](const quavin::cave::Cave& c, std::stop_token stop) {
        return quavin::test::processWithSurvex(c, {}, std::move(stop));
    };
    services.suggest = [](const quavin::cave::Cave& c) {
        std::vector<quavin::cave::Join> joins;
        for (const auto& s : quavin::cave::suggestedJoins(c)) joins.push_back({0, s.to, s.from});
        return joins;
    };
    quavin::CaveDocument document(services);
    quavin::CaveView view(document);
    view.show();
    bool done = false;
    quavin::test::runTask(document.open(cave.id), done, std::chrono::seconds(60));
    const auto shoot = [&](const QString& name) {
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            view.resize(size);
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            view.currentDrawing()->fit();
            const QString file = QStringLiteral("%1/%2-%3x%4.png")
                                     .arg(folder, name)
                                     .arg(size.width())
                                     .arg(size.height());
            if (!view.grab().save(file))
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        }
    };
    if (const auto result = document.result(); result && result->stations.size() > 40)
        view.chooseStation(40);
    view.showPlan();
    shoot(QStringLiteral("cave-plan"));
    view.showProfile();
    shoot(QStringLiteral("cave-profile"));

    // The picker as the section page's station menu opens it, filtered to one section.
    quavin::StationPicker picker(QStringLiteral("S005.0"),
                                 quavin::joinCandidates(cave, cave.sections[4].sectionId));
    picker.show();
    picker.filter()->setText(QStringLiteral("S002"));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const QString file = folder + QStringLiteral("/join-picker.png");
    if (!picker.grab().save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
}

// The cave page in 3-D, coloured each way, on the synthetic cave given
// passages (left, right, up, down at every station) and a second trip a
// month later, processed by the real cavern. Needs OpenGL (scripts/screenshots
// runs it on the xcb platform under xvfb-run).
void shootCave3d(const QString& folder) {
    quavin::cave::Cave cave = quavin::test::syntheticCave({14, 280, 4, 3});
    quavin::cave::Trip later = cave.trips.front();
    later.id = cave.trips.front().id + 1;
    later.date.month += 1;
    cave.trips.push_back(later);
    for (std::size_t s = 0; s < cave.sections.size(); ++s) {
        if (s >= cave.sections.size() / 2) cave.sections[s].tripId = later.id;
        auto& shots = cave.sections[s].section.shots;
        for (std::size_t k = 0; k < shots.size(); ++k) {
            shots[k].left = 1.0 + 0.5 * static_cast<double>((k * 7 + s) % 5);
            shots[k].right = 1.2 + 0.4 * static_cast<double>((k * 3 + s) % 6);
            shots[k].up = 0.6 + 0.3 * static_cast<double>(k % 4);
            shots[k].down = 0.8 + 0.2 * static_cast<double>((k + s) % 5);
        }
    }
    // A tape read 3 m long in a few sections, so that some loop misses.
    for (const std::size_t s : {3u, 7u, 11u}) cave.sections[s].section.shots[4].length += 3.0;
    quavin::CaveServices services;
    services.load = [cave](int64_t) -> QCoro::Task<quavin::cave::Cave> {
        co_return quavin::cave::Cave(cave);
    };
    services.process = [](const quavin::cave::Cave& c, std::stop_token stop) {
        return quavin::cave::processCave(c, {}, std::move(stop));
    };
    services.suggest = [](const quavin::cave::Cave&) { return std::vector<quavin::cave::Join>{}; };
    quavin::CaveDocument document(services);
    quavin::CaveView view(document);
    view.show();
    bool done = false;
    quavin::test::runTask(document.open(cave.id), done, std::chrono::seconds(60));
    view.show3d();
    quavin::Cave3dView* view3d = view.view3d()->view();
    if (view3d) {
        quavin::test::runUntil([&] { return view3d->sceneShown(); }, std::chrono::seconds(20));
    }
    if (const auto result = document.result(); result && result->stations.size() > 40)
        view.chooseStation(40);
    const char* names[] = {"cave-3d-depth", "cave-3d-section", "cave-3d-date",
                           "cave-3d-loop-error"};
    for (int colouring = 0; colouring < 4; ++colouring) {
        if (view3d) view.view3d()->colouringBox()->setCurrentIndex(colouring);
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            view.resize(size);
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            if (view3d) {
                quavin::Cave3dCamera camera = view3d->camera();
                camera.azimuth = 20;
                camera.elevation = 35;
                view3d->setCamera(camera);
                view3d->fit();
            }
            const QString file = QStringLiteral("%1/%2-%3x%4.png")
                                     .arg(folder, QString::fromLatin1(names[colouring]))
                                     .arg(size.width())
                                     .arg(size.height());
            if (!view.grab().save(file))
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        }
        if (!view3d) break;
    }
}

// The cave page's edits on the demo's cave (P01 to P03 of a real library,
// processed by the real cavern): each dialog over the page, and the page
// after a fix, a calibration and an undone join.
void shootCaveEdits(const QString& folder) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("library.sqlite")).toStdString();
    int64_t caveId = 0;
    {
        quavin::Library filling(path);
        const std::vector<uint8_t> bytes = quavin::sampleTransferBuffer(60, 14, 2024);
        quavin::DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = 2024;
        filling.importDownload(input);
        std::vector<int64_t> ids;
        for (const char* name : {"P01", "P02", "P03"}) {
            for (const auto& listed : filling.sections())
                if (listed.name == name) ids.push_back(listed.id);
        }
        quavin::CaveStore store(filling);
        caveId = store.createCave("Demo Cave", ids).first;
        const quavin::cave::Cave c = store.load(caveId);
        store.addJoin(caveId, {c.sections[2].sectionId, 0}, {c.sections[1].sectionId, 6});
    }
    quavin::LibraryKeeper keeper(QString::fromStdString(path));
    quavin::InProcessBackend backend;
    quavin::NoSaveDialog saveDialog;
    quavin::MyHomePageState state(backend, saveDialog);
    quavin::MyHomePage window(state);
    window.addLibraryTab(keeper);
    window.resize(1280, 800);
    window.show();
    window.openCave(caveId);
    quavin::CaveView& view = *window.caveView();
    quavin::CaveDocument& document = *window.caveDocument();
    const auto settle = [&] {
        for (int round = 0; round < 2; ++round) {
            QCoreApplication::processEvents();
            quavin::test::runUntil(
                [&] {
                    return keeper.service().pending() == 0 && !document.busy() &&
                           document.status() != quavin::CaveDocument::Status::Closed;
                },
                std::chrono::seconds(60));
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        }
    };
    settle();
    const QList<QSize> sizes = {QSize(1280, 800), QSize(800, 600)};
    const auto save = [&](const QImage& image, const QString& name, QSize size) {
        const QString file = QStringLiteral("%1/%2-%3x%4.png")
                                 .arg(folder, name)
                                 .arg(size.width())
                                 .arg(size.height());
        if (!image.save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    };
    const auto shootPage = [&](const QString& name) {
        for (const QSize size : sizes) {
            window.resize(size);
            settle();
            view.currentDrawing()->fit();
            QCoreApplication::processEvents();
            save(window.grab().toImage(), name, size);
        }
    };
    // The dialog drawn where it opens, over the page it belongs to.
    const auto shootDialog = [&](QWidget* dialog, const QString& name) {
        if (!dialog) {
            std::fprintf(stderr, "no dialog for %s\n", qPrintable(name));
            return;
        }
        for (const QSize size : sizes) {
            window.resize(size);
            settle();
            QImage image = window.grab().toImage();
            QPainter painter(&image);
            painter.fillRect(image.rect(), QColor(0, 0, 0, 70));
            dialog->adjustSize();
            const QImage box = dialog->grab().toImage();
            const QPoint at(std::max(0, (image.width() - box.width()) / 2),
                            std::max(0, (image.height() - box.height()) / 2));
            painter.drawImage(at, box);
            painter.end();
            save(image, name, size);
        }
    };
    const auto click = [&](const char* name) {
        if (auto* button = view.findChild<QPushButton*>(QString::fromLatin1(name))) button->click();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    const auto find = [&](const QString& text) {
        auto* field = view.findChild<QLineEdit*>(QStringLiteral("caveFind"));
        field->setText(text);
        emit field->returnPressed();
        QCoreApplication::processEvents();
    };
    const auto confirm = [&](QWidget* dialog) {
        if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("caveDialogOk"))) ok->click();
        settle();
    };

    // Fix the entrance in UTM 33N, found by name.
    find(QStringLiteral("P01.0"));
    click("caveFixStation");
    auto* fix = view.findChild<quavin::CaveFixDialog*>(QStringLiteral("caveFixDialog"));
    if (fix) {
        fix->setKind(quavin::CaveFixDialog::Coordinates);
        auto* search = fix->findChild<QLineEdit*>(QStringLiteral("caveFixSearch"));
        search->setText(QStringLiteral("UTM 33N"));
        emit search->returnPressed();
        auto* found = fix->findChild<QListWidget*>(QStringLiteral("caveFixFound"));
        for (int row = 0; row < found->count(); ++row) {
            if (found->item(row)->data(Qt::UserRole).toInt() == 32633) found->setCurrentRow(row);
        }
        fix->findChild<QDoubleSpinBox*>(QStringLiteral("caveFixX"))->setValue(412345);
        fix->findChild<QDoubleSpinBox*>(QStringLiteral("caveFixY"))->setValue(5234567);
        fix->findChild<QDoubleSpinBox*>(QStringLiteral("caveFixZ"))->setValue(812);
        shootDialog(fix, QStringLiteral("cave-fix-dialog"));
        confirm(fix);
    }
    shootPage(QStringLiteral("cave-after-fix"));

    // Name the entrance.
    find(QStringLiteral("P01.0"));
    click("caveNameStation");
    if (auto* name = view.findChild<QWidget*>(QStringLiteral("caveNameDialog"))) {
        if (auto* text = name->findChild<QLineEdit*>(QStringLiteral("caveDialogText")))
            text->setText(QStringLiteral("entrance"));
        shootDialog(name, QStringLiteral("cave-name-dialog"));
        confirm(name);
    }

    // Calibrate the first trip: declination automatic, its team and notes.
    if (auto* trips = view.findChild<QListWidget*>(QStringLiteral("caveTrips")))
        trips->setCurrentRow(0);
    click("caveEditTrip");
    if (auto* trip = view.findChild<quavin::CaveTripDialog*>(QStringLiteral("caveTripDialog"))) {
        trip->findChild<QComboBox*>(QStringLiteral("caveTripDeclination"))
            ->setCurrentIndex(quavin::CaveTripDialog::Automatic);
        trip->findChild<QDoubleSpinBox*>(QStringLiteral("caveTripDepth"))->setValue(0.2);
        auto* team = trip->findChild<QTableWidget*>(QStringLiteral("caveTripTeam"));
        trip->addMember();
        team->item(team->rowCount() - 1, 0)->setText(QStringLiteral("Ann Smith"));
        team->item(team->rowCount() - 1, 1)->setText(QStringLiteral("diver, tape"));
        trip->addMember();
        team->item(team->rowCount() - 1, 0)->setText(QStringLiteral("Bob Lind"));
        team->item(team->rowCount() - 1, 1)->setText(QStringLiteral("diver, notes"));
        trip->findChild<QPlainTextEdit*>(QStringLiteral("caveTripNotes"))
            ->setPlainText(QStringLiteral("Visibility 3 m; line laid to P01.13."));
        shootDialog(trip, QStringLiteral("cave-trip-dialog"));
        confirm(trip);
    }
    shootPage(QStringLiteral("cave-after-calibration"));

    // Join P02.0 to P01.13, six metres apart in depth: asked first.
    std::optional<std::size_t> from, onto;
    if (const auto result = document.result()) {
        const quavin::cave::Cave& c = document.cave();
        for (std::size_t i = 0; i < result->stations.size(); ++i) {
            for (const quavin::cave::StationRef& ref : result->stations[i].refs) {
                if (ref == quavin::cave::StationRef{c.sections[1].sectionId, 0}) from = i;
                if (ref == quavin::cave::StationRef{c.sections[0].sectionId, 13}) onto = i;
            }
        }
    }
    if (from && onto) {
        view.askToJoin(*from, *onto);
        QCoreApplication::processEvents();
        if (auto* question = view.findChild<QMessageBox*>(QStringLiteral("caveJoinQuestion"))) {
            shootDialog(question, QStringLiteral("cave-join-depth-question"));
            question->button(QMessageBox::Yes)->click();
        }
        settle();
        // Undone at once with Ctrl+Z: the page says so, the join is gone.
        window.undoAction()->trigger();
        settle();
        shootPage(QStringLiteral("cave-after-undone-join"));
    }

    // Taking a section out, deleting the cave: both asked first (and cancelled here).
    if (auto* sections = view.findChild<QListWidget*>(QStringLiteral("caveSections")))
        sections->setCurrentRow(1);
    click("caveRemoveSection");
    if (auto* question =
            view.findChild<QMessageBox*>(QStringLiteral("caveRemoveSectionQuestion"))) {
        shootDialog(question, QStringLiteral("cave-remove-section-question"));
        question->button(QMessageBox::Cancel)->click();
    }
    click("caveDelete");
    if (auto* question = view.findChild<QMessageBox*>(QStringLiteral("caveDeleteQuestion"))) {
        shootDialog(question, QStringLiteral("cave-delete-question"));
        question->button(QMessageBox::Cancel)->click();
    }
    settle();
}

// A correction as the caver makes it in the table or its menu.
void correct(quavin::SectionView& view, quavin::Correction::Kind kind, int row,
             quavin::ShotField field = quavin::ShotField::Length, std::string value = {}) {
    quavin::Correction correction;
    correction.kind = kind;
    correction.shot = view.shotTable()->shotAt(row)->key;
    correction.field = field;
    correction.value = std::move(value);
    view.applyCorrection(correction);
}

// The divider moved as a caver correcting shots would: most of the page for the table.
void giveTheTableRoom(quavin::SectionView& view) {
    auto* split = view.findChild<QSplitter*>(QStringLiteral("sectionSplit"));
    emit split->splitterMoved(0, 1);
    split->setSizes({split->height() * 45 / 100, split->height() * 55 / 100});
}

// The page with the tooltip of a cell drawn over it, where the pointer would
// show it.
void shootWithTooltip(Window& window, quavin::SectionView& view, int row, int column,
                      const QString& folder, const QString& name) {
    window.page->resize(1280, 800);
    window.settle();
    QTableView& table = *view.shotTableView();
    table.scrollTo(view.shotTable()->index(row, 0));
    window.settle();
    QImage image = window.page->grab().toImage();
    const QRect cell = table.visualRect(view.shotTable()->index(row, column));
    const QString tip = view.shotTable()->index(row, column).data(Qt::ToolTipRole).toString();
    QPainter painter(&image);
    painter.setFont(quavin::theme::font(9));
    const QPoint at = table.viewport()->mapTo(window.page.get(), cell.bottomLeft()) + QPoint(12, 6);
    QRect box =
        painter.fontMetrics().boundingRect(QRect(at, QSize(420, 200)), Qt::TextWordWrap, tip);
    box.adjust(-8, -5, 8, 5);
    if (box.bottom() > image.height() - 4)
        box.moveBottom(cell.top() + table.viewport()->mapTo(window.page.get(), QPoint(0, 0)).y() -
                       4);
    painter.fillRect(box.adjusted(2, 2, 2, 2), QColor(0, 0, 0, 40));
    painter.fillRect(box, QColor(0x61, 0x61, 0x61));
    painter.setPen(Qt::white);
    painter.drawText(box.adjusted(8, 5, -8, -5), Qt::TextWordWrap, tip);
    painter.end();
    const QString file = QStringLiteral("%1/%2-1280x800.png").arg(folder, name);
    if (!image.save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
}

// A library holding a day's sections, two of them with blunders to look at.
void shootCorrections(const QString& folder) {
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("library.sqlite")).toStdString();
    std::vector<quavin::Section> survey = quavin::sampleSurvey(4, 16, 2024);
    // Section 0: one leg recorded twice (the second to be deleted).
    std::vector<quavin::Shot>& first = survey[0].shots;
    first.insert(first.begin() + 6, first[5]);
    // Section 1: a heading read 8 degrees off, a leg far too long, and a
    // station whose depth was read twice 0.6 m apart.
    quavin::Section& blunders = survey[1];
    blunders.shots[3].headingOut = (blunders.shots[3].headingIn + 80) % 3600;
    blunders.shots[8].length = 61.5;
    blunders.shots[11].depthIn += 0.6;
    const std::vector<uint8_t> bytes = quavin::encodeSections(survey, 5);
    {
        quavin::Library library(path);
        quavin::DownloadInput input;
        input.bytes = bytes;
        input.decodeYear = 2024;
        library.importDownload(input);
    }
    quavin::LibraryService service(QString::fromStdString(path));
    Window window(false);
    window.state->setState([&] { window.state->corrections.setLibrary(&service); });
    window.state->showSections(quavin::decodeSections(bytes, 2024),
                               {quavin::SectionSource::Kind::Library, "library"});
    window.settle();

    using Kind = quavin::Correction::Kind;
    using Column = quavin::SectionShotTable::Column;
    emit window.page->findChild<quavin::DataTab*>()->sectionOpened(0);
    window.settle();
    auto* view = window.page->findChild<quavin::SectionView*>();
    // A tape misread by a metre, a heading retyped, the leg recorded twice deleted.
    const quavin::Shot third = view->shownSection().shots[2];
    correct(*view, Kind::SetValue, 2, quavin::ShotField::Length,
            quavin::fixedDecimal(third.length - 1.0, 2));
    correct(*view, Kind::SetValue, 2, quavin::ShotField::Note, "re-shot: the tape snagged");
    const quavin::Shot fifth = view->shownSection().shots[4];
    correct(*view, Kind::SetValue, 4, quavin::ShotField::HeadingOut,
            quavin::fixedDecimal(static_cast<double>(fifth.headingIn) / 10.0 + 0.4, 1));
    correct(*view, Kind::DeleteShot, 6);
    quavin::Correction lead;
    lead.kind = Kind::StationNote;
    lead.shot = view->shotTable()->shotAt(9)->key;
    lead.value = "B: low crawl to the left, draughting";
    view->applyCorrection(lead);
    view->shotTableView()->clearSelection();
    giveTheTableRoom(*view);
    window.shoot(folder, QStringLiteral("corrections-table"));
    shootWithTooltip(window, *view, 2, Column::Length, folder,
                     QStringLiteral("corrections-tooltip"));

    emit view->closed();
    window.settle();
    emit window.page->findChild<quavin::DataTab*>()->sectionOpened(1);
    window.settle();
    view->shotTableView()->clearSelection();
    giveTheTableRoom(*view);
    window.shoot(folder, QStringLiteral("corrections-hints"));
    shootWithTooltip(window, *view, 8, Column::Length, folder,
                     QStringLiteral("corrections-hint-tooltip"));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    quavin::theme::apply(app);
    // "cave-3d": only the 3-D view's pictures, which need OpenGL (the xcb
    // platform on Xvfb; the offscreen platform draws no OpenGL widget).
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "cave-3d") == 0)) {
        std::fprintf(stderr, "usage: quavin-screenshots FOLDER [cave-3d]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    if (argc == 3) {
        if (!quavin::Cave3dView::openGlAvailable()) {
            std::fprintf(stderr, "no OpenGL here: run on the xcb platform under xvfb-run\n");
            return 1;
        }
        shootCave3d(folder);
        return 0;
    }

    Window demo(true);
    // As the application starts by default: a library keeps the downloads
    // (and would keep corrections).
    QTemporaryDir demoLibrary;
    quavin::LibraryService demoService(demoLibrary.filePath(QStringLiteral("library.sqlite")));
    demo.state->setState([&] { demo.state->corrections.setLibrary(&demoService); });
    // The first look: nothing listed yet, the hint names the buttons to press.
    demo.shoot(folder, QStringLiteral("data-empty"));
    demo.state->onReadData();
    demo.settle();
    demo.shoot(folder, QStringLiteral("data"));
    demo.state->showMessage(quavin::UserMessage::Kind::Success,
                            QStringLiteral("Saved 60 sections to /home/ana/cave/today.dmp"));
    demo.settle();
    demo.shoot(folder, QStringLiteral("data-message"));
    demo.tab(1);
    demo.shoot(folder, QStringLiteral("settings"));
    for (const char* command : {"getname", "listcommands", "gettimeon"}) {
        demo.state->onExecuteCLICommand(QString::fromLatin1(command));
        demo.settle();
    }
    demo.tab(2);
    demo.shoot(folder, QStringLiteral("cli"));

    // A section's own page, as a click on its card opens it.
    demo.tab(0);
    emit demo.page->findChild<quavin::DataTab*>()->sectionOpened(2);
    demo.settle();
    auto* view = demo.page->findChild<quavin::SectionView*>();
    view->showPlan();
    demo.shoot(folder, QStringLiteral("section-plan"));
    view->showProfile();
    demo.shoot(folder, QStringLiteral("section-profile"));
    // The plan as a file on its own (Export > PNG): name, date, scale, north.
    demo.page->resize(1280, 800);
    view->showPlan();
    demo.settle();
    QFile exported(folder + QStringLiteral("/section-plan-export.png"));
    if (exported.open(QIODevice::WriteOnly))
        exported.write(quavin::SectionView::drawingPng(*view->plan(), view->drawingHeading()));
    exported.close();
    // A long dive zoomed out: the dense drawing.
    view->showSection(quavin::sampleSurvey(1, 5000, 77).front());
    demo.shoot(folder, QStringLiteral("section-plan-5000-shots"));

    Window offline(false);
    offline.state->setState([&] {
        offline.state->linkStatus = {quavin::LinkProblem::NotFound, {}};
    });
    offline.settle();
    offline.shoot(folder, QStringLiteral("not-detected"));

    // A saved download opened without the instrument.
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("today.dmp"));
    QFile file(saved);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(
            QByteArray::fromStdString(quavin::dmpText(quavin::sampleTransferBuffer(60, 14, 2024))));
        file.close();
    }
    offline.page->openFiles({saved});
    offline.state->showMessage(quavin::UserMessage::Kind::Success,
                               QStringLiteral("Opened 60 sections from /home/ana/cave/today.dmp"));
    offline.settle();
    offline.shoot(folder, QStringLiteral("data-offline"));

    shootLibrary(folder);
    shootCave(folder);
    if (quavin::Cave3dView::openGlAvailable()) shootCave3d(folder);
    shootCaveEdits(folder);
    shootCorrections(folder);
    return 0;
}
