/*
 * Runs the Library tab: a filter line and open, export, cave and remove buttons above a status
 * line, a keep checkbox, a message bar and one flat list over LibraryModel. Every library read or
 * change runs as a coroutine task on the library service's worker, and results come back here to
 * update the list or post messages through state_. The list is read lazily: a service change sets
 * stale_, and reload runs at once if the tab is visible, otherwise on the next show. readLibrary
 * folds overlapping reloads into one more pass using loading_ and readAgain_. Actions take the
 * chosen section ids from the selection through the model and report outcomes with signals such as
 * openedInDataTab and caveChanged.
 */
#include "librarytab.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <algorithm>

#include <QVBoxLayout>

#include "backgroundtask.h"
#include "caveshelf.h"
#include "datatab.h"
#include "library.h"
#include "librarykeeper.h"
#include "librarymodel.h"
#include "libraryservice.h"
#include "messagebar.h"
#include "myhomepagestate.h"
#include "sqlitedb.h"
#include "theme.h"

namespace quavin {

LibraryTab::LibraryTab(MyHomePageState& state, LibraryKeeper& keeper, QWidget* parent)
    : QWidget(parent), state_(state), keeper_(keeper) {
    setObjectName(QStringLiteral("libraryTab"));
    // The toolbar, then the info row, the message bar and the list are added to the tab's column
    // in this order. Each widget and action gets an object name so it can be found by name.
    const auto [column, toolbar, row] = theme::makeTabLayout(this);
    filter_ = new QLineEdit(toolbar);
    filter_->setObjectName(QStringLiteral("libraryFilter"));
    filter_->setPlaceholderText(
        QStringLiteral("Filter: a name, any text, 2024-05 or 2024-05-01..2024-06-15"));
    filter_->setClearButtonEnabled(true);
    row->addWidget(filter_, 1);
    open_ = new QPushButton(QStringLiteral("OPEN IN DATA TAB"), toolbar);
    open_->setObjectName(QStringLiteral("libraryOpen"));
    open_->setProperty("role", "primary");
    row->addWidget(open_);
    export_ = new QPushButton(QStringLiteral("EXPORT"), toolbar);
    export_->setObjectName(QStringLiteral("libraryExport"));
    exportMenu_ = new QMenu(export_);
    exportMenu_->setObjectName(QStringLiteral("libraryExportFormats"));
    for (const auto& [label, format] : exportMenuEntries()) {
        QAction* action = exportMenu_->addAction(QString::fromLatin1(label));
        // The action's name is the text between the label's first dot and its next one, minus its
        // last character: a label such as "Text (.txt)" gives "libraryExport.txt".
        action->setObjectName(
            QStringLiteral("libraryExport.") +
            QString::fromLatin1(label).section(QLatin1Char('.'), 1, 1).chopped(1));
        // The init-capture copies format, so each action keeps its own format after the loop moves
        // on.
        connect(action, &QAction::triggered, this,
                [this, format = format] { MyHomePageState::launch(exportSelected(format)); });
    }
    export_->setMenu(exportMenu_);
    row->addWidget(export_);
    cave_ = new QPushButton(QStringLiteral("CAVE"), toolbar);
    cave_->setObjectName(QStringLiteral("libraryCave"));
    cave_->setToolTip(QStringLiteral("Make a cave of the chosen sections, or add them to one"));
    caveMenu_ = new QMenu(cave_);
    caveMenu_->setObjectName(QStringLiteral("libraryCaveMenu"));
    // The menu is filled on aboutToShow rather than here, so it lists the caves from the latest
    // read.
    connect(caveMenu_, &QMenu::aboutToShow, this, &LibraryTab::fillCaveMenu);
    cave_->setMenu(caveMenu_);
    row->addWidget(cave_);
    remove_ = new QPushButton(QStringLiteral("REMOVE\u2026"), toolbar);
    remove_->setObjectName(QStringLiteral("libraryRemove"));
    remove_->setToolTip(QStringLiteral("Remove the downloads that brought the chosen sections"));
    connect(remove_, &QPushButton::clicked, this,
            [this] { MyHomePageState::launch(askRemoveSelectedDownloads()); });
    row->addWidget(remove_);

    auto* info = new QHBoxLayout;
    info->setContentsMargins(2 * theme::grid, theme::grid, 2 * theme::grid, theme::grid);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("libraryStatus"));
    status_->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.6);"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_->setWordWrap(true);  // a long path must not widen the window
    info->addWidget(status_, 1);
    keep_ = new QCheckBox(QStringLiteral("Keep downloads in the library"), this);
    keep_->setObjectName(QStringLiteral("keepInLibrary"));
    // Starts from the keeper's setting. Toggling writes back through the connection below.
    keep_->setChecked(keeper_.enabled());
    info->addWidget(keep_);
    column->addLayout(info);

    model_ = new LibraryModel(this);
    tree_ = new QTreeView(this);
    tree_->setObjectName(QStringLiteral("libraryTree"));
    tree_->setModel(model_);
    tree_->setUniformRowHeights(true);
    tree_->setRootIsDecorated(false);  // one flat list; the headings are rows
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree_->setAlternatingRowColors(true);
    // The stretched last column is Depth, which the model leaves left-aligned under its title.
    tree_->header()->setStretchLastSection(true);
    tree_->header()->setSectionResizeMode(QHeaderView::Interactive);
    tree_->setColumnWidth(LibraryModel::Name, 220);
    tree_->setColumnWidth(LibraryModel::Mark, 70);
    tree_->setColumnWidth(LibraryModel::Date, 140);
    tree_->setColumnWidth(LibraryModel::Shots, 60);
    tree_->setColumnWidth(LibraryModel::Length, 90);
    tree_->setColumnWidth(LibraryModel::Depth, 140);
    // A refusal of what was asked here is said here; what opened elsewhere
    // (the Data tab, the cave page) is said there.
    message_ = new MessageBar(this, UserMessage::Place::Library);
    message_->setObjectName(QStringLiteral("libraryMessage"));
    column->addWidget(message_);
    // Every change of the shared state redraws the bar from state_.message.
    connect(&state_, &MyHomePageState::changed, this,
            [this] { message_->display(state_.message); });
    column->addWidget(tree_, 1);

    // Resetting the model clears the selection without emitting selectionChanged, so the buttons
    // are updated by hand after each filter change.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_->setFilter(text);
        updateButtons();
    });
    connect(open_, &QPushButton::clicked, this, [this] { openSelected(); });
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LibraryTab::updateButtons);
    // Activating a heading row does nothing. Only a section row opens the selection.
    connect(tree_, &QTreeView::activated, this, [this](const QModelIndex& index) {
        if (model_->sectionAt(index)) openSelected();
    });
    // The setting goes to the keeper and out through keepChanged.
    connect(keep_, &QCheckBox::toggled, this, [this](bool keep) {
        keeper_.setEnabled(keep);
        emit keepChanged(keep);
    });
    // A kept download means the library has sections before the list is read again. A failed keep
    // changes nothing.
    connect(&keeper_, &LibraryKeeper::kept, this, [this](const KeepOutcome& outcome) {
        if (!outcome.kept) return;
        hasSections_ = true;
    });
    // Whoever changed the library (a download kept here, another window, the
    // tool), the list is read again: now if shown, else when next shown.
    connect(&keeper_.service(), &LibraryService::changed, this, [this] {
        // stale_ stays set while the tab is hidden, so any number of changes meanwhile cost one
        // read on the next show.
        stale_ = true;
        if (isVisible()) reload();
    });
    // Counted on the library's worker, so the window knows whether to offer
    // the tab without an instrument; the list itself waits until shown.
    countDownloads();
    updateButtons();
}

