/*
 * Builds and runs the main window around one shared MyHomePageState: an app bar on top and a stack
 * below that holds the tabs, the not-detected page, the section page and, once a library is added,
 * the cave page. Every state change schedules one queued refresh, which redraws the app bar, picks
 * between the tabs and the not-detected page, and passes the state's message to the message bars.
 * One Undo and one Redo action serve the whole window and act on the cave history while caves are
 * in view, and on the correction book elsewhere. Cave and library work runs as coroutines started
 * through MyHomePageState::launch. addLibraryTab must be called for the Caves tab and cave page to
 * exist.
 */
#include "myhomepage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "backgroundtask.h"
#include "cavedocument.h"
#include "cavehistory.h"
#include "caveshelf.h"
#include "cavestab.h"
#include "caveview.h"
#include "clitab.h"
#include "datatab.h"
#include "drawingtoolbar.h"
#include "inkdropindicator.h"
#include "joindepth.h"
#include "librarykeeper.h"
#include "libraryservice.h"
#include "librarytab.h"
#include "messagebar.h"
#include "myhomepagestate.h"
#include "sectionview.h"
#include "settingstab.h"
#include "stationnaming.h"
#include "stationpicker.h"
#include "theme.h"
#include "windowmemory.h"

namespace quavin {

namespace {

// Builds a label with an object name and the theme's font at the given point size and weight; the
// caller places it in a layout.
QLabel* label(const QString& text, qreal points, const QString& name, QWidget* parent,
              int weight = QFont::Normal) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(theme::font(points, weight));
    return l;
}

void setTextIfChanged(QLabel* l, const QString& text) {
    // Skips setText when the text is the same, so a refresh that runs on every state change only
    // touches labels whose text really changed.
    if (l->text() != text) l->setText(text);
}

// The saved downloads among dropped URLs: local files ending in .dmp.
QStringList dmpFiles(const QMimeData* data) {
    QStringList paths;
    // A drag without MIME data or without URLs gives an empty list, which both drag handlers treat
    // as a refusal.
    if (data == nullptr || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls()) {
        // toLocalFile gives an empty string for a URL that is not a local file, so those are
        // skipped; the suffix test ignores case, so a name ending in .DMP counts too.
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && path.endsWith(QStringLiteral(".dmp"), Qt::CaseInsensitive))
            paths.append(path);
    }
    return paths;
}

}  // namespace

// Builds the window from the top down: the app bar, then a stack holding the tabs, the
// not-detected page and the section page; the cave page joins the stack later, in addCaves.
MyHomePage::MyHomePage(MyHomePageState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(title);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildAppBar());

    body_ = new QStackedWidget(this);
    body_->setObjectName(QStringLiteral("body"));
    tabs_ = new QTabWidget(body_);
    tabs_->setObjectName(QStringLiteral("tabs"));
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setDrawBase(false);
    dataTab_ = new DataTab(state_, tabs_);
    settingsTab_ = new SettingsTab(state_, tabs_);
    cliTab_ = new CliTab(state_, tabs_);
    tabs_->addTab(dataTab_, QStringLiteral("Data"));
    tabs_->addTab(settingsTab_, QStringLiteral("Settings"));
    tabs_->addTab(cliTab_, QStringLiteral("CLI"));
    tabs_->setCurrentIndex(0);

    // The tabs are added to the stack before the instruction page; refresh switches only between
    // these two and never away from a section or cave page.
    instruction_ = buildNotDetectedPage();
    body_->addWidget(tabs_);
    body_->addWidget(instruction_);
    column->addWidget(body_, 1);

    // A section opens as a page of its own; Esc or Back returns to the tabs.
    sectionView_ = new SectionView(state_, body_);
    body_->addWidget(sectionView_);
    // The row comes from the Data tab; a row outside the state's section list, such as -1, is
    // ignored instead of indexing out of range.
    connect(dataTab_, &DataTab::sectionOpened, this, [this](int row) {
        if (row < 0 || row >= static_cast<int>(state_.sectionList.sections.size())) return;
        body_->setCurrentWidget(sectionView_);
        sectionView_->showSection(state_.sectionList.sections[static_cast<std::size_t>(row)]);
    });
    // Back returns to the tabs with focus on the Data tab's list; the refresh that follows can
    // swap the tabs for the not-detected page if nothing is left to list.
    connect(sectionView_, &SectionView::closed, this, [this] {
        body_->setCurrentWidget(tabs_);
        dataTab_->list()->setFocus();
        refresh();
    });

    // A state change only schedules a refresh, so several changes in one pass of the event loop
    // are drawn once.
    connect(&state_, &MyHomePageState::changed, this, &MyHomePage::scheduleRefresh);
    setAcceptDrops(true);
    // The width is the layout's own minimum (the status text whole, whatever
    // its length); below this height the list shows less than one card.
    setMinimumHeight(480);
    addShortcuts();
    // Creates undo_ and redo_, which addCaves later gives to the Caves tab and to the cave page's
    // Edit menu, so they must exist before any addLibraryTab call.
    addUndoActions();
    // The first refresh picks the page and fills the texts from the state as it is at
    // construction.
    refresh();
}

