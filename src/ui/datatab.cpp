/*
 * Builds the data tab: a toolbar of file, list, instrument and export actions, a message bar, a
 * transfer row with a cancel button, and the section list drawn as cards. Each action handler
 * first checks the shared state's busy and connected flags, then calls the matching state action,
 * handing some results to MyHomePageState::launch. refresh() copies the state into the widgets:
 * enabled buttons, the message, the transfer row and its progress text, and the list's model. The
 * widgets show the state only as of the last refresh().
 */
#include "datatab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "icons.h"
#include "messagebar.h"
#include "myhomepagestate.h"
#include "sectioncarddelegate.h"
#include "sectionlistmodel.h"
#include "theme.h"

namespace quavin {

namespace {

// An icon with its word beside it: a first-time user reads what each does.
QToolButton* toolbarButton(IconKind icon, const QString& text, const QString& tooltip,
                           const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    // The icon is tinted with the theme's dark primary colour; a caller may replace it, as the
    // clear button does.
    button->setIcon(makeIcon(icon, theme::primaryDark()));
    button->setIconSize(QSize(24, 24));
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFixedHeight(40);
    button->setToolTip(tooltip);
    return button;
}

// "Reading from the Quavin: 1.2 MB, 310 kB/s, 0:04".
QString progressText(const MyHomePageState::TransferProgress& progress) {
    // Example: 1,234,567 bytes after 4,100 ms gives 4.1 s, an amount of "1.2 MB", a rate of about
    // 301,114 bytes/s shown as "301.1 kB/s", and a time of "0:04".
    const double seconds = static_cast<double>(progress.elapsedMs) / 1000.0;
    const double bytes = static_cast<double>(progress.bytes);
    const auto amount = [](double b) {
        if (b >= 1e6) return QStringLiteral("%1 MB").arg(b / 1e6, 0, 'f', 1);
        if (b >= 1e3) return QStringLiteral("%1 kB").arg(b / 1e3, 0, 'f', 1);
        return QStringLiteral("%1 bytes").arg(b, 0, 'f', 0);
    };
    // With no elapsed time yet, the rate would divide by zero, so an en dash is shown instead.
    const QString rate =
        seconds > 0 ? amount(bytes / seconds) + QStringLiteral("/s") : QStringLiteral("\u2013");
    // Seconds are truncated and minutes never roll over into hours: 3,725 s reads "62:05".
    const int whole = static_cast<int>(seconds);
    return QStringLiteral("Reading from the Quavin: %1, %2, %3:%4")
        .arg(amount(bytes), rate)
        .arg(whole / 60)
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// The section list; while it is empty it says how to fill it, so a first
// start does not show a blank page.
class SectionListView : public QListView {
public:
    SectionListView(const MyHomePageState& state, QWidget* parent)
        : QListView(parent), state_(state) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base list paints first; the hint is drawn over it only when a model is set and has
        // no rows.
        QListView::paintEvent(event);
        if (model() == nullptr || model()->rowCount() > 0) return;
        QPainter painter(viewport());
        painter.setPen(theme::textSecondary());
        painter.setFont(theme::font(11));
        // Busy is checked first, so a read in progress shows its own hint whether or not the
        // instrument is connected.
        const QString hint =
            state_.busy ? QStringLiteral("Reading the survey from the Quavin\u2026")
            : state_.connected
                ? QStringLiteral(
                      "No sections listed. Press \u201cRead\u201d (top right) to download "
                      "the survey from the Quavin, or \u201cOpen DMP\u201d (top left) to "
                      "open a saved download.")
                : QStringLiteral(
                      "No sections listed. Press \u201cOpen DMP\u201d (top left, Ctrl+O) to "
                      "open a saved download, or connect the Quavin to read its survey.");
        painter.drawText(viewport()->rect().adjusted(32, 32, -32, -32),
                         Qt::AlignCenter | Qt::TextWordWrap, hint);
    }

private:
    const MyHomePageState& state_;
};

}  // namespace

std::span<const ExportMenuEntry> exportMenuEntries() {
    // A static array, so the returned span refers to storage that outlives the call; its order is
    // the order of the menu entries.
    static constexpr ExportMenuEntry kEntries[] = {
        {"Survex (.svx)", SurveyFormat::Survex},        {"Therion (.th)", SurveyFormat::Therion},
        {"Compass (.dat)", SurveyFormat::Compass},      {"CSV (.csv)", SurveyFormat::Csv},
        {"Excel workbook (.xlsx)", SurveyFormat::Xlsx},
    };
    return kEntries;
}

DataTab::DataTab(MyHomePageState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("dataTab"));
    const auto [column, toolbar, row] = theme::makeTabLayout(this);
    open_ = toolbarButton(IconKind::FolderOpen, QStringLiteral("Open DMP"),
                          QStringLiteral("Open a saved download (DMP) \u2014 Ctrl+O"),
                          QStringLiteral("openDmp"), toolbar);
    row->addWidget(open_);
    clear_ = toolbarButton(IconKind::Refresh, QStringLiteral("Clear list"),
                           QStringLiteral("Clear the list of sections"),
                           QStringLiteral("clearList"), toolbar);
    // The helper still supplies name, tooltip and height; the icon is dropped and the button shows
    // its text only.
    clear_->setIcon(QIcon());
    clear_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    row->addWidget(clear_);
    row->addStretch(1);
    read_ =
        toolbarButton(IconKind::Refresh, QStringLiteral("Read"),
                      QStringLiteral("Read Data from Device"), QStringLiteral("readData"), toolbar);
    save_ = toolbarButton(IconKind::Save, QStringLiteral("Save DMP"), QStringLiteral("Save as DMP"),
                          QStringLiteral("saveDmp"), toolbar);
    // A workbook, not a tray with an arrow: that reads as "download from the instrument".
    export_ = toolbarButton(IconKind::Workbook, QStringLiteral("Export XLS"),
                            QStringLiteral("Export as XLS"), QStringLiteral("exportXls"), toolbar);
    exportMore_ = toolbarButton(IconKind::Share, QStringLiteral("Other formats"),
                                QStringLiteral("Export for survey software \u2014 Ctrl+E"),
                                QStringLiteral("exportMenu"), toolbar);
    exportMenu_ = new QMenu(exportMore_);
    exportMenu_->setObjectName(QStringLiteral("exportFormats"));
    for (const auto& [label, format] : exportMenuEntries()) {
        QAction* action = exportMenu_->addAction(QString::fromLatin1(label));
        action->setData(static_cast<int>(format));
        // The name comes from the text between the first and second dot, less its last character:
        // "Survex (.svx)" gives "svx)", then "svx", so "export.svx".
        action->setObjectName(
            QStringLiteral("export.") +
            QString::fromLatin1(label).section(QLatin1Char('.'), 1, 1).chopped(1));
        // The init-capture copies the entry's format into the lambda, so each action exports its
        // own format.
        connect(action, &QAction::triggered, this, [this, format = format] { exportAs(format); });
    }
    exportMore_->setMenu(exportMenu_);
    // A click opens the menu at once rather than needing the arrow, and the style sheet hides that
    // arrow.
    exportMore_->setPopupMode(QToolButton::InstantPopup);
    exportMore_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    row->addWidget(read_);
    row->addWidget(save_);
    row->addWidget(export_);
    row->addWidget(exportMore_);

