#include "sectionview.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QSvgGenerator>
#include <QTableView>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <optional>

#include "asciitext.h"
#include "correctionvalue.h"
#include "drawingtoolbar.h"
#include "filewriter.h"
#include "flowlayout.h"
#include "myhomepagestate.h"
#include "outputfile.h"
#include "outputservice.h"
#include "sectionviewcanvas.h"
#include "sectionviewtable.h"
#include "shotcelldelegate.h"
#include "surveyexport.h"
#include "surveyhints.h"
#include "theme.h"

namespace quavin {
namespace {

QString metres(double value) {
    return QString::fromStdString(fixedDecimal(value, 2)) + QStringLiteral(" m");
}

QLabel* summaryLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(theme::font(9));
    label->setProperty("role", "summaryChip");
    return label;
}

// Toggles look like a segmented control; the theme has no checked state for
// text buttons, so the page adds it for its own.
const char* kPageStyle = R"(
QToolButton#exportDrawing::menu-indicator { image: none; width: 0; }
QPushButton[role="segment"] { border: 1px solid #90CAF9; border-radius: 0; padding: 6px 14px; }
QPushButton[role="segment"]:checked { background: #2196F3; color: white; border-color: #2196F3; }
QLabel[role="summaryChip"] { background: #E3F2FD; color: #0D47A1; border-radius: 11px;
  padding: 3px 10px; }
QTableView { background: white; border: none; gridline-color: #ECEFF1; }
QHeaderView::section { background: #F5F7FA; color: #616161; border: none;
  border-bottom: 1px solid #E0E0E0; padding: 4px 6px; }
)";

}  // namespace

SectionView::SectionView(MyHomePageState& state, QWidget* parent)
    : QWidget(parent), state_(state), dialog_(&ownDialog_) {
    setObjectName(QStringLiteral("sectionView"));
    setProperty("role", "page");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(kPageStyle));
    ownDialog_.setWindow(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildToolbar());
    column->addWidget(buildSummary());
    // The Data tab's message bar is out of sight while this page is shown, so
    // the page says the outcome of its own exports in a line of its own.
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("sectionMessage"));
    message_->setWordWrap(true);
    message_->setFont(theme::font(9));
    message_->hide();
    column->addWidget(message_);
    connect(&state_, &MyHomePageState::changed, this, &SectionView::showLatestMessage);
    // What the last edit said: a refused value and why, or that corrections
    // need the library.
    editLine_ = new QLabel(this);
    editLine_->setObjectName(QStringLiteral("editLine"));
    editLine_->setWordWrap(true);
    editLine_->setFont(theme::font(9));
    editLine_->hide();
    column->addWidget(editLine_);
    connect(&state_, &MyHomePageState::changed, this, &SectionView::followCorrections);

    drawings_ = new QStackedWidget(this);
    plan_ = new SectionCanvas(SectionDrawingKind::Plan, drawings_);
    profile_ = new SectionCanvas(SectionDrawingKind::Profile, drawings_);
    drawings_->addWidget(plan_);
    drawings_->addWidget(profile_);
    for (SectionCanvas* canvas : {plan_, profile_}) {
        canvas->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(canvas, &QWidget::customContextMenuRequested, this,
                [this, canvas](QPoint at) { stationMenu(*canvas, at); });
    }

    buildTable();

    split_ = new QSplitter(Qt::Vertical, this);
    split_->setObjectName(QStringLiteral("sectionSplit"));
    split_->addWidget(drawings_);
    split_->addWidget(tableView_);
    split_->setChildrenCollapsible(false);
    connect(split_, &QSplitter::splitterMoved, this, [this] { userSplit_ = true; });
    column->addWidget(split_, 1);

    const auto shortcut = [this](QKeySequence keys, auto action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::Key_Escape), [this] { emit closed(); });
    shortcut(QKeySequence(Qt::Key_Plus), [this] { currentDrawing()->zoomIn(); });
    shortcut(QKeySequence(Qt::Key_Equal), [this] { currentDrawing()->zoomIn(); });
    shortcut(QKeySequence(Qt::Key_Minus), [this] { currentDrawing()->zoomOut(); });
    shortcut(QKeySequence(Qt::Key_F), [this] { currentDrawing()->fit(); });
    shortcut(QKeySequence(Qt::Key_0), [this] { currentDrawing()->fit(); });
    shortcut(QKeySequence(Qt::Key_P), [this] {
        if (drawings_->currentWidget() == plan_) {
            showProfile();
        } else {
            showPlan();
        }
    });
}