// Places the window from memory and hands memory to the section page and, if addCaves has already
// run, to the cave page; addCaves passes it itself if it runs later.
void MyHomePage::setMemory(WindowMemory& memory) {
    memory_ = &memory;
    memory.placeWindow(*this);
    sectionView_->setMemory(&memory);
    if (caveView_) caveView_->setMemory(&memory);
    // Marks the format exported last in an earlier session, when memory holds one.
    if (const auto format = memory.lastExportFormat()) dataTab_->markLastExport(*format);
    // memory_ is set above, so this handler can use it without a null check; each later choice is
    // both saved and marked.
    connect(dataTab_, &DataTab::exportChosen, this, [this](SurveyFormat format) {
        memory_->rememberExportFormat(format);
        dataTab_->markLastExport(format);
    });
}

// Adds the Library tab and, through addCaves, the Caves tab and the cave page; libraryTab_ is set
// before addCaves because addCaves connects to its caveChanged signal.
LibraryTab* MyHomePage::addLibraryTab(LibraryKeeper& keeper) {
    libraryTab_ = new LibraryTab(state_, keeper, tabs_);
    tabs_->addTab(libraryTab_, QStringLiteral("Library"));
    connect(libraryTab_, &LibraryTab::openedInDataTab, this, [this] {
        tabs_->setCurrentWidget(dataTab_);
        scheduleRefresh();
    });
    // Keeping a download or reading the library can change whether any sections exist, which
    // refresh uses to choose between the tabs and the not-detected page.
    connect(&keeper, &LibraryKeeper::kept, this, &MyHomePage::scheduleRefresh);
    connect(libraryTab_, &LibraryTab::contentsRead, this, &MyHomePage::scheduleRefresh);
    addCaves(keeper);
    // Corrections live in the library the window keeps downloads in, and
    // need it switched on.
    const auto useLibrary = [this, &keeper](bool keep) {
        // The change to the corrections is made inside setState on the state; it is applied once
        // now with the keeper's current setting and again on each keepChanged.
        state_.setState([&] { state_.corrections.setLibrary(&keeper.service(), keep); });
    };
    useLibrary(keeper.enabled());
    connect(libraryTab_, &LibraryTab::keepChanged, this, useLibrary);
    refresh();
    return libraryTab_;
}

namespace {

// The document says itself how a request ended; the window only starts it.
QCoro::Task<> run(QCoro::Task<bool> task) {
    // The task is moved into the coroutine, so it stays alive while it runs; its bool result is
    // dropped, and launch gets a Task<> to run.
    co_await std::move(task);
}

}  // namespace

