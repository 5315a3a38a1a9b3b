#include "sectionview.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QSvgGenerator>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "asciitext.h"
#include "filewriter.h"
#include "myhomepagestate.h"
#include "outputfile.h"
#include "outputservice.h"
#include "sectionviewcanvas.h"
#include "sectionviewtable.h"
#include "surveyexport.h"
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

QPushButton* textButton(const QString& text, const QString& name, const QString& tip,
                        QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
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

    table_ = new SectionShotTable(this);
    tableView_ = new QTableView(this);
    tableView_->setObjectName(QStringLiteral("shotTable"));
    tableView_->setModel(table_);
    tableView_->verticalHeader()->hide();
    tableView_->verticalHeader()->setDefaultSectionSize(24);
    tableView_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tableView_->horizontalHeader()->setStretchLastSection(true);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setAlternatingRowColors(true);
    tableView_->setWordWrap(false);
    tableView_->setFont(theme::font(9));
    // Keys belong to the page's zoom and back shortcuts, not to a type-ahead search.
    tableView_->setFocusPolicy(Qt::NoFocus);
    tableView_->setMinimumHeight(120);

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
    for (QPushButton* b : {planButton_, profileButton_}) {
        b->setCheckable(true);
        b->setProperty("role", "segment");
    }
    planButton_->setChecked(true);
    connect(planButton_, &QPushButton::clicked, this, &SectionView::showPlan);
    connect(profileButton_, &QPushButton::clicked, this, &SectionView::showProfile);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    segments->addWidget(planButton_);
    segments->addWidget(profileButton_);
    row->addLayout(segments);
    row->addSpacing(theme::grid);

    auto* zoomOut = textButton(QStringLiteral("\u2212"), QStringLiteral("zoomOut"),
                               QStringLiteral("Zoom out (\u2212)"), toolbar);
    auto* zoomIn = textButton(QStringLiteral("+"), QStringLiteral("zoomIn"),
                              QStringLiteral("Zoom in (+)"), toolbar);
    auto* fit = textButton(QStringLiteral("Fit"), QStringLiteral("zoomFit"),
                           QStringLiteral("Show the whole section (F)"), toolbar);
    for (QPushButton* b : {zoomOut, zoomIn}) {
        b->setFont(theme::font(14, QFont::Medium));
        b->setFixedWidth(36);
    }
    connect(zoomOut, &QPushButton::clicked, this, [this] { currentDrawing()->zoomOut(); });
    connect(zoomIn, &QPushButton::clicked, this, [this] { currentDrawing()->zoomIn(); });
    connect(fit, &QPushButton::clicked, this, [this] { currentDrawing()->fit(); });
    row->addWidget(zoomOut);
    row->addWidget(zoomIn);
    row->addWidget(fit);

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
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(2 * theme::grid, theme::grid, 2 * theme::grid, theme::grid);
    row->setSpacing(6);
    shots_ = summaryLabel(QStringLiteral("summaryShots"), strip);
    length_ = summaryLabel(QStringLiteral("summaryLength"), strip);
    horizontal_ = summaryLabel(QStringLiteral("summaryHorizontal"), strip);
    depth_ = summaryLabel(QStringLiteral("summaryDepth"), strip);
    direction_ = summaryLabel(QStringLiteral("summaryDirection"), strip);
    date_ = summaryLabel(QStringLiteral("summaryDate"), strip);
    for (QLabel* l : {shots_, length_, horizontal_, depth_, direction_, date_}) row->addWidget(l);
    row->addStretch(1);
    return strip;
}

void SectionView::fillSummary() {
    const SectionSummary s = summarizeSection(section_, projection_);
    title_->setText(QStringLiteral("Section ") + QString::fromStdString(section_.name));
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
    projection_ = projectSection(section_);
    table_->setSection(&section_);
    fillSummary();
    plan_->setProjection(&projection_);
    profile_->setProjection(&projection_);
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
    const QString name = QString::fromStdString(section_.name);
    return currentDrawing() == plan_ ? QStringLiteral("plan of ") + name
                                     : QStringLiteral("profile of ") + name;
}

QString SectionView::drawingHeading() const {
    return QStringLiteral("Section ") + QString::fromStdString(section_.name) +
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
        suggestedFileName(QString::fromStdString(section_.name) + QLatin1Char(' ') +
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
    menu->addSection(
        QStringLiteral("Station %1.%2").arg(QString::fromStdString(section_.name)).arg(*nearest));
    QAction* join = menu->addAction(QStringLiteral("Join to a station of another section\u2026"));
    join->setObjectName(QStringLiteral("joinStation"));
    connect(join, &QAction::triggered, this,
            [this, number = *nearest] { emit joinStationRequested(number); });
    menu->popup(canvas.mapToGlobal(at));
    return menu;
}

}  // namespace quavin