SectionView::~SectionView() = default;

const std::vector<CorrectedSection>& SectionView::parts() const {
    // Before any section is shown, one empty part: the page always has a section.
    static const std::vector<CorrectedSection> none(1);
    return table_->parts().empty() ? none : table_->parts();
}

// The drawing gets most of the page; the table below shows a handful of rows
// until the user moves the divider.
void SectionView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (userSplit_) return;
    const int total = split_->height();
    const int table = std::max(tableView_->minimumHeight(), total * 34 / 100);
    split_->setSizes({total - table, table});
}

QWidget* SectionView::buildToolbar() {
    auto* toolbar = theme::makeToolbar(this);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(theme::grid, theme::grid, 2 * theme::grid, theme::grid);
    row->setSpacing(theme::grid);

    auto* back = textButton(QStringLiteral("\u2190 Back"), QStringLiteral("sectionBack"),
                            QStringLiteral("Back to the sections (Esc)"), toolbar);
    connect(back, &QPushButton::clicked, this, &SectionView::closed);
    row->addWidget(back);

    title_ = new QLabel(toolbar);
    title_->setObjectName(QStringLiteral("sectionTitle"));
    title_->setFont(theme::font(14, QFont::Medium));
    row->addWidget(title_);
    row->addStretch(1);

    planButton_ = textButton(QStringLiteral("Plan"), QStringLiteral("showPlan"),
                             QStringLiteral("Plan, north up (P switches)"), toolbar);
    profileButton_ =
        textButton(QStringLiteral("Profile"), QStringLiteral("showProfile"),
                   QStringLiteral("Extended elevation: depth along the line"), toolbar);
    addViewSegments(*row, *planButton_, *profileButton_);
    connect(planButton_, &QPushButton::clicked, this, &SectionView::showPlan);
    connect(profileButton_, &QPushButton::clicked, this, &SectionView::showProfile);
    addZoomButtons(
        *row, toolbar,
        {QStringLiteral("zoomOut"), QStringLiteral("zoomIn"), QStringLiteral("zoomFit"),
         QStringLiteral("Show the whole section (F)")},
        [this] { currentDrawing()->zoomOut(); }, [this] { currentDrawing()->zoomIn(); },
        [this] { currentDrawing()->fit(); });

    row->addWidget(buildEditButton(toolbar));

    auto* exportButton = new QToolButton(toolbar);
    exportButton->setObjectName(QStringLiteral("exportDrawing"));
    exportButton->setText(QStringLiteral("Export \u25BE"));
    exportButton->setToolTip(QStringLiteral("Save the drawing shown as SVG or PNG"));
    exportButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    exportButton->setPopupMode(QToolButton::InstantPopup);
    exportButton->setFocusPolicy(Qt::NoFocus);
    exportButton->setStyleSheet(
        QStringLiteral("QToolButton { color: #1976D2; font-weight: 500; padding: 8px 10px; }"));
    auto* menu = new QMenu(exportButton);
    QAction* svg = menu->addAction(QStringLiteral("SVG (for reports and vector editors)\u2026"));
    QAction* png = menu->addAction(QStringLiteral("PNG image\u2026"));
    svg->setObjectName(QStringLiteral("exportSvg"));
    png->setObjectName(QStringLiteral("exportPng"));
    connect(svg, &QAction::triggered, this,
            [this] { MyHomePageState::launch(exportDrawing(ImageFormat::Svg)); });
    connect(png, &QAction::triggered, this,
            [this] { MyHomePageState::launch(exportDrawing(ImageFormat::Png)); });
    exportButton->setMenu(menu);
    row->addWidget(exportButton);
    return toolbar;
}