// Builds the Caves tab, the cave document, the cave page with its message bar, the cave edit
// history and its Edit menu, and wires the cave signals; it uses libraryTab_ and undo_, so both
// must exist when it is called.
void MyHomePage::addCaves(LibraryKeeper& keeper) {
    // joinFromSection checks keeper_, so a section page can only start a join once this has run.
    keeper_ = &keeper;
    cavesTab_ = new CavesTab(state_, keeper, tabs_);
    tabs_->addTab(cavesTab_, QStringLiteral("Caves"));
    caveDocument_ = new CaveDocument(libraryCaveServices(keeper.service()), this);
    caveView_ = new CaveView(*caveDocument_, body_);
    // memory_ is only set if setMemory ran first; otherwise setMemory hands it to the cave page
    // later.
    if (memory_) caveView_->setMemory(memory_);
    caveView_->setLibraryService(&keeper.service());
    body_->addWidget(caveView_);
    // What the caver did on the cave page is said there, not on the Data tab.
    caveMessage_ = new MessageBar(caveView_, UserMessage::Place::Cave);
    caveMessage_->setObjectName(QStringLiteral("caveMessage"));
    caveView_->addMessageBar(caveMessage_);
    connect(caveDocument_, &CaveDocument::changeStarted, this, [this] { state_.actionStarted(); });
    // The cave edits' history, the library's: Undo names the latest cave edit
    // whoever made it, and follows the page shown.
    caveHistory_ = new CaveHistory(keeper.service(), state_, this);
    // The Undo and Redo texts depend both on the history and on which page is in view, so tab
    // switches and stack switches update them too.
    connect(caveHistory_, &CaveHistory::changed, this, &MyHomePage::refreshUndoActions);
    connect(tabs_, &QTabWidget::currentChanged, this, &MyHomePage::refreshUndoActions);
    connect(body_, &QStackedWidget::currentChanged, this, &MyHomePage::refreshUndoActions);
    cavesTab_->addUndoActions(undo_, redo_);
    // The shared undo_ and redo_ go into an Edit menu on the cave page's toolbar, so the same two
    // actions and their shortcuts serve there as in the rest of the window.
    QToolButton* edit = menuButton(
        QStringLiteral("Edit \u25BE"), QStringLiteral("caveEditMenuButton"),
        QStringLiteral("Undo or redo the latest cave edit (Ctrl+Z, Ctrl+Shift+Z)"), caveView_);
    auto* editMenu = new QMenu(edit);
    editMenu->setObjectName(QStringLiteral("caveEditMenu"));
    editMenu->addAction(undo_);
    editMenu->addAction(redo_);
    edit->setMenu(editMenu);
    caveView_->addToolbarButton(edit);
    // Both the Caves tab and a cave change in the Library tab go through openCave, which ignores a
    // zero id.
    connect(cavesTab_, &CavesTab::openCave, this, &MyHomePage::openCave);
    connect(libraryTab_, &LibraryTab::caveChanged, this, &MyHomePage::openCave);
    connect(caveView_, &CaveView::closed, this, &MyHomePage::leaveCavePage);
    connect(caveView_, &CaveView::caveDeleted, this, [this] {
        // The cave's name is read from the document when the signal arrives, and the message is
        // placed for the Caves tab.
        state_.showMessage(UserMessage::Kind::Success,
                           QStringLiteral("Deleted the cave %1: its sections stay in the library.")
                               .arg(QString::fromStdString(caveDocument_->cave().name)),
                           UserMessage::Place::Caves);
    });
    // PROCESS AGAIN processes the cave as the library holds it now, whoever
    // changed it since it was read.
    connect(caveView_, &CaveView::processRequested, this, [this] {
        state_.actionStarted();
        // The document reports how the reload ended; run only drops its bool result.
        MyHomePageState::launch(run(caveDocument_->reload()));
    });
    connect(caveView_, &CaveView::joinRequested, this, [this](const cave::Join& join) {
        // The join is stored as a change of the open cave, by its id, with a text naming the
        // change; the document reports the result.
        MyHomePageState::launch(run(
            caveDocument_->change(QStringLiteral("add the join"),
                                  storeJoin(keeper_->service(), caveDocument_->caveId(), join))));
    });
    connect(sectionView_, &SectionView::joinStationRequested, this, &MyHomePage::joinFromSection);
    // Whoever changed the library (another window, the tool), the open cave
    // is read again and processed if what the library keeps of it changed.
    connect(&keeper.service(), &LibraryService::changed, caveDocument_, [this] {
        if (caveDocument_->isOpen()) MyHomePageState::launch(followOpenCave());
    });
}

// Returns from the cave page to the Caves tab, reloads its list, then refreshes so the stack and
// the undo texts match the page now shown.
void MyHomePage::leaveCavePage() {
    body_->setCurrentWidget(tabs_);
    tabs_->setCurrentWidget(cavesTab_);
    cavesTab_->reload();
    refresh();
}

// Reads the library's cave list again after a library change: if the open cave is gone while its
// page is shown, the window returns to the Caves tab with a note; if the cave is still listed, the
// document follows it.
QCoro::Task<> MyHomePage::followOpenCave() {
    // The id is kept so that a different cave opened during the await can be detected afterwards.
    const int64_t caveId = caveDocument_->caveId();
    std::vector<CaveListing> caves;
    try {
        // Bound to a name before the co_await, as in pickJoin.
        auto listing = ownedBy(this, listCaves(keeper_->service()));
        caves = co_await listing;
    } catch (const std::exception&) {
        co_return;  // the library cannot be read now: the page stays as it is
    }
    // Another cave was opened while the list was read; this answer concerns the old one, so it is
    // dropped.
    if (caveDocument_->caveId() != caveId) co_return;
    const bool there = std::any_of(caves.begin(), caves.end(),
                                   [caveId](const CaveListing& c) { return c.id == caveId; });
    if (!there) {
        // When the cave page is not shown, a vanished cave is not followed and no message is
        // given.
        if (body_->currentWidget() != caveView_) co_return;
        leaveCavePage();
        state_.showMessage(
            UserMessage::Kind::Info,
            QStringLiteral(
                "The cave %1 is no longer in the library (deleted, or its making undone).")
                .arg(QString::fromStdString(caveDocument_->cave().name)),
            UserMessage::Place::Caves);
        co_return;
    }
    // follow is awaited only when the cave is still listed.
    co_await caveDocument_->follow();
}

