// The section page's layout: the toolbar, the summary, the drawings and the
// table in their splitter, and what they show. The shot-table editor is in
// sectionviewedit.cpp, the drawing's export in sectionviewexport.cpp.
#include "sectionview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "drawingtoolbar.h"
#include "flowlayout.h"
#include "myhomepagestate.h"
#include "sectionviewcanvas.h"
#include "sectionviewtable.h"
#include "surveyexport.h"
#include "theme.h"

namespace quavin {
namespace {

QString metres(double value) {
    return QString::fromStdString(metresWithUnit(value));
}

// The role property is what kPageStyle's QLabel[role="summaryChip"] rule matches.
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
    // This runs on every state change; showLatestMessage itself skips messages it has already
    // handled.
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
    // Each canvas passes itself along so stationMenu knows which coordinates, plan or profile, to
    // compare the click with.
    for (SectionCanvas* canvas : {plan_, profile_}) {
        canvas->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(canvas, &QWidget::customContextMenuRequested, this,
                [this, canvas](QPoint at) { stationMenu(*canvas, at); });
    }

    // Runs before the splitter is filled, which takes tableView_ just below.
    buildTable();

    split_ = new QSplitter(Qt::Vertical, this);
    split_->setObjectName(QStringLiteral("sectionSplit"));
    split_->addWidget(drawings_);
    split_->addWidget(tableView_);
    // Neither the drawing nor the table can be dragged down to nothing.
    split_->setChildrenCollapsible(false);
    // From the first drag on, resizeEvent stops imposing its own proportions.
    connect(split_, &QSplitter::splitterMoved, this, [this] { userSplit_ = true; });
    column->addWidget(split_, 1);

    const auto shortcut = [this](QKeySequence keys, auto action) {
        auto* s = new QShortcut(keys, this);
        // The keys act only while focus is inside this page, so they do not fire elsewhere in the
        // window.
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::Key_Escape), [this] { emit closed(); });
    shortcut(QKeySequence(Qt::Key_Plus), [this] { currentDrawing()->zoomIn(); });
    // Equal also zooms in, so the key that gives + with Shift works without it.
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

// Before showSection has given the table any parts, this returns a single default part, so
// shownSection's front() is always valid.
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
    // For example, a 600-pixel splitter gives the table 204 pixels (34%), or its minimum height if
    // that is larger, and the drawing the other 396.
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
    // The zoom buttons look up currentDrawing() at each click, so they act on whichever of plan or
    // profile is shown.
    addZoomButtons(
        *row, toolbar,
        {QStringLiteral("zoomOut"), QStringLiteral("zoomIn"), QStringLiteral("zoomFit"),
         QStringLiteral("Show the whole section (F)")},
        [this] { currentDrawing()->zoomOut(); }, [this] { currentDrawing()->zoomIn(); },
        [this] { currentDrawing()->fit(); });

    row->addWidget(buildEditButton(toolbar));

    row->addWidget(buildExportButton(toolbar));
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
    // This chip replaces the blue chip colours with its own.
    hintCount_->setStyleSheet(QStringLiteral("background: #FFF3E0; color: #E65100;"));
    hintCount_->hide();
    row->addWidget(hintCount_);
    return strip;
}

void SectionView::fillSummary() {
    // The title and figures describe the shown, corrected section (the first part after a split),
    // while direction and date come from the section as downloaded.
    const Section& shown = shownSection();
    const SectionSummary s = summarizeSection(shown, projection_);
    QString title = QStringLiteral("Section ") + QString::fromStdString(shown.name);
    // A renamed section reads, for example, "Section B (downloaded as A)".
    if (shown.name != section_.name) {
        title += QStringLiteral(" (downloaded as ") + QString::fromStdString(section_.name) +
                 QLatin1Char(')');
    }
    // After a split, the title names every further part: "Section A, split: the rest is C, D".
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
    // The minimum is a bare two-decimal number, with the unit written once, after the maximum.
    depth_->setText(
        QStringLiteral("Depth %1 to %2")
            .arg(QString::fromStdString(fixedDecimal(s.minDepth, 2)), metres(s.maxDepth)));
    direction_->setText(section_.direction == SurveyDirection::SURVEY_OUT
                            ? QStringLiteral("Surveyed out")
                            : QStringLiteral("Surveyed in"));
    const LocalDateTime& d = section_.dateSurvey;
    // Hour and minute are padded to two digits: 9 and 5 show as 09:05.
    date_->setText(QString::fromStdString(d.formatDate()) +
                   QStringLiteral(" %1:%2")
                       .arg(d.hour, 2, 10, QLatin1Char('0'))
                       .arg(d.minute, 2, 10, QLatin1Char('0')));
}