QWidget* SectionView::buildSummary() {
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("sectionSummary"));
    // The chips wrap onto a second line in a narrow window rather than widen it.
    auto* row = new FlowLayout(strip, 6, 6);
    row->setContentsMargins(2 * theme::grid, theme::grid, 2 * theme::grid, theme::grid);
    shots_ = summaryLabel(QStringLiteral("summaryShots"), strip);
    length_ = summaryLabel(QStringLiteral("summaryLength"), strip);
    horizontal_ = summaryLabel(QStringLiteral("summaryHorizontal"), strip);
    depth_ = summaryLabel(QStringLiteral("summaryDepth"), strip);
    direction_ = summaryLabel(QStringLiteral("summaryDirection"), strip);
    date_ = summaryLabel(QStringLiteral("summaryDate"), strip);
    for (QLabel* l : {shots_, length_, horizontal_, depth_, direction_, date_}) row->addWidget(l);
    // Hints can be far down a long table: the strip says there are some.
    hintCount_ = summaryLabel(QStringLiteral("summaryHints"), strip);
    hintCount_->setStyleSheet(QStringLiteral("background: #FFF3E0; color: #E65100;"));
    hintCount_->hide();
    row->addWidget(hintCount_);
    return strip;
}

void SectionView::fillSummary() {
    const Section& shown = shownSection();
    const SectionSummary s = summarizeSection(shown, projection_);
    QString title = QStringLiteral("Section ") + QString::fromStdString(shown.name);
    if (shown.name != section_.name) {
        title += QStringLiteral(" (downloaded as ") + QString::fromStdString(section_.name) +
                 QLatin1Char(')');
    }
    if (parts().size() > 1) {
        QStringList rest;
        for (std::size_t i = 1; i < parts().size(); ++i) {
            rest << QString::fromStdString(parts()[i].section.name);
        }
        title += QStringLiteral(", split: the rest is ") + rest.join(QStringLiteral(", "));
    }
    title_->setText(title);
    shots_->setText(s.shots == 1 ? QStringLiteral("1 shot")
                                 : QStringLiteral("%1 shots").arg(s.shots));
    length_->setText(QStringLiteral("Length ") + metres(s.totalLength));
    horizontal_->setText(QStringLiteral("Horizontal ") + metres(s.horizontalLength));
    depth_->setText(
        QStringLiteral("Depth %1 to %2")
            .arg(QString::fromStdString(fixedDecimal(s.minDepth, 2)), metres(s.maxDepth)));
    direction_->setText(section_.direction == SurveyDirection::SURVEY_OUT
                            ? QStringLiteral("Surveyed out")
                            : QStringLiteral("Surveyed in"));
    const LocalDateTime& d = section_.dateSurvey;
    date_->setText(QString::fromStdString(d.formatDate()) +
                   QStringLiteral(" %1:%2")
                       .arg(d.hour, 2, 10, QLatin1Char('0'))
                       .arg(d.minute, 2, 10, QLatin1Char('0')));
}

void SectionView::showLatestMessage() {
    if (!state_.message || state_.message->serial == shownMessage_) return;
    shownMessage_ = state_.message->serial;
    if (!isVisible()) return;
    const bool error = state_.message->kind == UserMessage::Kind::Error;
    message_->setStyleSheet(
        error ? QStringLiteral("background: #FDECEA; color: #B71C1C; padding: 6px 16px;")
              : QStringLiteral("background: #E8F5E9; color: #1B5E20; padding: 6px 16px;"));
    message_->setText(state_.message->text);
    message_->show();
}

void SectionView::showSection(const Section& section) {
    message_->hide();
    if (state_.message) shownMessage_ = state_.message->serial;
    section_ = section;
    editWhenShown_.reset();
    applyParts(state_.corrections.correctedShared(section_));
    tableView_->resizeColumnsToContents();
    plan_->setProjection(&projection_);
    profile_->setProjection(&projection_);
    editLine_->hide();
    showPlan();
}

SectionCanvas* SectionView::currentDrawing() const {
    return static_cast<SectionCanvas*>(drawings_->currentWidget());
}

void SectionView::showPlan() {
    drawings_->setCurrentWidget(plan_);
    planButton_->setChecked(true);
    profileButton_->setChecked(false);
    plan_->setFocus();
}

void SectionView::showProfile() {
    drawings_->setCurrentWidget(profile_);
    planButton_->setChecked(false);
    profileButton_->setChecked(true);
    profile_->setFocus();
}

QString SectionView::drawingName() const {
    const QString name = QString::fromStdString(shownSection().name);
    return currentDrawing() == plan_ ? QStringLiteral("plan of ") + name
                                     : QStringLiteral("profile of ") + name;
}

QString SectionView::drawingHeading() const {
    return QStringLiteral("Section ") + QString::fromStdString(shownSection().name) +
           QStringLiteral(", ") + date_->text();
}

