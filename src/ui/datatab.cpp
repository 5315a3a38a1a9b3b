#include "datatab.h"

#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QPainter>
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
    button->setIcon(makeIcon(icon, theme::primaryDark()));
    button->setIconSize(QSize(24, 24));
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFixedHeight(40);
    button->setToolTip(tooltip);
    return button;
}

// The section list; while it is empty it says how to fill it, so a first
// start does not show a blank page.
class SectionListView : public QListView {
public:
    SectionListView(const MyHomePageState& state, QWidget* parent)
        : QListView(parent), state_(state) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QListView::paintEvent(event);
        if (model() == nullptr || model()->rowCount() > 0) return;
        QPainter painter(viewport());
        painter.setPen(theme::textSecondary());
        painter.setFont(theme::font(11));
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

DataTab::DataTab(MyHomePageState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("dataTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = theme::makeToolbar(this);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(2 * theme::grid, theme::grid, 2 * theme::grid, theme::grid);
    row->setSpacing(theme::grid);
    open_ = toolbarButton(IconKind::FolderOpen, QStringLiteral("Open DMP"),
                          QStringLiteral("Open a saved download (DMP) \u2014 Ctrl+O"),
                          QStringLiteral("openDmp"), toolbar);
    row->addWidget(open_);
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
    const std::pair<const char*, SurveyFormat> formats[] = {
        {"Survex (.svx)", SurveyFormat::Survex},        {"Therion (.th)", SurveyFormat::Therion},
        {"Compass (.dat)", SurveyFormat::Compass},      {"CSV (.csv)", SurveyFormat::Csv},
        {"Excel workbook (.xlsx)", SurveyFormat::Xlsx},
    };
    for (const auto& [label, format] : formats) {
        QAction* action = exportMenu_->addAction(QString::fromLatin1(label));
        action->setData(static_cast<int>(format));
        action->setObjectName(
            QStringLiteral("export.") +
            QString::fromLatin1(label).section(QLatin1Char('.'), 1, 1).chopped(1));
        connect(action, &QAction::triggered, this, [this, format = format] { exportAs(format); });
    }
    exportMore_->setMenu(exportMenu_);
    exportMore_->setPopupMode(QToolButton::InstantPopup);
    exportMore_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    row->addWidget(read_);
    row->addWidget(save_);
    row->addWidget(export_);
    row->addWidget(exportMore_);
    column->addWidget(toolbar);

    message_ = new MessageBar(this);
    auto* messageRow = new QHBoxLayout;
    messageRow->setContentsMargins(2 * theme::grid, theme::grid, 2 * theme::grid, 0);
    messageRow->addWidget(message_);
    column->addLayout(messageRow);

    model_ = new SectionListModel(state_.sectionList, this);
    delegate_ = new SectionCardDelegate(*model_, this);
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
    const auto open = [this](const QModelIndex& card) { emit sectionOpened(card.row()); };
    connect(list_, &QListView::clicked, this, open);
    connect(list_, &QListView::activated, this, open);

    connect(open_, &QToolButton::clicked, this, &DataTab::openDmp);
    connect(read_, &QToolButton::clicked, this, &DataTab::readData);
    connect(save_, &QToolButton::clicked, this, &DataTab::saveDmp);
    connect(export_, &QToolButton::clicked, this, [this] { exportAs(SurveyFormat::Xlsx); });
    refresh();
}

void DataTab::readData() {
    if (!state_.busy && state_.connected) state_.onReadData();
}

void DataTab::saveDmp() {
    if (!state_.busy && state_.connected) MyHomePageState::launch(state_.onSaveDMP());
}

void DataTab::exportAs(SurveyFormat format) {
    if (state_.busy) return;
    emit exportChosen(format);
    MyHomePageState::launch(state_.onExport(format));
}

void DataTab::markLastExport(SurveyFormat format) {
    for (QAction* action : exportMenu_->actions()) {
        if (action->data().toInt() == static_cast<int>(format))
            exportMenu_->setDefaultAction(action);
    }
}

void DataTab::openDmp() {
    if (!state_.busy) MyHomePageState::launch(state_.onOpenDMP());
}

void DataTab::showExportMenu() {
    if (state_.busy) return;
    exportMenu_->popup(exportMore_->mapToGlobal(QPoint(0, exportMore_->height())));
    if (exportMenu_->defaultAction()) exportMenu_->setActiveAction(exportMenu_->defaultAction());
}

void DataTab::refresh() {
    const bool idle = !state_.busy;
    const bool instrument = idle && state_.connected;
    open_->setEnabled(idle);
    read_->setEnabled(instrument);
    save_->setEnabled(instrument);
    export_->setEnabled(idle);
    exportMore_->setEnabled(idle);
    message_->display(state_.message);
    const uint64_t generation = model_->generation();
    model_->refresh();
    if (model_->generation() != generation) delegate_->clearCards();
    if (model_->rowCount() == 0) list_->viewport()->update();  // the hint follows busy
}

}  // namespace quavin