    message_ = new MessageBar(this);
    auto* messageRow = new QHBoxLayout;
    messageRow->setContentsMargins(2 * theme::grid, theme::grid, 2 * theme::grid, 0);
    messageRow->addWidget(message_);
    column->addLayout(messageRow);

    transfer_ = new QWidget(this);
    transfer_->setObjectName(QStringLiteral("transfer"));
    auto* transferRow = new QHBoxLayout(transfer_);
    transferRow->setContentsMargins(2 * theme::grid, theme::grid, 2 * theme::grid, 0);
    transferText_ = new QLabel(transfer_);
    transferText_->setObjectName(QStringLiteral("transferProgress"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), transfer_);
    cancel_->setObjectName(QStringLiteral("cancelTransfer"));
    cancel_->setToolTip(QStringLiteral("Stop the download; nothing of it is kept (Esc)"));
    transferRow->addWidget(transferText_, 1);
    transferRow->addWidget(cancel_);
    // Hidden until refresh() finds a transfer in progress in the state.
    transfer_->setVisible(false);
    column->addWidget(transfer_);
    connect(cancel_, &QPushButton::clicked, this, &DataTab::cancelDownload);

    model_ = new SectionListModel(state_.document, this);
    delegate_ = new SectionCardDelegate(*model_, this);
    // The delegate reads the state's corrections through this pointer, so the state must outlive
    // it.
    delegate_->setCorrections(&state_.corrections);
    list_ = new SectionListView(state_, this);
    list_->setObjectName(QStringLiteral("sectionList"));
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    // 22,000 sections fit in one list only with uniform rows painted on demand.
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::StrongFocus);
    list_->setMouseTracking(false);
    column->addWidget(list_, 1);
    // Both a click and an activation of a card emit sectionOpened with the card's row.
    const auto open = [this](const QModelIndex& card) { emit sectionOpened(card.row()); };
    connect(list_, &QListView::clicked, this, open);
    connect(list_, &QListView::activated, this, open);

    connect(open_, &QToolButton::clicked, this, &DataTab::openDmp);
    connect(clear_, &QToolButton::clicked, this, &DataTab::clearList);
    connect(read_, &QToolButton::clicked, this, &DataTab::readData);
    connect(save_, &QToolButton::clicked, this, &DataTab::saveDmp);
    // The Export XLS button takes the same path as the workbook entry of the formats menu.
    connect(export_, &QToolButton::clicked, this, [this] { exportAs(SurveyFormat::Xlsx); });
    // Sets the initial enabled states, message and list contents from the state.
    refresh();
}