void MyHomePage::openCave(int64_t caveId) {
    // Without a cave page (addCaves not run) or with a zero id nothing happens; otherwise the page
    // is shown on its plan before the cave is read, and the document reports how the open ended.
    if (!caveView_ || caveId == 0) return;
    body_->setCurrentWidget(caveView_);
    caveView_->showPlan();
    MyHomePageState::launch(run(caveDocument_->open(caveId)));
}

void MyHomePage::joinFromSection(int station) {
    // Without a keeper there is no library to find the section's cave in, so a join asked from the
    // section page does nothing.
    if (!keeper_) return;
    // The section is copied from the section page now, since pickJoin takes it by value and the
    // coroutine keeps its own copy.
    MyHomePageState::launch(pickJoin(sectionView_->section(), station));
}

// The cave the section is in, read and loaded on the library's worker; the
// station picker opens when it is back.
QCoro::Task<> MyHomePage::pickJoin(Section section, int station) {
    const QString name = QString::fromStdString(section.name);
    // Carries both answers out of the worker job: where the section sits in a cave and that cave
    // loaded; the cave is left default when where is empty.
    struct Found {
        std::optional<SectionInCave> where;
        cave::Cave cave;
    };
    Found found;
    try {
        // Named, not temporaries in the co_await: GCC 12 destroys those twice.
        auto job = [section, preferred = caveDocument_->caveId()](LibraryContext& context) {
            Found result;
            result.where = findCaveOf(context, section, preferred);
            if (result.where) result.cave = context.caves.load(result.where->caveId);
            return result;
        };
        auto task = keeper_->service().task(this, std::move(job));
        found = co_await task;
    } catch (const std::exception& error) {
        // No place is given for this message, unlike the cave messages, and the library's own
        // error text is appended.
        state_.showMessage(UserMessage::Kind::Error, QStringLiteral("Could not read your caves: ") +
                                                         QString::fromUtf8(error.what()));
        co_return;
    }
    // A section that is in no cave gets a note telling how to make or extend one, and no picker
    // opens.
    if (!found.where) {
        state_.showMessage(UserMessage::Kind::Info,
                           QStringLiteral("Section %1 is in no cave yet: choose it in the Library "
                                          "tab and press CAVE to make a cave or add it to one.")
                               .arg(name));
        co_return;
    }
    cave::Cave cave = std::move(found.cave);
    const cave::StationRef from{found.where->sectionId, station};
    // The station is named by the cave when it can be; otherwise by section name and number, e.g.
    // section A1 and station 3 give A1.3.
    const QString fromName = QString::fromStdString(
        cave::stationName(cave, from).value_or(section.name + "." + std::to_string(station)));
    auto* picker = new StationPicker(fromName, joinCandidates(cave, found.where->sectionId), this);
    // The picker frees itself when closed; the cave is moved into the chosen handler, so it lives
    // as long as that connection to the picker.
    picker->setAttribute(Qt::WA_DeleteOnClose);
    connect(
        picker, &StationPicker::chosen, this,
        [this, cave = std::move(cave), from, fromName](const cave::StationRef& to) {
            const QString toName =
                QString::fromStdString(cave::stationName(cave, to).value_or("?"));
            const int64_t caveId = cave.id;
            const QString caveName = QString::fromStdString(cave.name);
            const QString what = fromName + QStringLiteral(" to ") + toName;
            // As on the cave page: stations whose depths (the gauge's, with
            // each trip's offset) differ by more than the tolerance are asked for.
            const std::optional<cave::JoinDepths> depths = cave::joinDepths(cave, {0, from, to});
            // When the depths are not known for both ends, or they agree within the tolerance, the
            // join goes ahead without a question.
            if (!depths || !depths->disagree()) {
                MyHomePageState::launch(joinStations(caveId, caveName, from, to, what));
                return;
            }
            // Each depth and the difference is printed with two decimals, e.g. 12.4 as 12.40.
            auto* box = new QMessageBox(
                QMessageBox::Warning, QStringLiteral("Join two stations"),
                QStringLiteral("Their depths differ by %1 m: %2 at %3 m, %4 at %5 m. Join them "
                               "only if the gauge was wrong at one of them.")
                    .arg(depths->difference(), 0, 'f', 2)
                    .arg(fromName)
                    .arg(depths->a, 0, 'f', 2)
                    .arg(toName)
                    .arg(depths->b, 0, 'f', 2),
                QMessageBox::Yes | QMessageBox::Cancel, this);
            box->setObjectName(QStringLiteral("sectionJoinQuestion"));
            box->button(QMessageBox::Yes)->setText(QStringLiteral("Join"));
            box->setAttribute(Qt::WA_DeleteOnClose);
            // Only Join (the Yes button) stores the join; Cancel or closing the box drops it; the
            // handler captures plain copies, not the cave.
            connect(box, &QMessageBox::finished, this,
                    [this, caveId, caveName, from, to, what](int answer) {
                        if (answer != QMessageBox::Yes) return;
                        MyHomePageState::launch(joinStations(caveId, caveName, from, to, what));
                    });
            // open() shows the box window-modal and returns at once, so the chosen handler ends
            // before the answer arrives.
            box->open();
        });
    picker->open();
}