QByteArray SectionView::drawingSvg(const SectionCanvas& canvas, const QString& title,
                                   const QString& heading) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(canvas.size());
    generator.setViewBox(QRect(QPoint(0, 0), canvas.size()));
    generator.setTitle(title);
    generator.setDescription(QStringLiteral("Drawn by Quavin Link"));
    QPainter painter(&generator);
    canvas.render(painter, heading);
    painter.end();
    return buffer.data();
}

QByteArray SectionView::drawingPng(const SectionCanvas& canvas, const QString& heading) {
    // Twice the screen's pixels: sharp when printed in a report.
    constexpr qreal kRatio = 2.0;
    QImage image(canvas.size() * kRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kRatio);
    QPainter painter(&image);
    canvas.render(painter, heading);
    painter.end();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

QCoro::Task<> SectionView::exportDrawing(ImageFormat format) {
    QPointer<SectionView> self(this);
    const bool svg = format == ImageFormat::Svg;
    const QString what = drawingName();
    const QString suffix = svg ? QStringLiteral(".svg") : QStringLiteral(".png");
    // The one output rule: the suffix added, a file that exists replaced only
    // when the user says so, the folder as chosen, the write off the window's thread.
    // A named request, not a braced temporary in the co_await: GCC 12 destroys
    // such temporaries twice.
    const SaveRequest request{
        QStringLiteral("Export the ") + what +
            (svg ? QStringLiteral(" as SVG") : QStringLiteral(" as PNG")),
        svg ? QStringLiteral("SVG image (*.svg)") : QStringLiteral("PNG image (*.png)"), suffix,
        suggestedFileName(QString::fromStdString(shownSection().name) + QLatin1Char(' ') +
                              what.section(QLatin1Char(' '), 0, 0),
                          suffix)};
    std::optional<QString> path;
    try {
        path = co_await chooseOutputPath(*dialog_, request);
    } catch (...) {
        path.reset();
    }
    if (!self || !path) co_return;
    const SectionCanvas& canvas = *currentDrawing();
    const QString heading = drawingHeading();
    const QByteArray bytes = svg ? drawingSvg(canvas, QStringLiteral("The ") + what, heading)
                                 : drawingPng(canvas, heading);
    std::optional<QString> failure;
    if (bytes.isEmpty()) {
        failure = QStringLiteral("the drawing could not be rendered");
    } else {
        // Named, not temporaries in the co_await: GCC 12 destroys those twice.
        std::function<void(const std::string&)> write = [bytes](const std::string& target) {
            writeOutputBytes(target, std::string_view(bytes.constData(), bytes.size()));
        };
        const QString target = *path;
        failure = co_await writeOutputOffThread(target, std::move(write));
    }
    if (!self) co_return;
    if (failure) {
        state_.showMessage(UserMessage::Kind::Error, QStringLiteral("Could not save the ") + what +
                                                         QStringLiteral(" to ") + *path +
                                                         QStringLiteral(": ") + *failure);
    } else {
        state_.showMessage(UserMessage::Kind::Success,
                           QStringLiteral("Saved the ") + what + QStringLiteral(" to ") + *path);
    }
}

QMenu* SectionView::stationMenu(SectionCanvas& canvas, QPoint at) {
    const bool plan = &canvas == plan_;
    std::optional<int> nearest;
    double best = 10.0 * 10.0;  // pixels, squared
    for (const ProjectedStation& s : projection_.stations) {
        if (!s.surveyed) continue;
        const QPointF p =
            plan ? canvas.toScreen(s.east, s.north) : canvas.toScreen(s.along, s.depth);
        const QPointF d = p - QPointF(at);
        const double squared = d.x() * d.x() + d.y() * d.y();
        if (squared <= best) {
            best = squared;
            nearest = s.number;
        }
    }
    if (!nearest) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("stationMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addSection(QStringLiteral("Station %1.%2")
                         .arg(QString::fromStdString(shownSection().name))
                         .arg(*nearest));
    QAction* join = menu->addAction(QStringLiteral("Join to a station of another section\u2026"));
    join->setObjectName(QStringLiteral("joinStation"));
    connect(join, &QAction::triggered, this,
            [this, number = *nearest] { emit joinStationRequested(number); });
    menu->popup(canvas.mapToGlobal(at));
    return menu;
}

// ---- Corrections ----

void SectionView::buildTable() {
    table_ = new SectionShotTable(this);
    table_->setEditor([this](int row, ShotField field, QString text) -> std::optional<QString> {
        const CorrectedShot* shot = table_->shotAt(row);
        if (!shot) return QStringLiteral("the table has no such shot");
        Correction correction;
        correction.kind = Correction::Kind::SetValue;
        correction.shot = shot->key;
        correction.field = field;
        correction.value = text.toStdString();
        auto refused = state_.correct(section_, std::move(correction));
        if (!refused) editLine_->hide();
        return refused;
    });
    connect(table_, &SectionShotTable::refused, this, &SectionView::showRefusal);

    tableView_ = new QTableView(this);
    tableView_->setObjectName(QStringLiteral("shotTable"));
    tableView_->setModel(table_);
    cellDelegate_ = new ShotCellDelegate(tableView_);
    tableView_->setItemDelegate(cellDelegate_);
    connect(cellDelegate_, &ShotCellDelegate::refusalShown, this, [this](const QString& reason) {
        if (reason.isEmpty()) {
            editLine_->hide();
        } else {
            showEditLine(reason, true);
        }
    });
    tableView_->verticalHeader()->hide();
    tableView_->verticalHeader()->setDefaultSectionSize(24);
    // Columns fit their contents when a section opens, from its first rows;
    // fitted again at every edit, a 5,000-shot table would measure every row.
    tableView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    tableView_->horizontalHeader()->setResizeContentsPrecision(200);
    tableView_->horizontalHeader()->setStretchLastSection(true);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setAlternatingRowColors(true);
    tableView_->setWordWrap(false);
    tableView_->setFont(theme::font(9));
    // A click gives the table the keys (Delete, Insert, F2); the page's zoom
    // and back shortcuts still win over a type-ahead search.
    tableView_->setFocusPolicy(Qt::ClickFocus);
    tableView_->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::SelectedClicked);
    tableView_->setMinimumHeight(120);
    tableView_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableView_, &QTableView::customContextMenuRequested, this, &SectionView::showTableMenu);
    // A cell that cannot be edited says why, rather than doing nothing.
    connect(tableView_, &QTableView::doubleClicked, this, [this] {
        if (!state_.corrections.available()) {
            showEditLine(QString::fromStdString(state_.corrections.unavailableReason()), false);
        }
    });

    const auto key = [this](QKeySequence keys, const QString& name, auto action) {
        auto* s = new QShortcut(keys, tableView_);
        s->setObjectName(name);
        s->setContext(Qt::WidgetShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    key(QKeySequence::Delete, QStringLiteral("shortcut.deleteShot"),
        [this] { deleteOrRestoreShot(currentRow()); });
    key(QKeySequence(Qt::Key_Insert), QStringLiteral("shortcut.insertShot"),
        [this] { insertShotAfter(currentRow()); });
    key(QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral("shortcut.reverseShot"),
        [this] { reverseShot(currentRow()); });
}

QWidget* SectionView::buildEditButton(QWidget* toolbar) {
    auto* button = new QToolButton(toolbar);
    button->setObjectName(QStringLiteral("editMenuButton"));
    button->setText(QStringLiteral("Edit \u25BE"));
    button->setToolTip(QStringLiteral("Undo, redo, rename or revert the section"));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: #1976D2; font-weight: 500; padding: 8px 10px; }"
                       "QToolButton::menu-indicator { image: none; width: 0; }"));
    editMenu_ = new QMenu(button);
    editMenu_->setObjectName(QStringLiteral("editMenu"));
    QAction* rename = editMenu_->addAction(QStringLiteral("Rename the section\u2026"));
    rename->setObjectName(QStringLiteral("renameSection"));
    connect(rename, &QAction::triggered, this, &SectionView::askRename);
    QAction* revert = editMenu_->addAction(QStringLiteral("Revert the whole section"));
    revert->setObjectName(QStringLiteral("revertSection"));
    connect(revert, &QAction::triggered, this, &SectionView::revertSection);
    button->setMenu(editMenu_);
    return button;
}