// Only asks whether any download exists, not for the sections. No result, or false, leaves
// hasSections_ as it was, and contentsRead is emitted only when there is something.
QCoro::Task<> LibraryTab::countDownloads() {
    try {
        auto task = keeper_.service().readTask(
            this, [](LibraryContext& context) { return !context.library.downloads().empty(); });
        const std::optional<bool> any = co_await task;
        if (any && *any) {
            hasSections_ = true;
            emit contentsRead();
        }
    } catch (const std::exception&) {
        // Said when the tab is shown.
    }
}

void LibraryTab::showEvent(QShowEvent* event) {
    // The base handler runs first. The list is read only if a change was flagged.
    QWidget::showEvent(event);
    if (stale_) reload();
}

void LibraryTab::reload() {
    // stale_ is cleared before the read, so a change that arrives during it sets the flag again
    // and is read in turn.
    stale_ = false;
    readLibrary();
}

// Reads the list on the library's worker; a reload asked for meanwhile reads
// it once more when this read is back.
QCoro::Task<> LibraryTab::readLibrary() {
    // While a read is out, another call only sets readAgain_ and returns. The running loop sees
    // the flag after its read, so any number of reloads during a read add at most one pass.
    if (loading_) {
        readAgain_ = true;
        co_return;
    }
    loading_ = true;
    do {
        readAgain_ = false;
        struct Listing {
            std::vector<LibrarySection> sections;
            std::size_t downloads = 0;
            std::vector<CaveListing> caves;
        };
        std::optional<Listing> listing;
        QString failure;
        try {
            // The lambda runs on the library's worker, and only its Listing comes back here.
            auto task = keeper_.service().readTask(this, [](LibraryContext& context) {
                // The sections, downloads and caves as one commit left them.
                const sqlite::ReadTransaction snapshot(context.library.database());
                return Listing{context.library.sections(), context.library.downloads().size(),
                               context.caves.caves()};
            });
            // readTask yields an optional. No value is shown below as an empty library, not as a
            // failure.
            listing = co_await task;
        } catch (const std::exception& error) {  // LibraryError, or no memory
            failure = QString::fromUtf8(error.what());
        }
        const QString where = keeper_.path();
        // caves_ is cleared before every branch, so a failed or empty read leaves no old caves in
        // the menu.
        caves_.clear();
        if (!failure.isEmpty()) {
            // A failure empties the list and puts the error text in the status line.
            model_->setSections({});
            status_->setText(QStringLiteral("Your library cannot be read: ") + failure);
        } else if (!listing) {
            model_->setSections({});
            status_->setText(QStringLiteral("Your library is empty: downloads and opened DMP "
                                            "files are kept in %1.")
                                 .arg(where));
        } else {
            downloads_ = listing->downloads;
            for (const CaveListing& cave : listing->caves)
                caves_.emplace_back(cave.id, QString::fromStdString(cave.name));
            model_->setSections(std::move(listing->sections));
            // Set from the read, so it can fall back to false after removals, unlike the kept
            // handler, which only raises it.
            hasSections_ = model_->sectionCount() > 0;
            // For example, 120 sections, 4 downloads and 7 new read "120 sections from 4
            // downloads; 7 new in the latest. In", followed by the keeper's path.
            status_->setText(QStringLiteral("%1 sections from %2 downloads; %3 new in the "
                                            "latest. In %4")
                                 .arg(model_->sectionCount())
                                 .arg(downloads_)
                                 .arg(model_->newCount())
                                 .arg(where));
        }
        // Buttons and listeners are refreshed after every pass, failed or empty ones included.
        updateButtons();
        emit contentsRead();
    } while (readAgain_);
    loading_ = false;
}