// Adds the join in the library on the worker, reports the library's error or a success naming both
// stations and the cave, and reloads the cave document only when that cave is the open one.
QCoro::Task<> MyHomePage::joinStations(int64_t caveId, QString caveName, cave::StationRef from,
                                       cave::StationRef to, QString what) {
    try {
        auto task = keeper_->service().task(this, [caveId, from, to](LibraryContext& context) {
            context.caves.addJoin(caveId, from, to);
        });
        co_await task;
    } catch (const std::exception& error) {
        state_.showMessage(
            UserMessage::Kind::Error,
            QStringLiteral("Could not join %1: ").arg(what) + QString::fromUtf8(error.what()));
        co_return;
    }
    state_.showMessage(UserMessage::Kind::Success,
                       QStringLiteral("Joined %1 in the cave %2").arg(what, caveName));
    // A join in a cave other than the open one leaves the cave page as it is.
    if (caveDocument_->isOpen() && caveDocument_->caveId() == caveId)
        MyHomePageState::launch(run(caveDocument_->reload()));
}

// Builds the body page shown when nothing is connected and nothing is listed: the instruction, the
// link reason, a hint, the Retry and Open buttons and a message bar of its own.
QWidget* MyHomePage::buildNotDetectedPage() {
    auto* page = new QWidget(body_);
    page->setProperty("role", "page");
    auto* centre = new QVBoxLayout(page);
    // Margins and spacing are in multiples of the theme's grid unit.
    centre->setContentsMargins(6 * theme::grid, 4 * theme::grid, 6 * theme::grid, 4 * theme::grid);
    centre->setSpacing(2 * theme::grid);
    // A stretch of 1 above and 2 below keeps the block a little above the middle.
    centre->addStretch(1);
    auto* text = label(QStringLiteral("Connect the Quavin to your computer"), 14,
                       QStringLiteral("instruction"), page);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    centre->addWidget(text);
    // Starts empty; refresh fills it with the link status and hides it while the text is empty.
    pageReason_ = label({}, 11, QStringLiteral("pageReason"), page);
    pageReason_->setAlignment(Qt::AlignCenter);
    pageReason_->setWordWrap(true);
    pageReason_->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.6);"));
    centre->addWidget(pageReason_);
    auto* hint = label(QStringLiteral("The window keeps looking for it every two seconds."), 10,
                       QStringLiteral("pageHint"), page);
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.45);"));
    centre->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2 * theme::grid);
    buttons->addStretch(1);
    auto* retry = new QPushButton(QStringLiteral("RETRY"), page);
    retry->setObjectName(QStringLiteral("pageRetry"));
    retry->setProperty("role", "primary");
    auto* open = new QPushButton(QStringLiteral("OPEN A SAVED DOWNLOAD"), page);
    open->setObjectName(QStringLiteral("pageOpen"));
    // Retry is the main way on (filled); opening a file is the other (outlined).
    retry->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: white; background: %1; border: none; border-radius: 4px;"
            " padding: 8px 20px; font-weight: 600; }"
            "QPushButton:disabled { background: rgba(0,0,0,0.12); color: rgba(0,0,0,0.38); }")
            .arg(theme::primary().name()));
    open->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                       " border-radius: 4px; padding: 8px 20px; font-weight: 600; }")
            .arg(theme::primaryDark().name()));
    // Both buttons share the 36-pixel minimum height and the pointing cursor, between stretches
    // that centre them.
    for (QPushButton* b : {retry, open}) {
        b->setMinimumHeight(36);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    centre->addLayout(buttons);
    // How an open from this page ended (a refused file adds nothing, so the
    // Data tab and its own bar do not appear).
    pageMessage_ = new MessageBar(page);
    pageMessage_->setObjectName(QStringLiteral("pageMessage"));
    // Wide enough for a file name and its reason on one or two lines.
    pageMessage_->setMinimumWidth(480);
    pageMessage_->setMaximumWidth(720);
    auto* messageRow = new QHBoxLayout;
    messageRow->addStretch(1);
    messageRow->addWidget(pageMessage_, 4);
    messageRow->addStretch(1);
    centre->addLayout(messageRow);
    centre->addStretch(2);
    connect(retry, &QPushButton::clicked, this, [this] { state_.retryConnection(); });
    // Opening here uses the Data tab's own open, as Ctrl+O does.
    connect(open, &QPushButton::clicked, this, [this] { dataTab_->openDmp(); });
    return page;
}