void SectionView::addUndoActions(QAction* undo, QAction* redo) {
    QAction* first = editMenu_->actions().value(0);
    editMenu_->insertAction(first, undo);
    editMenu_->insertAction(first, redo);
    editMenu_->insertSeparator(first);
}

int SectionView::currentRow() const {
    return tableView_->currentIndex().isValid() ? tableView_->currentIndex().row() : -1;
}

void SectionView::followCorrections() {
    if (state_.corrections.generation() == shownCorrections_ || section_.shots.empty()) return;
    // A shot inserted or its insert undone resets the table's rows: the caver
    // stays where they were in a long table.
    const int scrolled = tableView_->verticalScrollBar()->value();
    applyParts(state_.corrections.correctedShared(section_));
    tableView_->verticalScrollBar()->setValue(scrolled);
    editInserted();
}

void SectionView::applyParts(SectionShotTable::SharedParts parts) {
    if (!parts || parts->empty()) {
        parts = std::make_shared<const std::vector<CorrectedSection>>(uncorrected(section_));
    }
    shownCorrections_ = state_.corrections.generation();
    table_->setEditable(state_.corrections.available());
    // The table keeps the corrected section; the page reads it from there.
    table_->setParts(std::move(parts));
    projection_ = projectSection(shownSection());
    std::vector<std::vector<TableHint>> hints = tableHints();
    QStringList reasons;
    for (std::size_t row = 0; row < hints.size(); ++row) {
        for (const TableHint& hint : hints[row]) {
            const auto from = table_->stationOf(static_cast<int>(row));
            const QString line =
                QStringLiteral("Shot from station %1: ").arg(from.value_or(0)) + hint.reason;
            if (!reasons.contains(line)) reasons << line;
        }
    }
    hintCount_->setVisible(!reasons.isEmpty());
    hintCount_->setText(reasons.size() == 1
                            ? QStringLiteral("1 reading to look at")
                            : QStringLiteral("%1 readings to look at").arg(reasons.size()));
    hintCount_->setToolTip(reasons.join(QLatin1Char('\n')));
    table_->setHints(std::move(hints));
    fillSummary();
    plan_->projectionChanged();
    profile_->projectionChanged();
}

