#include "datatab.h"

#include <QHBoxLayout>
#include <QListView>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "icons.h"
#include "myhomepagestate.h"
#include "sectioncarddelegate.h"
#include "sectionlistmodel.h"
#include "theme.h"

namespace quavin {

namespace {

QToolButton* toolbarButton(IconKind icon, const QString& tooltip, const QString& name,
                           QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(makeIcon(icon, theme::primaryDark()));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 40);
    button->setToolTip(tooltip);
    return button;
}

// The section list; while it is empty it says how to fill it, so a first
// start does not show a blank page.
class SectionListView : public QListView {
public:
    SectionListView(const MyHomePageState& state, QWidget* parent) : QListView(parent), state_(state) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QListView::paintEvent(event);
        if (model() == nullptr || model()->rowCount() > 0) return;
        QPainter painter(viewport());
        painter.setPen(theme::textSecondary());
        painter.setFont(theme::font(11));
        const QString hint =
            state_.busy ? QStringLiteral("Reading the survey from the Quavin\u2026")
                        : QStringLiteral("No sections listed. Press \u201cRead Data from Device\u201d "
                                         "(top right) to download the survey.");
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
    row->addStretch(1);
    read_ = toolbarButton(IconKind::Refresh, QStringLiteral("Read Data from Device"),
                          QStringLiteral("readData"), toolbar);
    save_ = toolbarButton(IconKind::Save, QStringLiteral("Save as DMP"), QStringLiteral("saveDmp"),
                          toolbar);
    export_ = toolbarButton(IconKind::SaveToDisk, QStringLiteral("Export as XLS"),
                            QStringLiteral("exportXls"), toolbar);
    row->addWidget(read_);
    row->addWidget(save_);
    row->addWidget(export_);
    column->addWidget(toolbar);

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

    connect(read_, &QToolButton::clicked, this, [this] {
        if (!state_.busy) state_.onReadData();
    });
    connect(save_, &QToolButton::clicked, this, [this] {
        if (!state_.busy) MyHomePageState::launch(state_.onSaveDMP());
    });
    connect(export_, &QToolButton::clicked, this, [this] {
        if (!state_.busy) MyHomePageState::launch(state_.onExportXLS());
    });
    refresh();
}

void DataTab::refresh() {
    const bool idle = !state_.busy;
    read_->setEnabled(idle);
    save_->setEnabled(idle);
    export_->setEnabled(idle);
    const uint64_t generation = model_->generation();
    model_->refresh();
    if (model_->generation() != generation) delegate_->clearCards();
    if (model_->rowCount() == 0) list_->viewport()->update();  // the hint follows busy
}

}  // namespace quavin