std::vector<int64_t> LibraryTab::chosenIds() const {
    // selectedRows(Name) gives one index per fully selected row. Heading rows among them are
    // expanded to their shown sections by the model.
    return model_->sectionIds(tree_->selectionModel()->selectedRows(LibraryModel::Name));
}

void LibraryTab::updateButtons() {
    // Any selected row, heading or section, enables all four actions.
    const bool chosen = tree_->selectionModel()->hasSelection();
    open_->setEnabled(chosen);
    export_->setEnabled(chosen);
    cave_->setEnabled(chosen);
    remove_->setEnabled(chosen);
}

QCoro::Task<> LibraryTab::askRemoveSelectedDownloads() {
    // Unlike chosenIds, only section rows count here: a selected heading adds no download. Each
    // download is listed once, keyed by the first download that brought the section.
    std::vector<int64_t> chosen;
    for (const QModelIndex& index : tree_->selectionModel()->selectedRows(LibraryModel::Name)) {
        const LibrarySection* section = model_->sectionAt(index);
        if (section &&
            std::find(chosen.begin(), chosen.end(), section->firstDownload) == chosen.end()) {
            chosen.push_back(section->firstDownload);
        }
    }
    // With no section rows chosen, nothing is asked.
    if (chosen.empty()) co_return;
    QStringList what;
    try {
        // What would go, read on the library's worker; the removal itself is
        // one transaction there too.
        auto job = [chosen](LibraryContext& context) {
            QStringList lines;
            Library& library = context.library;
            const std::vector<LibraryDownload> downloads = library.downloads();
            for (const int64_t id : chosen) {
                const auto d = std::find_if(downloads.begin(), downloads.end(),
                                            [id](const LibraryDownload& d) { return d.id == id; });
                // An id no longer among the downloads is skipped, so a download removed elsewhere
                // meanwhile drops out of the question.
                if (d == downloads.end()) continue;
                // Uses the file name of the source path, else the instrument name, else "the
                // Quavin".
                const QString from =
                    d->sourcePath
                        ? QFileInfo(QString::fromStdString(*d->sourcePath)).fileName()
                        : QString::fromStdString(d->instrumentName.value_or("the Quavin"));
                const std::vector<std::string> going = library.sectionsOnlyIn(id);
                QStringList names;
                // At most 12 names are listed. With 15 sections going, 12 names are followed by "3
                // more".
                for (std::size_t i = 0; i < going.size() && i < 12; ++i) {
                    names << QString::fromStdString(going[i]);
                }
                if (going.size() > 12) names << QStringLiteral("%1 more").arg(going.size() - 12);
                lines << QStringLiteral("The download of %1 from %2 (%3 sections): %4.")
                             .arg(QString::fromStdString(d->made.localText()), from)
                             .arg(d->sections)
                             .arg(going.empty()
                                      ? QStringLiteral("every section of it stays, another "
                                                       "download has them")
                                      : QStringLiteral("these go with it: ") +
                                            names.join(QStringLiteral(", ")));
            }
            return lines;
        };
        auto task = keeper_.service().task(this, std::move(job));
        what = co_await task;
    } catch (const std::exception& error) {  // LibraryError, or no memory
        state_.showMessage(UserMessage::Kind::Error,
                           QStringLiteral("Nothing removed: ") + QString::fromUtf8(error.what()),
                           UserMessage::Place::Library);
        co_return;
    }
    // No lines means none of the chosen downloads exists any more. The list is read again to show
    // that.
    if (what.isEmpty()) {
        state_.showMessage(UserMessage::Kind::Error,
                           QStringLiteral("Nothing removed: the download is no longer in your "
                                          "library"),
                           UserMessage::Place::Library);
        reload();
        co_return;
    }
    // The box is non-modal and deletes itself on close. chosen is captured by value because the
    // answer comes after this coroutine has returned.
    auto* box = new QMessageBox(
        QMessageBox::Question,
        chosen.size() == 1 ? QStringLiteral("Remove a download")
                           : QStringLiteral("Remove downloads"),
        what.join(QStringLiteral("\n\n")) + QStringLiteral("\n\nRemove it from your library? This "
                                                           "cannot be undone."),
        QMessageBox::Yes | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("removeDownloads"));
    // Cancel is the default, so pressing Enter removes nothing.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Only a click on Yes starts the removal. Closing the box any other way removes nothing.
    connect(box, &QMessageBox::finished, this, [this, box, chosen](int) {
        if (box->clickedButton() == box->button(QMessageBox::Yes)) removeDownloads(chosen);
    });
    box->open();
}