namespace {

// The cells a hint is about: both readings that disagree, the leg, or (for
// the section's own) the first station.
std::vector<std::optional<ShotField>> hintedFields(SurveyHint::Kind kind) {
    switch (kind) {
        case SurveyHint::Kind::HeadingsDisagree:
            return {ShotField::HeadingIn, ShotField::HeadingOut};
        case SurveyHint::Kind::PitchesDisagree:
            return {ShotField::PitchIn, ShotField::PitchOut};
        case SurveyHint::Kind::DepthsDisagree:
            return {ShotField::DepthOut};
        case SurveyHint::Kind::LongLeg:
            return {ShotField::Length};
        case SurveyHint::Kind::DepthChangeVsPitches:
            return {std::nullopt};
    }
    return {std::nullopt};
}

}  // namespace

std::vector<std::vector<TableHint>> SectionView::tableHints() const {
    std::vector<std::vector<TableHint>> hints;
    // Table rows of each part's live shots, in order.
    std::vector<std::vector<std::size_t>> rowsOfPart(parts().size());
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (table_->shotAt(row)->deleted) continue;
        rowsOfPart[static_cast<std::size_t>(table_->partOf(row))].push_back(
            static_cast<std::size_t>(row));
    }
    for (std::size_t p = 0; p < parts().size(); ++p) {
        const auto& rows = rowsOfPart[p];
        for (const SurveyHint& hint : surveyHints(parts()[p].section)) {
            const std::size_t shot = hint.shot.value_or(0);
            if (shot >= rows.size()) continue;
            hints.resize(static_cast<std::size_t>(table_->rowCount()));
            for (const auto& field : hintedFields(hint.kind)) {
                hints[rows[shot]].push_back({field, QString::fromStdString(hint.reason)});
            }
        }
    }
    return hints;
}

void SectionView::showEditLine(const QString& text, bool error) {
    editLine_->setStyleSheet(
        error ? QStringLiteral("background: #FDECEA; color: #B71C1C; padding: 6px 16px;")
              : QStringLiteral("background: #FFF8E1; color: #5D4037; padding: 6px 16px;"));
    editLine_->setText(text);
    editLine_->show();
}

void SectionView::showRefusal(const QModelIndex& cell, const QString& reason) {
    const QString column =
        table_->headerData(cell.column(), Qt::Horizontal, Qt::DisplayRole).toString();
    const QString text = QStringLiteral("Not changed: ") + reason;
    showEditLine(column + QStringLiteral(": ") + text, true);
    const QRect rect = tableView_->visualRect(cell);
    QToolTip::showText(tableView_->viewport()->mapToGlobal(rect.bottomLeft()), text,
                       tableView_->viewport(), rect);
}