// Shortcuts made by add use Qt::WindowShortcut, so they fire anywhere in this window while it is
// active.
void MyHomePage::addShortcuts() {
    const auto add = [this](const QKeySequence& keys, const QString& name, auto&& run) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setObjectName(name);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, run);
    };
    add(QKeySequence(Qt::Key_F5), QStringLiteral("shortcut.read"),
        [this] { dataTab_->readData(); });
    add(QKeySequence::Save, QStringLiteral("shortcut.save"), [this] { dataTab_->saveDmp(); });
    // Export first brings the Data tab forward, since the export menu belongs to it.
    add(QKeySequence(Qt::CTRL | Qt::Key_E), QStringLiteral("shortcut.export"), [this] {
        tabs_->setCurrentWidget(dataTab_);
        dataTab_->showExportMenu();
    });
    add(QKeySequence::Open, QStringLiteral("shortcut.open"), [this] { dataTab_->openDmp(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Q), QStringLiteral("shortcut.quit"), [this] { close(); });
    // Esc over the tabs cancels a running download; a section page keeps Esc for Back.
    auto* cancel = new QShortcut(QKeySequence(Qt::Key_Escape), tabs_);
    cancel->setObjectName(QStringLiteral("shortcut.cancel"));
    cancel->setContext(Qt::WidgetWithChildrenShortcut);
    connect(cancel, &QShortcut::activated, this, [this] { dataTab_->cancelDownload(); });
    add(QKeySequence(Qt::Key_F1), QStringLiteral("shortcut.about"), [this] { showAbout(); });
}

// One Undo and one Redo serve the whole window; stepBack decides what they act on and
// refreshUndoActions what they say.
void MyHomePage::addUndoActions() {
    undo_ = new QAction(QStringLiteral("Undo"), this);
    undo_->setObjectName(QStringLiteral("undo"));
    undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo_ = new QAction(QStringLiteral("Redo"), this);
    redo_->setObjectName(QStringLiteral("redo"));
    redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    for (QAction* action : {undo_, redo_}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    connect(undo_, &QAction::triggered, this, [this] { stepBack(true); });
    connect(redo_, &QAction::triggered, this, [this] { stepBack(false); });
    // The section page gets the same two actions, not copies.
    sectionView_->addUndoActions(undo_, redo_);
}

bool MyHomePage::cavesInView() const {
    // False before addCaves, while caveHistory_ is still null; true on the cave page, or on the
    // Caves tab while the tabs are shown.
    if (!caveHistory_) return false;
    QWidget* page = body_->currentWidget();
    return page == caveView_ || (page == tabs_ && tabs_->currentWidget() == cavesTab_);
}

void MyHomePage::stepBack(bool undo) {
    if (cavesInView()) {
        // The cave step's message goes to the cave page when it is shown and to the Caves tab
        // otherwise; elsewhere the step goes to the state's correction book.
        const auto place = body_->currentWidget() == caveView_ ? UserMessage::Place::Cave
                                                               : UserMessage::Place::Caves;
        MyHomePageState::launch(caveHistory_->step(undo, place));
    } else if (undo) {
        state_.undoCorrection();
    } else {
        state_.redoCorrection();
    }
}

void MyHomePage::refreshUndoActions() {
    // Builds a text from the verb and the description of the next step, e.g. a next undo described
    // as X gives Undo X; an empty description leaves just the verb.
    const auto text = [](const char* verb, const std::string& what) {
        QString t = QString::fromLatin1(verb);
        if (!what.empty()) t += QLatin1Char(' ') + QString::fromStdString(what);
        return t;
    };
    QString undo;
    QString redo;
    bool canUndo = false;
    bool canRedo = false;
    if (cavesInView()) {
        const auto& nextUndo = caveHistory_->nextUndo();
        const auto& nextRedo = caveHistory_->nextRedo();
        undo = text("Undo", nextUndo ? nextUndo->what : std::string());
        redo = text("Redo", nextRedo ? nextRedo->what : std::string());
        canUndo = nextUndo.has_value();
        canRedo = nextRedo.has_value();
    } else {
        const CorrectionBook& book = state_.corrections;
        undo = text("Undo", book.undoText());
        redo = text("Redo", book.redoText());
        canUndo = book.canUndo();
        canRedo = book.canRedo();
    }
    // Texts are only set when they changed, as with the labels; enabling follows whether a next
    // step exists.
    if (undo_->text() != undo) undo_->setText(undo);
    if (redo_->text() != redo) redo_->setText(redo);
    undo_->setEnabled(canUndo);
    redo_->setEnabled(canRedo);
}

void MyHomePage::setDemo(bool demo) {
    demo_ = demo;
    // The title gains a Demo suffix, and the refresh makes the connected line name the simulated
    // Quavin.
    setWindowTitle(demo ? title + QStringLiteral(" \u2014 Demo") : title);
    refresh();
}

void MyHomePage::openFiles(const QStringList& paths) {
    state_.openDmpFiles(paths);
}

void MyHomePage::showAbout() {
    // Opened without blocking and deleted on close; %1 takes the package version, %2 the compiler,
    // %3 the Qt built against and %4 the running Qt, and the first two are HTML-escaped because
    // the text is rich.
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About Quavin Link"), {},
                                QMessageBox::Close, this);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::RichText);
    box->setText(
        QStringLiteral(
            "<h3>Quavin Link %1</h3><p>Downloads, saves and exports the surveys of the Quavin.</p>"
            "<p>Built with Qt %3 and the compiler %2 (running on Qt %4).</p>"
            "<p>Uses Qt (LGPL-3.0), QCoro (MIT), libserialport (LGPL-3.0) and "
            "libxlsxwriter (BSD-2-Clause). Their licence texts are installed with the package.</p>")
            .arg(state_.packageInfo.version.toHtmlEscaped(),
                 QStringLiteral(__VERSION__).toHtmlEscaped(), QStringLiteral(QT_VERSION_STR),
                 QString::fromLatin1(qVersion())));
    box->open();
}

