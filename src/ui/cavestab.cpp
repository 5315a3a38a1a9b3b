/*
 * Lists the library's caves in a three-column tree and lets the caver open one or make a new empty
 * one. The constructor builds the toolbar, status line, message bar and list, and marks the tab
 * stale whenever the library service reports a change. reload() then reads at once if the tab is
 * visible; otherwise showEvent reads when the tab next appears. readCaves runs the query on the
 * library's worker as a coroutine and merges reloads asked for while a read is running. Opening a
 * cave goes out through the openCave signal with the cave's id, whether it comes from the button,
 * an activation, or making a new cave.
 */
#include "cavestab.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>

#include "backgroundtask.h"
#include "caveshelf.h"
#include "drawingtoolbar.h"
#include "librarykeeper.h"
#include "libraryservice.h"
#include "messagebar.h"
#include "myhomepagestate.h"
#include "theme.h"

namespace quavin {

CavesTab::CavesTab(MyHomePageState& state, LibraryKeeper& keeper, QWidget* parent)
    : QWidget(parent), state_(state), keeper_(keeper) {
    setObjectName(QStringLiteral("cavesTab"));
    // column holds the tab's body and row holds the toolbar's widgets; row is kept so
    // addUndoActions can insert into it later.
    const auto [column, toolbar, row] = theme::makeTabLayout(this);
    toolbarRow_ = row;
    auto* hint = new QLabel(
        QStringLiteral("A cave joins sections into one survey. Choose sections in the Library "
                       "tab and press CAVE to make one."),
        toolbar);
    hint->setWordWrap(true);
    row->addWidget(hint, 1);
    auto* create = new QPushButton(QStringLiteral("NEW CAVE"), toolbar);
    create->setObjectName(QStringLiteral("newCave"));
    connect(create, &QPushButton::clicked, this, &CavesTab::askForNewCave);
    row->addWidget(create);
    open_ = new QPushButton(QStringLiteral("OPEN"), toolbar);
    open_->setObjectName(QStringLiteral("openCave"));
    open_->setProperty("role", "primary");
    connect(open_, &QPushButton::clicked, this, &CavesTab::openChosen);
    row->addWidget(open_);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("cavesStatus"));
    status_->setWordWrap(true);
    status_->setContentsMargins(2 * theme::grid, theme::grid, 2 * theme::grid, theme::grid);
    status_->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.6);"));
    column->addWidget(status_);
    message_ = new MessageBar(this, UserMessage::Place::Caves);
    message_->setObjectName(QStringLiteral("cavesMessage"));
    column->addWidget(message_);
    // Each change of the shared state shows its current message again in this tab's bar.
    connect(&state_, &MyHomePageState::changed, this,
            [this] { message_->display(state_.message); });

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("caveList"));
    list_->setHeaderLabels(
        {QStringLiteral("Cave"), QStringLiteral("Sections"), QStringLiteral("Trips")});
    list_->setRootIsDecorated(false);
    list_->setAlternatingRowColors(true);
    list_->setColumnWidth(0, 320);
    list_->header()->setStretchLastSection(true);
    // Activating a row (a double click or Enter) opens it the same way as the OPEN button.
    connect(list_, &QTreeWidget::itemActivated, this, [this] { openChosen(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this,
            [this] { open_->setEnabled(list_->currentItem() != nullptr); });
    column->addWidget(list_, 1);
    // OPEN starts disabled because no row is current until the list has been read and a row
    // chosen.
    open_->setEnabled(false);
    // Whoever changed the library (this window, another, the tool), the caves
    // are read again: now if shown, else when next shown.
    connect(&keeper_.service(), &LibraryService::changed, this, [this] {
        // The flag is set even when reading at once, because reload() clears it.
        stale_ = true;
        if (isVisible()) reload();
    });
}

void CavesTab::addUndoActions(QAction* undo, QAction* redo) {
    QToolButton* button =
        menuButton(QStringLiteral("Edit \u25BE"), QStringLiteral("editMenuButton"),
                   QStringLiteral("Undo or redo the latest cave edit (Ctrl+Z, Ctrl+Shift+Z)"),
                   toolbarRow_->parentWidget());
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("editMenu"));
    menu->addAction(undo);
    menu->addAction(redo);
    button->setMenu(menu);
    // Inserts ahead of the last two items of the row, which in the constructor's layout are NEW
    // CAVE and OPEN, so the menu sits between the hint and those buttons.
    toolbarRow_->insertWidget(toolbarRow_->count() - 2, button);
}

void CavesTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A tab that was hidden during any number of library changes reads only once when it appears.
    if (stale_) reload();
}

void CavesTab::reload() {
    // Cleared before reading, so a change that arrives during the read marks the tab stale again.
    stale_ = false;
    readCaves();
}

// Read on the library's worker; a reload asked for meanwhile reads once more.
QCoro::Task<> CavesTab::readCaves() {
    // A call made while a read is awaiting only flags another round, which the running coroutine's
    // loop picks up. Several reloads during one read therefore cost just one extra read.
    if (loading_) {
        readAgain_ = true;
        co_return;
    }
    loading_ = true;
    do {
        readAgain_ = false;
        std::optional<std::vector<CaveListing>> caves;
        QString failure;
        try {
            auto task = keeper_.service().readTask(
                this, [](LibraryContext& context) { return context.caves.caves(); });
            caves = co_await task;
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        // The list is cleared only after the read finishes, so the old rows stay on screen
        // meanwhile; a failed read leaves the list empty.
        list_->clear();
        if (!failure.isEmpty()) {
            status_->setText(QStringLiteral("Your caves cannot be read: ") + failure);
        } else if (!caves) {
            status_->setText(QStringLiteral("No caves yet: your library is empty."));
        } else {
            for (const CaveListing& cave : *caves) {
                auto* item = new QTreeWidgetItem(
                    list_, {QString::fromStdString(cave.name), QString::number(cave.sections),
                            QString::number(cave.trips)});
                // The cave id is stored under UserRole in column 0, where openChosen reads it
                // back.
                item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(cave.id));
            }
            status_->setText(list_->topLevelItemCount() == 0 ? QStringLiteral("No caves yet.")
                                                             : QStringLiteral("%1 caves in %2")
                                                                   .arg(list_->topLevelItemCount())
                                                                   .arg(keeper_.path()));
        }
        // Checked again because clear() removed the item that was current.
        open_->setEnabled(list_->currentItem() != nullptr);
    } while (readAgain_);
    // Reset only after the loop, so a reload during any round is still merged.
    loading_ = false;
}

QCoro::Task<int64_t> CavesTab::makeCave(QString name) {
    // Surrounding spaces are dropped from both the stored name and the success message.
    name = name.trimmed();
    CaveMade made;
    try {
        auto task = ownedBy(this, createCave(keeper_.service(), name.toStdString(), {}, false));
        made = co_await task;
    } catch (const std::exception& error) {
        state_.showMessage(
            UserMessage::Kind::Error,
            QStringLiteral("Could not make the cave: ") + QString::fromUtf8(error.what()),
            UserMessage::Place::Caves);
        // Returns 0 to mean refused; makeAndOpen treats 0 as nothing to open.
        co_return 0;
    }
    state_.showMessage(UserMessage::Kind::Success, QStringLiteral("Made the cave %1").arg(name),
                       UserMessage::Place::Caves);
    // Reads again right away so the new cave appears in the list; if a read is already running,
    // this only schedules one more round.
    reload();
    co_return made.caveId;
}

QCoro::Task<> CavesTab::makeAndOpen(QString name) {
    auto making = makeCave(std::move(name));
    const int64_t id = co_await std::move(making);
    // The cave is opened only when it was made.
    if (id != 0) emit openCave(id);
}

void CavesTab::askForNewCave() {
    auto* dialog = new QInputDialog(this);
    dialog->setObjectName(QStringLiteral("newCaveName"));
    dialog->setWindowTitle(QStringLiteral("New cave"));
    dialog->setLabelText(QStringLiteral("Name of the cave:"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // textValueSelected fires only when the caver accepts, so Cancel makes nothing. The slot
    // cannot await, so it hands the coroutine to MyHomePageState::launch.
    connect(dialog, &QInputDialog::textValueSelected, this,
            [this](const QString& name) { MyHomePageState::launch(makeAndOpen(name)); });
    dialog->open();
}

void CavesTab::openChosen() {
    QTreeWidgetItem* item = list_->currentItem();
    if (!item) return;
    // Reads back the id that readCaves stored in the row.
    emit openCave(item->data(0, Qt::UserRole).toLongLong());
}

}  // namespace quavin