bool SectionView::applyCorrection(Correction correction) {
    if (const auto reason = state_.correct(section_, std::move(correction))) {
        showEditLine(QStringLiteral("Not changed: ") + *reason, true);
        return false;
    }
    editLine_->hide();
    return true;
}

namespace {

Correction onShot(Correction::Kind kind, const CorrectedShot& shot) {
    Correction correction;
    correction.kind = kind;
    correction.shot = shot.key;
    return correction;
}

}  // namespace

void SectionView::deleteOrRestoreShot(int row) {
    const CorrectedShot* shot = table_->shotAt(row);
    if (!shot) return;
    applyCorrection(onShot(
        shot->deleted ? Correction::Kind::RestoreShot : Correction::Kind::DeleteShot, *shot));
}

void SectionView::reverseShot(int row) {
    const CorrectedShot* shot = table_->shotAt(row);
    if (shot) applyCorrection(onShot(Correction::Kind::ReverseShot, *shot));
}

void SectionView::insertShotAfter(int row) {
    const CorrectedShot* after = table_->shotAt(row);
    if (!after && row >= 0) return;
    // A new shot starts at the depth where the one before it ends, so the
    // line does not jump before its readings are typed.
    Shot typed;
    if (after) typed.depthIn = typed.depthOut = after->shot.depthOut;
    Correction correction;
    correction.kind = Correction::Kind::InsertShot;
    correction.shot = insertedKeyAfter(parts(), after ? after->key.downloaded : -1);
    correction.value = shotFieldsText(typed);
    // Its length is ready to be typed once the library has the shot.
    editWhenShown_ = correction.shot;
    if (!applyCorrection(std::move(correction))) {
        editWhenShown_.reset();
        return;
    }
    editInserted();
}

void SectionView::editInserted() {
    if (!editWhenShown_) return;
    for (int r = 0; r < table_->rowCount(); ++r) {
        if (table_->shotAt(r)->key != *editWhenShown_) continue;
        editWhenShown_.reset();
        const QModelIndex length = table_->index(r, SectionShotTable::Length);
        tableView_->setCurrentIndex(length);
        tableView_->edit(length);
        break;
    }
}

void SectionView::revertCell(int row, int column) {
    const CorrectedShot* shot = table_->shotAt(row);
    const auto field = SectionShotTable::fieldOf(column);
    if (!shot || !field) return;
    Correction correction = onShot(Correction::Kind::RevertValue, *shot);
    correction.field = *field;
    applyCorrection(std::move(correction));
}

void SectionView::revertShot(int row) {
    const CorrectedShot* shot = table_->shotAt(row);
    if (shot) applyCorrection(onShot(Correction::Kind::RevertShot, *shot));
}

void SectionView::revertSection() {
    if (section_.shots.empty()) return;
    Correction correction;
    correction.kind = Correction::Kind::RevertSection;
    correction.shot = parts().front().shots.front().key;
    applyCorrection(std::move(correction));
}