QCoro::Task<bool> LibraryTab::removeDownloads(std::vector<int64_t> downloadIds) {
    struct Removal {
        std::size_t sectionsGone = 0;
        QStringList refused;
    };
    Removal removal;
    try {
        // Downloads are removed one by one. A Refused error is recorded and the loop goes on,
        // while any other LibraryError ends the job and is caught outside.
        auto job = [downloadIds](LibraryContext& context) {
            Removal done;
            for (const int64_t id : downloadIds) {
                try {
                    done.sectionsGone += context.library.removeDownload(id).sectionsRemoved;
                } catch (const LibraryError& error) {
                    if (error.kind() != LibraryError::Kind::Refused) throw;
                    done.refused << QString::fromUtf8(error.what());
                }
            }
            return done;
        };
        auto task = keeper_.service().task(this, std::move(job));
        removal = co_await task;
    } catch (const std::exception& error) {
        // A failure of the whole job is reported through the same refused list.
        removal.refused << QString::fromUtf8(error.what());
    }
    // The list is read again whatever happened, since some downloads may have gone before a
    // refusal or failure.
    reload();
    // Any refusal makes the result false and replaces the success message, even if other downloads
    // were removed.
    if (!removal.refused.isEmpty()) {
        state_.showMessage(UserMessage::Kind::Error, removal.refused.join(QLatin1Char(' ')),
                           UserMessage::Place::Library);
        co_return false;
    }
    // Two downloads taking five sections give "Removed from your library: 2 downloads, with 5
    // sections that no other download had."
    state_.showMessage(
        UserMessage::Kind::Success,
        QStringLiteral("Removed from your library: %1, with %2 that no other "
                       "download had.")
            .arg(downloadIds.size() == 1 ? QStringLiteral("1 download")
                                         : QStringLiteral("%1 downloads").arg(downloadIds.size()))
            .arg(removal.sectionsGone == 1
                     ? QStringLiteral("1 section")
                     : QStringLiteral("%1 sections").arg(removal.sectionsGone)),
        UserMessage::Place::Library);
    co_return true;
}