void SectionView::showLatestMessage() {
    // A later action cleared it: it does not stay beside that action's result.
    if (!state_.message) message_->hide();
    if (!state_.message || state_.message->serial == shownMessage_) return;
    // The serial is recorded even while the page is hidden, so a message that arrived out of sight
    // does not pop up later when the page is opened.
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
    // Whatever message was current before the section opened counts as seen and stays off this
    // page.
    if (state_.message) shownMessage_ = state_.message->serial;
    section_ = section;
    // A pending editor for an inserted shot belongs to the previous section.
    editWhenShown_.reset();
    applyParts(state_.corrections.correctedShared(section_));
    // Column widths are fitted to the new rows, which applyParts has just put in the table.
    tableView_->resizeColumnsToContents();
    // setProjection refits each canvas, which is why a newly shown section opens fitted.
    plan_->setProjection(&projection_);
    profile_->setProjection(&projection_);
    editLine_->hide();
    // Plan is shown and takes focus, so the page's keys work straight away.
    showPlan();
}

SectionCanvas* SectionView::currentDrawing() const {
    // The stack holds only plan_ and profile_, so the cast always finds a SectionCanvas.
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

QMenu* SectionView::stationMenu(SectionCanvas& canvas, QPoint at) {
    const bool plan = &canvas == plan_;
    std::optional<int> nearest;
    // A station counts only within 10 pixels (100 squared). Because of <=, a later station at
    // exactly the same distance wins: after one at 6 pixels (36), one at 8 (64) is ignored.
    double best = 10.0 * 10.0;  // pixels, squared
    for (const ProjectedStation& s : projection_.stations) {
        // Stations that were not surveyed have no number worth offering.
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
    // popup() does not block, so the menu deletes itself once it closes.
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

void SectionView::applyParts(SectionShotTable::SharedParts parts) {
    // A missing or empty result is replaced by the section as downloaded, so the table always
    // holds at least one part.
    if (!parts || parts->empty()) {
        parts = std::make_shared<const std::vector<CorrectedSection>>(uncorrected(section_));
    }
    // This records which generation of corrections is now on show.
    shownCorrections_ = state_.corrections.generation();
    // Cells can be edited only while corrections are available.
    table_->setEditable(state_.corrections.available());
    // The table keeps the corrected section; the page reads it from there.
    table_->setParts(std::move(parts));
    // shownSection() reads the table's parts, so the projection can be rebuilt only after
    // setParts.
    projection_ = projectSection(shownSection());
    std::vector<std::vector<TableHint>> hints = tableHints();
    QStringList reasons;
    for (std::size_t row = 0; row < hints.size(); ++row) {
        for (const TableHint& hint : hints[row]) {
            // A row with no station is reported as station 0.
            const auto from = table_->stationOf(static_cast<int>(row));
            const QString line =
                QStringLiteral("Shot from station %1: ").arg(from.value_or(0)) + hint.reason;
            // Identical lines are counted once, so the chip counts distinct readings, not hints:
            // two identical hints on one shot make 1.
            if (!reasons.contains(line)) reasons << line;
        }
    }
    hintCount_->setVisible(!reasons.isEmpty());
    hintCount_->setText(reasons.size() == 1
                            ? QStringLiteral("1 reading to look at")
                            : QStringLiteral("%1 readings to look at").arg(reasons.size()));
    hintCount_->setToolTip(reasons.join(QLatin1Char('\n')));
    // The hints are handed to the table only after the reasons have been read from them, because
    // they are moved.
    table_->setHints(std::move(hints));
    fillSummary();
    // Each canvas refits when it was fitted, and otherwise just repaints at its current zoom.
    plan_->projectionChanged();
    profile_->projectionChanged();
}

}  // namespace quavin