void DataTab::readData() {
    // The guard repeats the conditions refresh() sets on the button, so calling this while busy or
    // disconnected does nothing.
    if (!state_.busy && state_.connected) state_.onReadData();
}

void DataTab::saveDmp() {
    if (!state_.busy && state_.connected) MyHomePageState::launch(state_.onSaveDMP());
}

void DataTab::exportAs(SurveyFormat format) {
    // While busy, neither the signal nor the export happens.
    if (state_.busy) return;
    // The signal goes out before the export is launched, whatever its outcome.
    emit exportChosen(format);
    MyHomePageState::launch(state_.onExport(format));
}

void DataTab::markLastExport(SurveyFormat format) {
    // Every action whose stored format matches becomes the menu's default; with unique formats
    // that is one entry.
    for (QAction* action : exportMenu_->actions()) {
        if (action->data().toInt() == static_cast<int>(format))
            exportMenu_->setDefaultAction(action);
    }
}

void DataTab::openDmp() {
    if (!state_.busy) MyHomePageState::launch(state_.onOpenDMP());
}

void DataTab::clearList() {
    if (!state_.busy) state_.clearList();
}

void DataTab::showExportMenu() {
    if (state_.busy) return;
    // The menu opens just below the button's bottom-left corner.
    exportMenu_->popup(exportMore_->mapToGlobal(QPoint(0, exportMore_->height())));
    // The default action, when markLastExport has set one, is made active so it starts
    // highlighted.
    if (exportMenu_->defaultAction()) exportMenu_->setActiveAction(exportMenu_->defaultAction());
}

void DataTab::cancelDownload() {
    // Only while a transfer is in progress does Cancel reach the state.
    if (state_.transferProgress) state_.cancelExchange();
}

void DataTab::refresh() {
    const bool idle = !state_.busy;
    // Instrument actions need both no exchange running and a connection.
    const bool instrument = idle && state_.connected;
    open_->setEnabled(idle);
    // Clearing needs sections to clear as well as being idle.
    clear_->setEnabled(idle && !state_.sectionList.sections.empty());
    read_->setEnabled(instrument);
    save_->setEnabled(instrument);
    export_->setEnabled(idle);
    exportMore_->setEnabled(idle);
    message_->display(state_.message);
    transfer_->setVisible(state_.transferProgress.has_value());
    // The progress text is only updated while there is progress to show; otherwise the row is
    // hidden.
    if (state_.transferProgress) transferText_->setText(progressText(*state_.transferProgress));
    // The generation is read before the model's refresh; when the refresh changes it, the
    // delegate's cached cards are cleared so none drawn for earlier contents is reused.
    const uint64_t generation = model_->generation();
    model_->refresh();
    if (model_->generation() != generation) delegate_->clearCards();
    // A correction, undo or redo redraws the cards in view with the corrected sections.
    if (delegate_->followCorrections()) list_->viewport()->update();
    if (model_->rowCount() == 0) list_->viewport()->update();  // the hint follows busy
}

}  // namespace quavin