void MyHomePage::closeEvent(QCloseEvent* event) {
    // The state is shut down before the base handler, on every close, Ctrl+Q included.
    state_.shutDown();
    QWidget::closeEvent(event);
}

void MyHomePage::dragEnterEvent(QDragEnterEvent* event) {
    // The drag is accepted only if it carries at least one .dmp file; otherwise the cursor shows a
    // refusal.
    if (!dmpFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MyHomePage::dropEvent(QDropEvent* event) {
    const QStringList paths = dmpFiles(event->mimeData());
    // In a mixed drop only the .dmp paths go on; the other files are left out without a message.
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    openFiles(paths);
}

void MyHomePage::scheduleRefresh() {
    // refreshPending_ stays true until the queued call runs, so any number of changes before then
    // give one refresh; it is cleared before refresh, so a change during refresh schedules
    // another.
    if (refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refreshPending_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

// Builds the top bar: title and version at the left, then either the connected status (busy
// indicator, connection, serial number and counters) or the not-detected line with its reason and
// a Retry button; refresh chooses between them.
QWidget* MyHomePage::buildAppBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setProperty("role", "appBar");
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(3 * theme::grid, theme::grid, 3 * theme::grid, theme::grid);
    row->setSpacing(2 * theme::grid);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(label(title, 18, QStringLiteral("title"), bar, QFont::Medium));
    version_ = label(state_.packageInfo.version, 12, QStringLiteral("version"), bar);
    titles->addWidget(version_);
    row->addLayout(titles);
    row->addStretch(1);

    connectedStatus_ = new QWidget(bar);
    connectedStatus_->setObjectName(QStringLiteral("connectedStatus"));
    auto* status = new QHBoxLayout(connectedStatus_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(0);
    busy_ = new InkDropIndicator(Qt::white, connectedStatus_);
    busySpace_ = new QWidget(connectedStatus_);
    // A fixed 30-pixel gap shown and hidden with the busy indicator, so the text lines only shift
    // when the indicator is gone.
    busySpace_->setFixedWidth(30);
    status->addWidget(busy_, 0, Qt::AlignVCenter);
    status->addWidget(busySpace_);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    connectedLine_ =
        label({}, 11, QStringLiteral("connectedLine"), connectedStatus_, QFont::Medium);
    serialLine_ = label({}, 10, QStringLiteral("serialLine"), connectedStatus_);
    countersLine_ = label({}, 9, QStringLiteral("countersLine"), connectedStatus_);
    lines->addWidget(connectedLine_);
    lines->addWidget(serialLine_);
    lines->addWidget(countersLine_);
    status->addLayout(lines);
    row->addWidget(connectedStatus_);

    auto* offline = new QVBoxLayout;
    offline->setSpacing(0);
    notDetected_ = label(QStringLiteral("Quavin Not detected"), 11, QStringLiteral("notDetected"),
                         bar, QFont::Medium);
    linkReason_ = label({}, 9, QStringLiteral("linkReason"), bar);
    linkReason_->setWordWrap(true);
    // Long link reasons wrap beyond 520 pixels instead of widening the bar.
    linkReason_->setMaximumWidth(520);
    offline->addWidget(notDetected_);
    offline->addWidget(linkReason_);
    row->addLayout(offline);
    retry_ = new QPushButton(QStringLiteral("RETRY"), bar);
    retry_->setObjectName(QStringLiteral("retry"));
    retry_->setCursor(Qt::PointingHandCursor);
    retry_->setStyleSheet(
        QStringLiteral("QPushButton { color: white; background: transparent; border: 1px solid "
                       "rgba(255,255,255,0.7);"
                       " border-radius: 4px; padding: 4px 12px; font-weight: 600; }"
                       "QPushButton:hover { background: rgba(255,255,255,0.15); }"));
    connect(retry_, &QPushButton::clicked, this, [this] { state_.retryConnection(); });
    row->addWidget(retry_, 0, Qt::AlignVCenter);

    auto* shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 70));
    bar->setGraphicsEffect(shadow);
    return bar;
}

QString MyHomePage::serialText() const {
    // Shows null both without a port and for a port that has no USB serial number.
    if (!state_.quavinPort) return QStringLiteral("null");
    const auto serial = state_.quavinPort->usbSerial();
    return serial ? QString::fromStdString(*serial) : QStringLiteral("null");
}

// Redraws everything from the state: the app bar status, the body page, the tabs allowed, the
// message bars and the undo texts; it only reads state, so it can run any number of times.
void MyHomePage::refresh() {
    setTextIfChanged(version_, state_.packageInfo.version);
    const bool connected = state_.connected;
    // Without an instrument the listed sections stay in view on the Data tab.
    const bool showTabs = connected || !state_.sectionList.sections.empty() ||
                          (libraryTab_ && libraryTab_->hasSections());
    connectedStatus_->setVisible(connected);
    notDetected_->setVisible(!connected);
    // The page says why and offers Retry itself; the status area does it over the tabs.
    retry_->setVisible(!connected && showTabs);
    if (connected) {
        busy_->setVisible(state_.busy);
        busySpace_->setVisible(state_.busy);
        const QString where =
            demo_ ? QStringLiteral("the simulated Quavin (Demo)") : state_.portAddress;
        setTextIfChanged(connectedLine_, QStringLiteral("[") + state_.deviceName +
                                             QStringLiteral("] Connected on ") + where);
        setTextIfChanged(serialLine_, QStringLiteral(" SN ") + serialText());
        setTextIfChanged(countersLine_, QStringLiteral(" ON: %1 min - Survey: %2 min")
                                            .arg(state_.timeOn)
                                            .arg(state_.timeSurvey));
    } else {
        const QString reason = describeLinkStatus(state_.linkStatus);
        setTextIfChanged(linkReason_, reason);
        linkReason_->setVisible(showTabs && !reason.isEmpty());
        setTextIfChanged(pageReason_, reason);
        pageReason_->setVisible(!reason.isEmpty());
        retry_->setEnabled(!state_.busy);
        // The page's bar is only given the message while disconnected, when the page can be in
        // view.
        pageMessage_->display(state_.message);
    }
    // linkReason_ is only updated in the disconnected branch, so it is hidden here and a stale
    // reason never shows after a connection.
    if (connected) linkReason_->setVisible(false);
    // Index 1 is Settings and index 2 is CLI, following the order of addTab; both need the
    // instrument.
    tabs_->setTabEnabled(1, connected);
    tabs_->setTabEnabled(2, connected);
    // Disconnected, the view falls back to the Data tab unless it is on Library or Caves, which
    // work without an instrument.
    if (!connected && tabs_->currentIndex() != 0 && tabs_->currentWidget() != libraryTab_ &&
        tabs_->currentWidget() != cavesTab_)
        tabs_->setCurrentIndex(0);
    QWidget* page = showTabs ? static_cast<QWidget*>(tabs_) : instruction_;
    // Only swaps between the tabs and the not-detected page; a section or cave page in view stays.
    if (body_->currentWidget() == tabs_ || body_->currentWidget() == instruction_)
        body_->setCurrentWidget(page);
    dataTab_->refresh();
    // The cave bar is given the same message; each bar shows it only when the message's place is
    // its own.
    if (caveMessage_) caveMessage_->display(state_.message);
    refreshUndoActions();
    // Settings and CLI are only refreshed while connected, matching when their tabs are enabled.
    if (connected) {
        settingsTab_->refresh();
        cliTab_->refresh();
    }
}

}  // namespace quavin