namespace {

// A one-line question in a dialog of the page's own (open(), never exec()).
QInputDialog* askLine(QWidget* parent, const QString& name, const QString& title,
                      const QString& label, const QString& text) {
    auto* dialog = new QInputDialog(parent);
    dialog->setObjectName(name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextValue(text);
    return dialog;
}

}  // namespace

void SectionView::askRename() {
    if (section_.shots.empty()) return;
    const Section& shown = shownSection();
    auto* dialog =
        askLine(this, QStringLiteral("renameDialog"), QStringLiteral("Rename the section"),
                QStringLiteral("New name of section %1:").arg(QString::fromStdString(shown.name)),
                QString::fromStdString(shown.name));
    const ShotKey first = parts().front().shots.front().key;
    connect(dialog, &QInputDialog::textValueSelected, this, [this, first](const QString& name) {
        Correction correction;
        correction.kind = Correction::Kind::RenameSection;
        correction.shot = first;
        correction.value = name.toStdString();
        applyCorrection(std::move(correction));
    });
    dialog->open();
}

void SectionView::askSplit(int row) {
    const CorrectedShot* shot = table_->shotAt(row);
    const auto station = table_->stationOf(row);
    if (!shot || !station) return;
    const QString suggested = QString::fromStdString(shownSection().name) + QStringLiteral("-2");
    auto* dialog =
        askLine(this, QStringLiteral("splitDialog"), QStringLiteral("Split the section"),
                QStringLiteral("The shots from station %1 on become a section of their own, named:")
                    .arg(*station),
                suggested);
    const ShotKey key = shot->key;
    const int at = *station;
    connect(dialog, &QInputDialog::textValueSelected, this, [this, key, at](const QString& name) {
        Correction correction;
        correction.kind = Correction::Kind::SplitSection;
        correction.shot = key;
        correction.station = at;
        correction.value = name.toStdString();
        applyCorrection(std::move(correction));
    });
    dialog->open();
}

void SectionView::askStationNote(int row) {
    const CorrectedShot* shot = table_->shotAt(row);
    const auto station = table_->stationOf(row);
    if (!shot || !station) return;
    const CorrectedSection& part = parts()[static_cast<std::size_t>(table_->partOf(row))];
    const std::size_t at = static_cast<std::size_t>(*station);
    const QString current =
        at < part.stationNotes.size() ? QString::fromStdString(part.stationNotes[at]) : QString();
    auto* dialog = askLine(
        this, QStringLiteral("stationNoteDialog"), QStringLiteral("Station note"),
        QStringLiteral("Note for station %1. A lead to come back to starts with its grade, "
                       "A: (most promising), B: or C:, e.g. \u201cB: low crawl, draughting\u201d; "
                       "anything else is a free note. Empty removes the note.")
            .arg(*station),
        current);
    const ShotKey key = shot->key;
    connect(dialog, &QInputDialog::textValueSelected, this, [this, key](const QString& note) {
        Correction correction;
        correction.kind = Correction::Kind::StationNote;
        correction.shot = key;
        correction.value = note.toStdString();
        applyCorrection(std::move(correction));
    });
    dialog->open();
}

void SectionView::showTableMenu(const QPoint& at) {
    const QModelIndex cell = tableView_->indexAt(at);
    const CorrectedShot* shot = table_->shotAt(cell.row());
    if (!shot) return;
    const int row = cell.row();
    const int column = cell.column();
    tableView_->setCurrentIndex(cell);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("shotMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const QString& text, const QString& name, auto action,
                         bool enabled = true) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, action);
        return a;
    };
    add(shot->deleted ? QStringLiteral("Restore this shot") : QStringLiteral("Delete this shot"),
        QStringLiteral("deleteShot"), [this, row] { deleteOrRestoreShot(row); })
        ->setShortcut(QKeySequence::Delete);
    add(
        QStringLiteral("Reverse this shot (from and to swap)"), QStringLiteral("reverseShot"),
        [this, row] { reverseShot(row); }, !shot->deleted)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    add(QStringLiteral("Insert a shot after this one"), QStringLiteral("insertShot"), [this, row] {
        insertShotAfter(row);
    })->setShortcut(QKeySequence(Qt::Key_Insert));
    menu->addSeparator();
    const auto station = table_->stationOf(row);
    const QString stationText = station ? QString::number(*station) : QString();
    add(
        QStringLiteral("Note for station %1\u2026").arg(stationText), QStringLiteral("stationNote"),
        [this, row] { askStationNote(row); }, station.has_value());
    add(
        QStringLiteral("Split the section at station %1\u2026").arg(stationText),
        QStringLiteral("splitSection"), [this, row] { askSplit(row); },
        station.has_value() && *station > 0);
    menu->addSeparator();
    const auto field = SectionShotTable::fieldOf(column);
    add(
        QStringLiteral("Revert this cell to the reading"), QStringLiteral("revertCell"),
        [this, row, column] { revertCell(row, column); },
        field && (shot->corrected(*field) || (*field == ShotField::Note && !shot->note.empty())));
    add(
        QStringLiteral("Revert this shot"), QStringLiteral("revertShot"),
        [this, row] { revertShot(row); }, shot->changed() || shot->reversed || !shot->note.empty());
    add(
        QStringLiteral("Revert the whole section"), QStringLiteral("revertSectionHere"),
        [this] { revertSection(); }, parts().size() > 1 || parts().front().changed());
    menu->addSeparator();
    add(QStringLiteral("Rename the section\u2026"), QStringLiteral("renameSectionHere"),
        [this] { askRename(); });
    menu->popup(tableView_->viewport()->mapToGlobal(at));
}

}  // namespace quavin