QCoro::Task<bool> LibraryTab::openSelected() {
    const std::vector<int64_t> ids = chosenIds();
    if (ids.empty()) co_return false;
    // state_.busy is checked before the read and again after it, since a download can begin while
    // the read is out.
    const QString notNow = QStringLiteral("Nothing opened: wait until the Quavin has answered.");
    if (state_.busy) {
        state_.showMessage(UserMessage::Kind::Info, notNow, UserMessage::Place::Library);
        co_return false;
    }
    std::vector<Section> sections;
    try {
        // Through the library's one connection, on its worker (an import
        // running holds it: the window keeps painting meanwhile).
        auto job = [ids](LibraryContext& context) { return context.library.sectionsById(ids); };
        auto task = keeper_.service().readTask(this, std::move(job));
        // No result from the read counts as no sections.
        sections = (co_await task).value_or(std::vector<Section>{});
    } catch (const std::exception& error) {
        state_.showMessage(
            UserMessage::Kind::Error,
            QStringLiteral("Could not open from your library: ") + QString::fromUtf8(error.what()),
            UserMessage::Place::Library);
        co_return false;
    }
    if (state_.busy) {  // a download began meanwhile: its sections go first
        state_.showMessage(UserMessage::Kind::Info, notNow, UserMessage::Place::Library);
        co_return false;
    }
    const std::size_t count = sections.size();
    // Through the document, as a download's sections are: the cards follow its generation.
    state_.showSections(std::move(sections),
                        {SectionSource::Kind::Library, QStringLiteral("library")});
    // The success message and openedInDataTab go out even for zero sections. Only the return value
    // tells, being true just when at least one section opened.
    state_.showMessage(UserMessage::Kind::Success,
                       QStringLiteral("Opened %1 from your library")
                           .arg(count == 1 ? QStringLiteral("1 section")
                                           : QStringLiteral("%1 sections").arg(count)));
    emit openedInDataTab();
    co_return count > 0;
}

QCoro::Task<> LibraryTab::exportSelected(SurveyFormat format) {
    // Export runs only if opening put at least one section in the Data tab, so it exports what was
    // just opened.
    auto opening = openSelected();
    const bool opened = co_await std::move(opening);
    if (opened) MyHomePageState::launch(state_.onExport(format));
}

