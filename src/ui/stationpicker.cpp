/*
 * Builds the choices for joining a station to one in another section, and lets the user pick one
 * through a filtered list. joinCandidates walks the cave's other sections and makes one
 * StationChoice per surveyed station. The dialog keeps these in choices_ and shows them in a
 * QStandardItemModel whose items store their index into choices_ under Qt::UserRole. A
 * case-insensitive proxy filters that model. Every way of choosing (Join, double click, Enter)
 * ends in choose(), which maps the proxy row back to choices_, accepts the dialog and then emits
 * chosen().
 */
#include "stationpicker.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "stationdepth.h"
#include "stationnaming.h"
#include "surveyexport.h"
#include "theme.h"

namespace quavin {
// Stations of a section are numbered 0 to surveyedStations-1, so a section with none adds no row.
// A station the cave has no name for takes its section's survey name, so rows can share a name and
// differ only in detail. The depth is formatted to two decimals, so 12.4 reads "12.40".
std::vector<StationChoice> joinCandidates(const cave::Cave& cave, int64_t section) {
    std::vector<StationChoice> choices;
    for (const cave::CaveSection& s : cave.sections) {
        if (s.sectionId == section) continue;
        const int stations = cave::surveyedStations(s.section);
        for (int n = 0; n < stations; ++n) {
            const cave::StationRef ref{s.sectionId, n};
            const auto name = cave::stationName(cave, ref);
            choices.push_back(
                {ref, QString::fromStdString(name.value_or(s.surveyName)),
                 QStringLiteral("section %1, depth %2 m")
                     .arg(QString::fromStdString(s.surveyName),
                          QString::fromStdString(fixedDecimal(cave::gaugeDepth(cave, s, n), 2)))});
        }
    }
    return choices;
}

StationPicker::StationPicker(const QString& station, std::vector<StationChoice> choices,
                             QWidget* parent)
    : QDialog(parent), choices_(std::move(choices)) {
    setObjectName(QStringLiteral("stationPicker"));
    setWindowTitle(QStringLiteral("Join %1 to a station").arg(station));
    resize(460, 520);
    auto* column = new QVBoxLayout(this);
    auto* what = new QLabel(
        QStringLiteral("%1 is the same point as the station chosen here (of another section). "
                       "Type to find it: a name, a section or a depth.")
            .arg(station),
        this);
    what->setWordWrap(true);
    column->addWidget(what);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("stationFilter"));
    filter_->setPlaceholderText(QStringLiteral("Filter: P03, P03.7, 12.4"));
    filter_->setClearButtonEnabled(true);
    column->addWidget(filter_);

    model_ = new QStandardItemModel(this);
    // The item text joins name, a dash and detail, so the fixed-string filter can match a name, a
    // section or a depth. The stored index survives filtering, because the proxy rows no longer
    // line up with choices_.
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        auto* item =
            new QStandardItem(choices_[i].name + QStringLiteral("  \u2014  ") + choices_[i].detail);
        item->setData(static_cast<qulonglong>(i), Qt::UserRole);
        item->setEditable(false);
        model_->appendRow(item);
    }
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    proxy_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("stationList"));
    list_->setModel(proxy_);
    list_->setUniformItemSizes(true);
    list_->setFont(theme::font(10));
    column->addWidget(list_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    join_ = buttons->addButton(QStringLiteral("Join"), QDialogButtonBox::AcceptRole);
    join_->setObjectName(QStringLiteral("stationJoin"));
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(join_, &QPushButton::clicked, this, [this] {
        const QModelIndex current = list_->currentIndex();
        // With no current row, Join takes the only remaining row when the filter leaves exactly
        // one; otherwise it passes -1, which choose() ignores, so the dialog stays open.
        choose(current.isValid() ? current.row() : (shownCount() == 1 ? 0 : -1));
    });
    connect(list_, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { choose(index.row()); });
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) {
        proxy_->setFilterFixedString(text.trimmed());
        // Making the first match current after each change is what lets Enter and Join act on it
        // without a click.
        if (proxy_->rowCount() > 0) list_->setCurrentIndex(proxy_->index(0, 0));
    });
    // Enter in the filter joins the first match, as a search box does.
    connect(filter_, &QLineEdit::returnPressed, this, [this] {
        const QModelIndex current = list_->currentIndex();
        // When the filter leaves nothing, this passes 0, which choose() refuses because the proxy
        // has no rows.
        choose(current.isValid() ? current.row() : 0);
    });
    // Preselects the first row, so Enter in the untouched filter joins it.
    if (proxy_->rowCount() > 0) list_->setCurrentIndex(proxy_->index(0, 0));
    filter_->setFocus();
}

int StationPicker::shownCount() const {
    return proxy_->rowCount();
}

void StationPicker::choose(int row) {
    // `row` is a proxy row, so it is checked against the proxy's count; the stored index is then
    // checked against choices_ before use.
    if (row < 0 || row >= proxy_->rowCount()) return;
    const std::size_t i = proxy_->index(row, 0).data(Qt::UserRole).toULongLong();
    if (i >= choices_.size()) return;
    const cave::StationRef station = choices_[i].station;
    // The station is read before accept(), and the signal is sent after it, so a handler of
    // chosen() finds the dialog already accepted.
    accept();
    emit chosen(station);
}

}  // namespace quavin