// Built each time it opens: the caves may have changed in the Caves tab.
void LibraryTab::fillCaveMenu() {
    // Cleared first, so actions do not pile up across openings.
    caveMenu_->clear();
    QAction* make = caveMenu_->addAction(QStringLiteral("New cave from the chosen sections\u2026"));
    make->setObjectName(QStringLiteral("caveFromSections"));
    connect(make, &QAction::triggered, this, [this] { askCaveName(false); });
    QAction* trips = caveMenu_->addAction(QStringLiteral("New cave from their whole trips\u2026"));
    trips->setObjectName(QStringLiteral("caveFromTrips"));
    connect(trips, &QAction::triggered, this, [this] { askCaveName(true); });
    // The caves as read with the list (read again whenever the library's
    // generation moves): the menu never waits for the library.
    if (caves_.empty()) return;
    caveMenu_->addSeparator();
    // Each cave's id and name are copied into its action. Adding from this menu never takes whole
    // trips.
    for (const auto& [id, name] : caves_) {
        QAction* add = caveMenu_->addAction(QStringLiteral("Add to %1").arg(name));
        connect(add, &QAction::triggered, this,
                [this, id = id, name = name] { addSelectionToCave(id, name, false); });
    }
}

void LibraryTab::askCaveName(bool wholeTrips) {
    // A non-modal dialog that deletes itself when closed. textValueSelected fires only on OK,
    // carrying the entered text.
    auto* dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("caveName"));
    dialog->setWindowTitle(QStringLiteral("New cave"));
    dialog->setLabelText(wholeTrips ? QStringLiteral("Name of the cave (the chosen sections' whole "
                                                     "trips go in it):")
                                    : QStringLiteral("Name of the cave:"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QInputDialog::textValueSelected, this,
            [this, wholeTrips](const QString& name) { makeCaveFromSelection(name, wholeTrips); });
    dialog->open();
}

QCoro::Task<int64_t> LibraryTab::makeCaveFromSelection(QString name, bool wholeTrips) {
    // The selection is read when the name arrives, not when the menu was used, so changes made
    // while the dialog was open count.
    const std::vector<int64_t> ids = chosenIds();
    if (ids.empty()) co_return 0;
    // Surrounding spaces are dropped both for the cave and in the message.
    name = name.trimmed();
    CaveMade made;
    try {
        auto task =
            ownedBy(this, createCave(keeper_.service(), name.toStdString(), ids, wholeTrips));
        made = co_await task;
    } catch (const std::exception& error) {
        state_.showMessage(
            UserMessage::Kind::Error,
            QStringLiteral("Could not make the cave: ") + QString::fromUtf8(error.what()),
            UserMessage::Place::Library);
        co_return 0;
    }
    // Success is posted to the cave page, while errors stay in the library tab.
    state_.showMessage(
        UserMessage::Kind::Success,
        QStringLiteral("Made the cave %1 of %2")
            .arg(name)
            .arg(made.added.added == 1 ? QStringLiteral("1 section")
                                       : QStringLiteral("%1 sections").arg(made.added.added)),
        UserMessage::Place::Cave);
    emit caveChanged(made.caveId);
    // Returns 0 for an empty selection or a failure, otherwise the new cave's id.
    co_return made.caveId;
}

QCoro::Task<bool> LibraryTab::addSelectionToCave(int64_t caveId, QString caveName,
                                                 bool wholeTrips) {
    const std::vector<int64_t> ids = chosenIds();
    // Returns false without a message when nothing is selected.
    if (ids.empty()) co_return false;
    CaveAddResult added;
    try {
        auto task = ownedBy(this, addToCave(keeper_.service(), caveId, ids, wholeTrips));
        added = co_await task;
    } catch (const std::exception& error) {
        state_.showMessage(
            UserMessage::Kind::Error,
            QStringLiteral("Could not add to %1: ").arg(caveName) + QString::fromUtf8(error.what()),
            UserMessage::Place::Library);
        co_return false;
    }
    state_.showMessage(UserMessage::Kind::Success, addedText(added, caveName),
                       UserMessage::Place::Cave);
    // Emitted only after a successful add, with the cave's id.
    emit caveChanged(caveId);
    co_return true;
}

}  // namespace quavin
