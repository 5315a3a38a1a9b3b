/*
 * Builds the page that shows one opened cave: a toolbar, a strip of summary chips, hidden lines
 * for export results, edits and notices, and a splitter with the plan, profile and 3-D drawings on
 * the left and a scrolling side panel on the right. Everything is driven from CaveDocument: its
 * changed signal calls refresh, which redraws from the document's result only when that result
 * pointer differs from shown_. Exports run as coroutines that choose a path, then hand a worker
 * shared copies of the cave and of shown_, so the page may change while the file is written. Joins
 * come from a drag between stations on a canvas or from the suggestion list, pass through a
 * confirming message box when needed, and leave the page only as the joinRequested signal.
 */
#include "caveview.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <functional>
#include <tuple>

#include "autodeclination.h"
#include "backgroundtask.h"
#include "cave3dpanel.h"
#include "cave3dview.h"
#include "cavecanvas.h"
#include "cavecompass.h"
#include "cavedocument.h"
#include "cavegeoexport.h"
#include "cavemap.h"
#include "cavemodel.h"
#include "cavepdf.h"
#include "caveplausibility.h"
#include "caveprint.h"
#include "cavescene.h"
#include "cavesvg.h"
#include "cavetherion.h"
#include "drawingtoolbar.h"
#include "joindepth.h"
#include "myhomepagestate.h"
#include "outputfile.h"
#include "outputservice.h"
#include "survexproject.h"
#include "theme.h"

namespace quavin {
namespace {

// A section title for the side panel: medium weight, muted colour, and top padding that separates
// it from the list above.
QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(theme::font(10, QFont::Medium));
    label->setStyleSheet(QStringLiteral("color: #455A64; padding-top: 6px;"));
    return label;
}

// With no focus policy, a click in the list leaves keyboard focus where it was, such as on the
// drawing that showPlan or showProfile focused, so the page's single-key shortcuts keep working.
QListWidget* sideList(const QString& name, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFont(theme::font(9));
    list->setWordWrap(true);
    list->setFocusPolicy(Qt::NoFocus);
    // Room for a handful of lines each; the side panel scrolls for the rest.
    list->setMinimumHeight(60);
    // The height is capped so that several lists fit in the side panel's column at once.
    list->setMaximumHeight(160);
    return list;
}

// The selectors match properties and object names set elsewhere on this page: role "summaryChip"
// in buildSummary, the caveNotices label in the constructor, the caveShowDepths button in
// buildToolbar, and buttons whose role is "segment".
const char* kPageStyle = R"(
QPushButton[role="segment"] { border: 1px solid #90CAF9; border-radius: 0; padding: 6px 6px; }
QPushButton[role="segment"]:checked { background: #2196F3; color: white; border-color: #2196F3; }
QLabel[role="summaryChip"] { background: #E3F2FD; color: #0D47A1; border-radius: 11px;
  padding: 3px 10px; }
QLabel#caveNotices { background: #FFF8E1; color: #6D4C00; border-left: 4px solid #FFB300;
  padding: 6px 12px; }
QListWidget { background: white; border: 1px solid #ECEFF1; }
QPushButton#caveShowDepths:checked { background: #E3F2FD; border-radius: 4px; }
)";

using ExportFormat = CaveExportEntry::Format;

// The order of the table is the order of the EXPORT menu. buildExportButton makes the SVG and
// Print submenus at the first entry of each format and places separators before the 1:200 PDF, the
// first Print and glTF, so entries of one format must stay together. Scale is 0 where no map is
// drawn. The SVG and Print labels are only scales because they sit inside submenus.
// updateExportMenu relies on the name prefixes: "caveExportMapSvg…" also starts with
// "caveExportMap".
constexpr std::array kCaveExports{
    CaveExportEntry{"Survex project (.svx)", "caveExportSvx", ExportFormat::Survex, 0},
    CaveExportEntry{"Therion project folder (.th and thconfig)", "caveExportTherion",
                    ExportFormat::Therion, 0},
    CaveExportEntry{"Compass project folder (.mak and .dat)", "caveExportCompass",
                    ExportFormat::Compass, 0},
    CaveExportEntry{"Printable map at 1:200 (PDF)", "caveExportMap200", ExportFormat::Map, 200},
    CaveExportEntry{"Printable map at 1:500 (PDF)", "caveExportMap500", ExportFormat::Map, 500},
    CaveExportEntry{"Printable map at 1:1000 (PDF)", "caveExportMap1000", ExportFormat::Map, 1000},
    CaveExportEntry{"Printable map at 1:2000 (PDF)", "caveExportMap2000", ExportFormat::Map, 2000},
    CaveExportEntry{"Printable map at 1:5000 (PDF)", "caveExportMap5000", ExportFormat::Map, 5000},
    CaveExportEntry{"Printable map at 1:10000 (PDF)", "caveExportMap10000", ExportFormat::Map,
                    10000},
    CaveExportEntry{"1:200", "caveExportMapSvg200", ExportFormat::MapSvg, 200},
    CaveExportEntry{"1:500", "caveExportMapSvg500", ExportFormat::MapSvg, 500},
    CaveExportEntry{"1:1000", "caveExportMapSvg1000", ExportFormat::MapSvg, 1000},
    CaveExportEntry{"1:2000", "caveExportMapSvg2000", ExportFormat::MapSvg, 2000},
    CaveExportEntry{"1:5000", "caveExportMapSvg5000", ExportFormat::MapSvg, 5000},
    CaveExportEntry{"1:10000", "caveExportMapSvg10000", ExportFormat::MapSvg, 10000},
    CaveExportEntry{"1:200\u2026", "cavePrintMap200", ExportFormat::Print, 200},
    CaveExportEntry{"1:500\u2026", "cavePrintMap500", ExportFormat::Print, 500},
    CaveExportEntry{"1:1000\u2026", "cavePrintMap1000", ExportFormat::Print, 1000},
    CaveExportEntry{"1:2000\u2026", "cavePrintMap2000", ExportFormat::Print, 2000},
    CaveExportEntry{"1:5000\u2026", "cavePrintMap5000", ExportFormat::Print, 5000},
    CaveExportEntry{"1:10000\u2026", "cavePrintMap10000", ExportFormat::Print, 10000},
    CaveExportEntry{"3-D model for Blender and web viewers (glTF)\u2026", "caveExportGltf",
                    ExportFormat::Gltf, 0},
    CaveExportEntry{"Google Earth (KML)\u2026", "caveExportKml", ExportFormat::Kml, 0},
    CaveExportEntry{"GIS (GeoJSON)\u2026", "caveExportGeoJson", ExportFormat::GeoJson, 0},
};

// Exports drawn from the processing's result, not from the cave alone.
bool needsResult(const CaveExportEntry& entry) {
    // exportCave refuses these formats while shown_ is null, so their writers may dereference the
    // result.
    return entry.format == ExportFormat::Gltf || entry.format == ExportFormat::Kml ||
           entry.format == ExportFormat::GeoJson;
}

// Every map export needs a processed result; exportCave checks this before opening any file
// dialog.
bool isMap(const CaveExportEntry& entry) {
    return entry.format == ExportFormat::Map || entry.format == ExportFormat::MapSvg ||
           entry.format == ExportFormat::Print;
}

// Folder exports write several files, so exportCave asks before writing into a folder that already
// holds files, and uses the folder writer instead of the single-file writer.
bool isFolder(const CaveExportEntry& entry) {
    return entry.format == ExportFormat::Therion || entry.format == ExportFormat::Compass;
}

// " (plan only)": which drawings a map holds, when not both.
QString sheetsWords(cave::MapSheets sheets) {
    // PlanAndProfile breaks out to the empty string, so a map holding both drawings gets no words
    // appended.
    switch (sheets) {
        case cave::MapSheets::Plan:
            return QStringLiteral(" (plan only)");
        case cave::MapSheets::Profile:
            return QStringLiteral(" (profile only)");
        case cave::MapSheets::PlanAndProfile:
            break;
    }
    return QString();
}

// "the Therion project", "the map at 1:500": what the export line names.
QString exportWhat(const CaveExportEntry& entry, cave::MapSheets sheets) {
    // Map and Print fall through to the shared PDF wording below; for example, a Map entry at 500
    // with plan-only sheets gives "the map at 1:500 (plan only)".
    switch (entry.format) {
        case ExportFormat::Survex:
            return QStringLiteral("the Survex project");
        case ExportFormat::Therion:
            return QStringLiteral("the Therion project");
        case ExportFormat::Compass:
            return QStringLiteral("the Compass project");
        case ExportFormat::MapSvg:
            return QStringLiteral("the SVG map at 1:%1").arg(entry.scale) + sheetsWords(sheets);
        case ExportFormat::Gltf:
            return QStringLiteral("the cave in 3-D (glTF)");
        case ExportFormat::Kml:
            return QStringLiteral("the cave for Google Earth (KML)");
        case ExportFormat::GeoJson:
            return QStringLiteral("the cave as GeoJSON");
        case ExportFormat::Map:
        case ExportFormat::Print:
            break;
    }
    return QStringLiteral("the map at 1:%1").arg(entry.scale) + sheetsWords(sheets);
}

// What to do about a map too large: another scale, or one drawing alone.
QString mapAdvice(const std::exception& error) {
    // Only cave::MapTooLarge gets the advice; any other error gives an empty string, so the
    // caller's message ends at the error text.
    if (!dynamic_cast<const cave::MapTooLarge*>(&error)) return QString();
    return QStringLiteral(
        " (choose a scale that fits, or one drawing alone under EXPORT, Map drawings)");
}

SaveRequest exportRequest(const CaveExportEntry& entry, const QString& caveName) {
    // An unnamed cave still gets a stem. For example, a cave named "Pozo" exporting its map at
    // 1:1000 passes the stem "Pozo 1-1000" and ".pdf" to suggestedFileName.
    const QString stem = caveName.isEmpty() ? QStringLiteral("cave") : caveName;
    switch (entry.format) {
        case ExportFormat::Survex:
            return {QStringLiteral("Export the cave as a Survex project"),
                    QStringLiteral("Survex project (*.svx)"), QStringLiteral(".svx"),
                    suggestedFileName(stem, QStringLiteral(".svx"))};
        // Folder formats have no extension, so the suggested name is just the stem with the
        // program's name appended.
        case ExportFormat::Therion:
            return {QStringLiteral("Export the cave as a Therion project: name its new folder"),
                    QStringLiteral("Folder (*)"), QString(),
                    suggestedFileName(stem + QStringLiteral(" Therion"), QString())};
        case ExportFormat::Compass:
            return {QStringLiteral("Export the cave as a Compass project: name its new folder"),
                    QStringLiteral("Folder (*)"), QString(),
                    suggestedFileName(stem + QStringLiteral(" Compass"), QString())};
        case ExportFormat::MapSvg:
            return {QStringLiteral("Export the map of the cave at 1:%1 for a drawing program")
                        .arg(entry.scale),
                    QStringLiteral("SVG (*.svg)"), QStringLiteral(".svg"),
                    suggestedFileName(stem + QStringLiteral(" 1-%1").arg(entry.scale),
                                      QStringLiteral(".svg"))};
        case ExportFormat::Gltf:
            return {QStringLiteral("Export the cave in 3-D as binary glTF"),
                    QStringLiteral("glTF binary (*.glb)"), QStringLiteral(".glb"),
                    suggestedFileName(stem, QStringLiteral(".glb"))};
        case ExportFormat::Kml:
            return {QStringLiteral("Export the cave for Google Earth"),
                    QStringLiteral("KML (*.kml)"), QStringLiteral(".kml"),
                    suggestedFileName(stem, QStringLiteral(".kml"))};
        case ExportFormat::GeoJson:
            return {QStringLiteral("Export the cave as GeoJSON"),
                    QStringLiteral("GeoJSON (*.geojson)"), QStringLiteral(".geojson"),
                    suggestedFileName(stem, QStringLiteral(".geojson"))};
        case ExportFormat::Map:
        case ExportFormat::Print:
            break;
    }
    // Map and, if it ever gets here, Print share the PDF request; exportCave hands Print to
    // printMap before it asks for a path.
    return {
        QStringLiteral("Export the map of the cave at 1:%1").arg(entry.scale),
        QStringLiteral("PDF (*.pdf)"), QStringLiteral(".pdf"),
        suggestedFileName(stem + QStringLiteral(" 1-%1").arg(entry.scale), QStringLiteral(".pdf"))};
}

// What the worker runs: it owns its copies of the cave and the result, so
// the page may change meanwhile.
std::function<void(const std::string&)> caveWriter(const CaveExportEntry& entry,
                                                   std::shared_ptr<const cave::Cave> cave,
                                                   std::shared_ptr<const cave::CaveResult> result,
                                                   cave::MapSheets sheets) {
    // Each lambda captures the shared pointers by value, so the cave and the result stay alive for
    // as long as the worker holds the function, whatever the page does meanwhile.
    switch (entry.format) {
        case ExportFormat::Survex:
            return [cave](const std::string& path) {
                // North worked out once: automatic declination as numbers, so that
                // cavern's own grid convergence is never relied on.
                writeOutputBytes(
                    path,
                    cave::survexProject(*cave, cave::resolveAutomaticDeclinations(*cave)).text);
            };
        case ExportFormat::Therion:
            // Therion receives the cave as it stands; only the Survex and Compass writers are
            // given declinations resolved from the fixed points.
            return [cave](const std::string& folder) {
                writeOutputFolder(folder, cave::caveTherionFiles(*cave));
            };
        case ExportFormat::Compass:
            return [cave](const std::string& folder) {
                // As for Survex, automatic declinations are worked out here into numbers before
                // the Compass files are made.
                writeOutputFolder(folder, cave::caveCompassFiles(
                                              *cave, cave::resolveAutomaticDeclinations(*cave)));
            };
        case ExportFormat::MapSvg:
            // The table's int scale is converted once to cave::MapScale and captured, so the
            // worker does not read the table entry.
            return [cave, result, sheets,
                    scale = static_cast<cave::MapScale>(entry.scale)](const std::string& path) {
                writeOutputBytes(path, cave::caveMapSvg(*cave, *result, scale, nullptr, sheets));
            };
        case ExportFormat::Gltf:
            // The result pointer is dereferenced without a check; exportCave guarantees it is set
            // for glTF, KML and GeoJSON.
            return [cave, result](const std::string& path) {
                writeOutputBytes(path, cave::caveGltf(*cave, *result));
            };
        case ExportFormat::Kml:
            return [cave, result](const std::string& path) {
                writeOutputBytes(path, cave::caveKml(*cave, *result));
            };
        case ExportFormat::GeoJson:
            return [cave, result](const std::string& path) {
                writeOutputBytes(path, cave::caveGeoJson(*cave, *result));
            };
        case ExportFormat::Map:
        case ExportFormat::Print:
            break;
    }
    // Map (and Print) end here with a PDF writer built from the same scale conversion as the SVG
    // map.
    const auto scale = static_cast<cave::MapScale>(entry.scale);
    return [cave, result, scale, sheets](const std::string& path) {
        writeOutputBytes(path, cave::caveMapPdf(*cave, *result, scale, nullptr, {}, sheets));
    };
}

}  // namespace

// Exposes the export table as a read-only span; buildExportButton walks it to build the menu.
std::span<const CaveExportEntry> caveExportEntries() {
    return kCaveExports;
}

// Index 2 lies right after the toolbar and the summary strip that the constructor adds first, so a
// message bar appears above the export line; the cast holds because the constructor installs a
// QVBoxLayout.
void CaveView::addMessageBar(QWidget* bar) {
    static_cast<QVBoxLayout*>(QWidget::layout())->insertWidget(2, bar);
}

// The button is reparented into the toolbar widget and inserted just before PROCESS AGAIN, so it
// joins that row rather than the page's column.
void CaveView::addToolbarButton(QWidget* button) {
    auto* row = static_cast<QHBoxLayout*>(process_->parentWidget()->layout());
    button->setParent(process_->parentWidget());
    row->insertWidget(row->indexOf(process_), button);
}

// dialog_ starts out pointing at the page's own dialog object; exportCave only ever goes through
// dialog_ to choose paths and confirm replacements.
CaveView::CaveView(CaveDocument& document, QWidget* parent)
    : QWidget(parent), document_(document), dialog_(&ownDialog_) {
    ownDialog_.setWindow(this);
    setObjectName(QStringLiteral("caveView"));
    setProperty("role", "page");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(kPageStyle));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The column's order matters: toolbar, then summary, then the three hidden lines;
    // addMessageBar inserts at index 2 on the strength of this order.
    column->addWidget(buildToolbar());
    column->addWidget(buildSummary());
    // The export, edit and notice lines stay hidden until given text, and their text is selectable
    // so paths and messages can be copied.
    exportLine_ = new QLabel(this);
    exportLine_->setObjectName(QStringLiteral("caveExportLine"));
    exportLine_->setWordWrap(true);
    exportLine_->setFont(theme::font(9));
    exportLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    exportLine_->hide();
    column->addWidget(exportLine_);
    editLine_ = new QLabel(this);
    editLine_->setObjectName(QStringLiteral("caveEditLine"));
    editLine_->setWordWrap(true);
    editLine_->setFont(theme::font(9));
    editLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    editLine_->hide();
    column->addWidget(editLine_);
    notices_ = new QLabel(this);
    notices_->setObjectName(QStringLiteral("caveNotices"));
    notices_->setWordWrap(true);
    notices_->setFont(theme::font(9));
    notices_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    notices_->hide();
    column->addWidget(notices_);

    // Plan, profile and the 3-D panel are the stack's pages; currentDrawing casts the current page
    // to CaveCanvas, which gives null for the 3-D panel.
    drawings_ = new QStackedWidget(this);
    plan_ = new CaveCanvas(CaveDrawingKind::Plan, drawings_);
    profile_ = new CaveCanvas(CaveDrawingKind::Profile, drawings_);
    drawings_->addWidget(plan_);
    drawings_->addWidget(profile_);
    // The panel is told whether OpenGL is available; its view() can then be null, which show3d
    // checks before focusing it.
    view3d_ = new Cave3dPanel(Cave3dView::openGlAvailable(), drawings_);
    drawings_->addWidget(view3d_);
    // Clicks in all three drawings lead to chooseStation, while only the two flat canvases can
    // drop one station onto another to ask for a join.
    connect(view3d_, &Cave3dPanel::stationClicked, this, &CaveView::chooseStation);
    for (CaveCanvas* canvas : {plan_, profile_}) {
        connect(canvas, &CaveCanvas::stationClicked, this, &CaveView::chooseStation);
        connect(canvas, &CaveCanvas::joinDropped, this, &CaveView::askToJoin);
    }

    // The drawing gets three parts of the width for every one of the side panel's, and neither
    // side can be collapsed to nothing.
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("caveSplit"));
    split->addWidget(drawings_);
    split->addWidget(buildSidePanel());
    split->setChildrenCollapsible(false);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    column->addWidget(split, 1);

    // Each shortcut fires only while focus is inside this page, so single keys such as P or 3 do
    // not act when another page is shown.
    const auto shortcut = [this](QKeySequence keys, auto action) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, action);
    };
    shortcut(QKeySequence(Qt::Key_Escape), [this] { emit closed(); });
    // Plus and Equal both zoom in, so the key works without Shift on keyboards where + shares the
    // = key.
    shortcut(QKeySequence(Qt::Key_Plus), [this] { zoomDrawing(1); });
    shortcut(QKeySequence(Qt::Key_Equal), [this] { zoomDrawing(1); });
    shortcut(QKeySequence(Qt::Key_Minus), [this] { zoomDrawing(-1); });
    // F and 0 both fit the whole cave; in zoomDrawing 0 means fit.
    shortcut(QKeySequence(Qt::Key_F), [this] { zoomDrawing(0); });
    shortcut(QKeySequence(Qt::Key_0), [this] { zoomDrawing(0); });
    shortcut(QKeySequence(Qt::Key_3), [this] { show3d(); });
    // P alternates between plan and profile; from the 3-D view it goes to the plan, since only the
    // plan counts as the current drawing for switching to profile.
    shortcut(QKeySequence(Qt::Key_P), [this] {
        if (drawings_->currentWidget() == plan_) {
            showProfile();
        } else {
            showPlan();
        }
    });

    // The connection is made before the first refresh, so no change after construction is missed;
    // refresh then fills every widget once from the document.
    connect(&document_, &CaveDocument::changed, this, &CaveView::refresh);
    refresh();
}

CaveView::~CaveView() = default;

QWidget* CaveView::buildToolbar() {
    auto* toolbar = theme::makeToolbar(this);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(theme::grid, theme::grid, 2 * theme::grid, theme::grid);
    row->setSpacing(theme::grid);
    // The Back button emits closed, the same signal as the Escape shortcut.
    auto* back = textButton(QStringLiteral("\u2190 Back"), QStringLiteral("caveBack"),
                            QStringLiteral("Back to the caves (Esc)"), toolbar);
    connect(back, &QPushButton::clicked, this, &CaveView::closed);
    row->addWidget(back);
    title_ = new QLabel(toolbar);
    title_->setObjectName(QStringLiteral("caveTitle"));
    title_->setFont(theme::font(14, QFont::Medium));
    row->addWidget(title_);
    // The search field takes the room the title leaves, up to its own width;
    // where the window is narrow it gives way first.
    row->addStretch(1);
    row->addWidget(buildFindField(toolbar), 4);

    planButton_ = textButton(QStringLiteral("Plan"), QStringLiteral("caveShowPlan"),
                             QStringLiteral("Plan, north up (P switches)"), toolbar);
    profileButton_ = textButton(QStringLiteral("Profile"), QStringLiteral("caveShowProfile"),
                                QStringLiteral("Extended profile"), toolbar);
    view3dButton_ = textButton(QStringLiteral("3-D"), QStringLiteral("caveShow3d"),
                               QStringLiteral("The cave in 3-D (3)"), toolbar);
    addViewSegments(*row, {planButton_, profileButton_, view3dButton_});
    connect(planButton_, &QPushButton::clicked, this, &CaveView::showPlan);
    connect(profileButton_, &QPushButton::clicked, this, &CaveView::showProfile);
    connect(view3dButton_, &QPushButton::clicked, this, &CaveView::show3d);
    addZoomButtons(
        *row, toolbar,
        {QStringLiteral("caveZoomOut"), QStringLiteral("caveZoomIn"), QStringLiteral("caveFit"),
         QStringLiteral("Show the whole cave (F)")},
        [this] { zoomDrawing(-1); }, [this] { zoomDrawing(1); }, [this] { zoomDrawing(0); });
    // The depth labels are switched on both flat canvases together; the 3-D view gets its depths
    // from the layout instead.
    auto* depths =
        textButton(QStringLiteral("Depths"), QStringLiteral("caveShowDepths"),
                   QStringLiteral("Write each station's depth beside its name"), toolbar);
    depths->setCheckable(true);
    connect(depths, &QPushButton::toggled, this, [this](bool on) {
        plan_->setShowDepths(on);
        profile_->setShowDepths(on);
    });
    row->addWidget(depths);
    // The button only emits processRequested; refresh enables it while the document is open and
    // not busy.
    process_ = textButton(QStringLiteral("PROCESS AGAIN"), QStringLiteral("caveProcess"),
                          QStringLiteral("Run cavern on the cave as it is now"), toolbar);
    connect(process_, &QPushButton::clicked, this, &CaveView::processRequested);
    row->addWidget(process_);
    // Long processing can be stopped; the cave is then drawn from its own shots.
    stop_ = textButton(QStringLiteral("STOP"), QStringLiteral("caveStop"),
                       QStringLiteral("Stop processing: the cave is drawn from its sections' own "
                                      "shots, its loops not closed"),
                       toolbar);
    // STOP stays hidden until refresh sees the document processing.
    stop_->setVisible(false);
    connect(stop_, &QPushButton::clicked, this, [this] { document_.stop(); });
    row->addWidget(stop_);
    // While processing, the timer re-reads the document's status text every 500 ms, so progress
    // shows between changed signals; refresh starts and stops it.
    progress_ = new QTimer(this);
    progress_->setInterval(500);
    connect(progress_, &QTimer::timeout, this,
            [this] { status_->setText(document_.statusText()); });
    row->addWidget(buildExportButton(toolbar));
    return toolbar;
}

QWidget* CaveView::buildExportButton(QWidget* toolbar) {
    export_ = textButton(QStringLiteral("EXPORT"), QStringLiteral("caveExport"),
                         QStringLiteral("Write the whole cave for Survex, Therion or Compass, "
                                        "print its map, or send it to Blender, Google Earth or "
                                        "GIS"),
                         toolbar);
    // The menu's actions and submenus are its children, which is what lets updateExportMenu find
    // them all with findChildren.
    exportMenu_ = new QMenu(export_);
    exportMenu_->setObjectName(QStringLiteral("caveExportFormats"));
    // The SVG maps and printing each take a submenu of the scales.
    QMenu* svg = nullptr;
    QMenu* print = nullptr;
    for (const CaveExportEntry& entry : caveExportEntries()) {
        // A separator sets the printable maps apart from the project exports above them.
        if (entry.format == ExportFormat::Map && entry.scale == 200) exportMenu_->addSeparator();
        if (entry.format == ExportFormat::MapSvg && !svg)
            svg = exportMenu_->addMenu(QStringLiteral("Map for a drawing program (SVG)"));
        if (entry.format == ExportFormat::Print && !print) {
            exportMenu_->addSeparator();
            print = exportMenu_->addMenu(QStringLiteral("Print\u2026"));
        }
        if (entry.format == ExportFormat::Gltf) exportMenu_->addSeparator();
        // SVG and Print entries go into their submenus, all others into the top menu.
        QMenu* menu = entry.format == ExportFormat::MapSvg  ? svg
                      : entry.format == ExportFormat::Print ? print
                                                            : exportMenu_;
        QAction* action = menu->addAction(QString::fromUtf8(entry.label));
        action->setObjectName(QString::fromLatin1(entry.name));
        // Printing opens the print dialog straight away, with no file chosen and no coroutine.
        if (entry.format == ExportFormat::Print) {
            connect(action, &QAction::triggered, this, [this, entry] { printMap(entry.scale); });
            continue;
        }
        // Each other entry starts the exportCave coroutine through MyHomePageState::launch; the
        // entry is copied into the lambda.
        connect(action, &QAction::triggered, this,
                [this, entry] { MyHomePageState::launch(exportCave(entry)); });
    }
    // Which drawings the maps above hold: a big cave's profile may need
    // another scale than its plan, or none at all.
    exportMenu_->addSeparator();
    QMenu* drawings = exportMenu_->addMenu(QStringLiteral("Map drawings"));
    drawings->setObjectName(QStringLiteral("caveMapDrawings"));
    auto* group = new QActionGroup(drawings);
    // The three choices set mapSheets_, which every later map export, PDF, SVG or print, reads
    // when it starts.
    const std::array<std::tuple<const char*, const char*, cave::MapSheets>, 3> choices{{
        {"Plan and profile", "caveMapSheetsBoth", cave::MapSheets::PlanAndProfile},
        {"Plan only", "caveMapSheetsPlan", cave::MapSheets::Plan},
        {"Profile only", "caveMapSheetsProfile", cave::MapSheets::Profile},
    }};
    for (const auto& [label, name, sheets] : choices) {
        QAction* action = drawings->addAction(QString::fromUtf8(label));
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        // The check marks start from the current mapSheets_, and the action group keeps only one
        // of them checked.
        action->setChecked(sheets == mapSheets_);
        group->addAction(action);
        // The binding is copied into the capture so each action sets its own value.
        connect(action, &QAction::triggered, this,
                [this, sheets = sheets] { mapSheets_ = sheets; });
    }
    export_->setMenu(exportMenu_);
    return export_;
}

// EXPORT is enabled only for an open cave with at least one section, and never while an export is
// running.
void CaveView::updateExportMenu() {
    const bool haveCave = document_.isOpen() && !document_.cave().sections.empty();
    export_->setEnabled(haveCave && !exporting_);
    // The map is the drawing on show: there is none before a processing.
    for (QAction* action : exportMenu_->findChildren<QAction*>()) {
        // Only the formats drawn from a result are switched with shown_; the prefixes cover the
        // PDF maps, the SVG maps and the print scales, while Survex, Therion and Compass stay
        // enabled without a processing.
        if (action->objectName().startsWith(QStringLiteral("caveExportMap")) ||
            action->objectName().startsWith(QStringLiteral("cavePrintMap")) ||
            action->objectName() == QStringLiteral("caveExportGltf") ||
            action->objectName() == QStringLiteral("caveExportKml") ||
            action->objectName() == QStringLiteral("caveExportGeoJson"))
            action->setEnabled(shown_ != nullptr);
    }
}

// Empty text hides the line; an error shows it in red, success in green.
void CaveView::showExportLine(const QString& text, bool error) {
    exportLine_->setText(text);
    exportLine_->setStyleSheet(
        error ? QStringLiteral("background: #FFEBEE; color: #B71C1C; padding: 6px 16px;")
              : QStringLiteral("background: #E8F5E9; color: #1B5E20; padding: 6px 16px;"));
    exportLine_->setVisible(!text.isEmpty());
}

// Checks are made in order before any dialog: print is handed away, then a missing result is
// refused, then KML and GeoJSON are refused for a cave with no place on the earth. Only after that
// is a path chosen and the file written off the thread.
QCoro::Task<> CaveView::exportCave(CaveExportEntry entry) {
    const QString what = exportWhat(entry, mapSheets_);
    // The print dialog is reached directly, since a print needs no file path.
    if (entry.format == ExportFormat::Print) {
        printMap(entry.scale);  // the print dialog, not a file's
        co_return;
    }
    // Maps refused without a result get the printing wording; the formats checked next get the
    // exporting wording.
    if (isMap(entry) && !shown_) {
        showExportLine(QStringLiteral("Nothing to print yet: the cave is not processed."), true);
        co_return;
    }
    if (needsResult(entry) && !shown_) {
        showExportLine(QStringLiteral("Nothing to export yet: the cave is not processed."), true);
        co_return;
    }
    if (entry.format == ExportFormat::Kml || entry.format == ExportFormat::GeoJson) {
        // Refused before a file is chosen: a cave on a local grid has no place on the earth.
        try {
            // The call is used only for whether it throws cave::CaveGeoError; its value is not
            // kept.
            cave::caveCoordinateSystem(document_.cave());
        } catch (const cave::CaveGeoError& e) {
            showExportLine(
                QStringLiteral("Cannot export %1: %2").arg(what, QString::fromStdString(e.what())),
                true);
            co_return;
        }
    }
    // From here on every exit clears exporting_ and refreshes the menu, so EXPORT cannot start a
    // second export while this one runs.
    exporting_ = true;
    updateExportMenu();
    // A named request, not a braced temporary in the co_await: GCC 12 destroys
    // such temporaries twice.
    const SaveRequest request = exportRequest(entry, QString::fromStdString(document_.cave().name));
    std::optional<QString> path;
    try {
        auto choosing = ownedBy(this, chooseOutputPath(*dialog_, request));
        path = co_await choosing;
        // The request only applies to a folder that already exists and holds files; an empty or
        // new folder is written without a question.
        if (path && isFolder(entry) && QDir(*path).exists() && !QDir(*path).isEmpty()) {
            // The files of the project replace those of the same names there.
            const QString folder = *path;
            auto asking = ownedBy(this, dialog_->confirmReplace(folder));
            const bool replace = co_await asking;
            // Declining the replacement is treated as cancelling the export.
            if (!replace) path.reset();
        }
    } catch (const std::exception&) {
        path.reset();
    }
    if (!path) {
        exporting_ = false;
        updateExportMenu();
        co_return;
    }
    // The cave is copied into a shared pointer owned by the writer, so later edits in the document
    // do not reach a file already being written.
    const auto cave = std::make_shared<const cave::Cave>(document_.cave());
    // shown_ may be null here for Survex, Therion and Compass, whose writers do not use the
    // result.
    std::function<void(const std::string&)> write = caveWriter(entry, cave, shown_, mapSheets_);
    const QString target = *path;
    // Folder formats go to the folder writer and all others to the single-file writer; each runs
    // the write function off the thread.
    auto writing = ownedBy(this, isFolder(entry) ? writeFolderOffThread(target, std::move(write))
                                                 : writeOutputOffThread(target, std::move(write)));
    // The awaited value holds an error message on failure and nothing on success.
    const std::optional<QString> failure = co_await writing;
    exporting_ = false;
    updateExportMenu();
    if (failure) {
        showExportLine(QStringLiteral("Could not export %1 to %2: %3").arg(what, target, *failure),
                       true);
    } else {
        showExportLine(QStringLiteral("Exported %1 to %2").arg(what, target), false);
    }
}

// The sheets are built on this thread before the dialog opens, so a map too large for the scale is
// reported at once. For example, at 1:500 with plan only the message reads "Could not print the
// map at 1:500 (plan only): <reason>", followed by the scale advice when the error is MapTooLarge.
void CaveView::printMap(int scale) {
    if (!shown_) {
        showExportLine(QStringLiteral("Nothing to print yet: the cave is not processed."), true);
        return;
    }
    std::vector<cave::MapSheetSvg> sheets;
    try {
        sheets = cave::caveMapSheets(document_.cave(), *shown_, static_cast<cave::MapScale>(scale),
                                     nullptr, mapSheets_);
    } catch (const std::exception& e) {
        // Too large even on tiles: the reason names the scales that fit each drawing.
        showExportLine(
            QStringLiteral("Could not print the map at 1:%1%2: %3%4")
                .arg(scale)
                .arg(sheetsWords(mapSheets_), QString::fromStdString(e.what()), mapAdvice(e)),
            true);
        return;
    }
    // The print dialog reports back later; the guarded pointer skips the report if the page is
    // gone by then.
    QPointer<CaveView> self(this);
    openPrintDialog(this, std::move(sheets), [self](bool ok, const QString& text) {
        if (self) self->showExportLine(text, !ok);
    });
}

QWidget* CaveView::buildSummary() {
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("caveSummary"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(2 * theme::grid, theme::grid, 2 * theme::grid, theme::grid);
    row->setSpacing(6);
    // The five chips are filled by position from summaryTexts in showResult, so their order here
    // must match that list's order.
    for (const char* name :
         {"caveLength", "caveHorizontal", "caveVertical", "caveLoopCount", "caveWorst"}) {
        auto* chip = new QLabel(strip);
        chip->setObjectName(QString::fromLatin1(name));
        chip->setFont(theme::font(9));
        chip->setProperty("role", "summaryChip");
        row->addWidget(chip, 0, Qt::AlignVCenter);
        chips_.push_back(chip);
    }
    // The status takes what the chips leave and wraps there, so a narrow
    // window shows all of it.
    status_ = new QLabel(strip);
    status_->setObjectName(QStringLiteral("caveStatus"));
    status_->setFont(theme::font(9));
    status_->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.6);"));
    status_->setWordWrap(true);
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Ignoring the horizontal size hint keeps a long status from widening the window; it wraps
    // instead.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_->setMinimumWidth(120);
    row->addWidget(status_, 1);
    return strip;
}

QWidget* CaveView::buildSidePanel() {
    // The drawing takes the room; the panel wraps its lines within a column,
    // and scrolls where a small window cannot hold all it has to say.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("caveSideScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With the panel resized to the scroll area and no horizontal scroll bar, labels wrap to the
    // column's width instead of running past it.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(260);
    scroll->setMaximumWidth(400);
    auto* panel = new QWidget(scroll);
    panel->setObjectName(QStringLiteral("caveSide"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(theme::grid, theme::grid, theme::grid, theme::grid);
    column->setSpacing(4);

    column->addWidget(heading(QStringLiteral("Station"), panel));
    // The placeholder returns whenever showResult loads a new result; the minimum height keeps the
    // panel from jumping when the details fill in.
    station_ = new QLabel(QStringLiteral("Click a station to see it here."), panel);
    station_->setObjectName(QStringLiteral("caveStation"));
    station_->setFont(theme::font(9));
    station_->setWordWrap(true);
    station_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    station_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    station_->setMinimumHeight(96);
    column->addWidget(station_);
    column->addWidget(buildStationButtons(panel));

    column->addWidget(
        heading(QStringLiteral("Loops as measured, worst first (the chosen in red)"), panel));
    measuredLoops_ = sideList(QStringLiteral("caveMeasuredLoops"), panel);
    // Only rows that are real measured loops reach the document, so the "No loops" item and a
    // cleared selection are ignored. showChosenLoop sets the current row under a signal blocker so
    // that its update does not come back here.
    connect(measuredLoops_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!shown_ || row < 0 || static_cast<std::size_t>(row) >= shown_->measuredLoops.size())
            return;
        document_.chooseLoop(static_cast<std::size_t>(row));
    });
    column->addWidget(measuredLoops_, 2);
    suspects_ = new QLabel(panel);
    suspects_->setObjectName(QStringLiteral("caveSuspects"));
    suspects_->setFont(theme::font(9));
    suspects_->setWordWrap(true);
    suspects_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(suspects_);

    column->addWidget(heading(QStringLiteral("Traverse adjustments (cavern)"), panel));
    loops_ = sideList(QStringLiteral("caveLoops"), panel);
    loops_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The selected rows are sorted before being handed to both canvases, which are then drawn with
    // those traverses highlighted.
    connect(loops_, &QListWidget::itemSelectionChanged, this, [this] {
        std::vector<std::size_t> chosen;
        for (const QModelIndex& index : loops_->selectionModel()->selectedRows())
            chosen.push_back(static_cast<std::size_t>(index.row()));
        std::sort(chosen.begin(), chosen.end());
        plan_->setHighlightedLoops(chosen);
        profile_->setHighlightedLoops(chosen);
    });
    column->addWidget(loops_, 1);

    column->addWidget(heading(QStringLiteral("Messages from processing"), panel));
    messages_ = sideList(QStringLiteral("caveMessages"), panel);
    // Only messages that name a known station carry a station index, set in showResult; clicking
    // any other message does nothing.
    connect(messages_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const QVariant station = item->data(Qt::UserRole);
        if (station.isValid()) chooseStation(station.toULongLong());
    });
    column->addWidget(messages_, 1);

    column->addWidget(heading(QStringLiteral("Suggested joins"), panel));
    suggestions_ = sideList(QStringLiteral("caveSuggestions"), panel);
    column->addWidget(suggestions_, 1);
    applySuggestion_ = new QPushButton(QStringLiteral("JOIN THE CHOSEN"), panel);
    applySuggestion_->setObjectName(QStringLiteral("caveApplySuggestion"));
    applySuggestion_->setToolTip(QStringLiteral("Make the chosen suggestion a join of the cave"));
    // The chosen row is read when the button is clicked; applySuggestion checks it against the
    // document's suggestions.
    connect(applySuggestion_, &QPushButton::clicked, this,
            [this] { applySuggestion(suggestions_->currentRow()); });
    connect(suggestions_, &QListWidget::currentRowChanged, this,
            [this](int row) { applySuggestion_->setEnabled(row >= 0); });
    // The button starts disabled and is enabled once a row becomes current.
    applySuggestion_->setEnabled(false);
    column->addWidget(applySuggestion_);
    // The edit panel is added below, into the same scrolling column.
    buildEditPanel(panel, column);
    scroll->setWidget(panel);
    return scroll;
}

// Returns null while the 3-D panel is shown.
CaveCanvas* CaveView::currentDrawing() const {
    return qobject_cast<CaveCanvas*>(drawings_->currentWidget());
}

bool CaveView::showing3d() const {
    return drawings_->currentWidget() == view3d_;
}

// The sign of the direction picks the action: above zero zooms in, below zero zooms out, and zero
// fits the whole cave.
void CaveView::zoomDrawing(int direction) {
    if (showing3d()) {
        if (direction > 0) view3d_->zoomIn();
        if (direction < 0) view3d_->zoomOut();
        if (direction == 0) view3d_->fit();
        return;
    }
    // Not showing 3-D means the plan or the profile is current, so the cast result is not null
    // here.
    CaveCanvas* canvas = currentDrawing();
    if (direction > 0) canvas->zoomIn();
    if (direction < 0) canvas->zoomOut();
    if (direction == 0) canvas->fit();
}

// The three view buttons are checked by hand here, so exactly one is checked for whichever page is
// current.
void CaveView::showPlan() {
    drawings_->setCurrentWidget(plan_);
    planButton_->setChecked(true);
    profileButton_->setChecked(false);
    view3dButton_->setChecked(false);
    plan_->setFocus();
}

void CaveView::showProfile() {
    drawings_->setCurrentWidget(profile_);
    planButton_->setChecked(false);
    profileButton_->setChecked(true);
    view3dButton_->setChecked(false);
    profile_->setFocus();
}

// Switching to 3-D builds its scene if the result changed while it was hidden.
void CaveView::show3d() {
    drawings_->setCurrentWidget(view3d_);
    planButton_->setChecked(false);
    profileButton_->setChecked(false);
    view3dButton_->setChecked(true);
    update3d();
    if (view3d_->view()) view3d_->view()->setFocus();
}

void CaveView::update3d() {
    // Built only once the 3-D view is looked at, and again only for a new result.
    if (!showing3d() || !view3dStale_) return;
    view3dStale_ = false;
    // The 3-D view gets its own shared copy of the cave together with shown_, which may be null,
    // and the depths of the current layout.
    view3d_->setCave(std::make_shared<const cave::Cave>(document_.cave()), shown_, layout_.depths);
    if (shown_) {
        view3d_->setLoopLegs(cave::badLoopLegs(*shown_, document_.chosenLoop()),
                             cave::suspectedLegs(*shown_));
    }
    // The station chosen in the flat drawings is carried over to the 3-D view.
    view3d_->setSelectedStation(chosen_);
}

// Cheap updates such as title, status and buttons happen on every change, while the heavier
// rebuilds run only when needed: a result with a new identity, or a cave that differs in value
// from the one last listed for editing.
void CaveView::refresh() {
    title_->setText(QString::fromStdString(document_.cave().name));
    status_->setText(document_.statusText());
    status_->setStyleSheet(document_.status() == CaveDocument::Status::Failed
                               ? QStringLiteral("color: #B71C1C;")
                               : QStringLiteral("color: rgba(0,0,0,0.6);"));
    process_->setEnabled(document_.isOpen() && !document_.busy());
    const bool processing = document_.status() == CaveDocument::Status::Processing;
    stop_->setVisible(processing);
    // The timer is only started if it is not running, so repeated changed signals during
    // processing do not restart its interval.
    if (processing && !progress_->isActive()) progress_->start();
    if (!processing) progress_->stop();
    // Results are compared by pointer: the same shared result means nothing needs to be drawn
    // again.
    if (document_.result() != shown_) showResult();
    if (!listed_ || !(*listed_ == document_.cave())) showEdits();
    showChosenLoop();
    updateExportMenu();
}

// Loads the document's current result into every part of the page. The canvases keep pointers to
// the document's cave, to the result and to layout_, so layout_ is a member that lives as long as
// the page.
void CaveView::showResult() {
    shown_ = document_.result();
    const cave::Cave& cave = document_.cave();
    // With no result yet, a static empty result stands in, so the layout and the lists can be
    // built from a valid reference and simply come out empty.
    static const cave::CaveResult kNone;
    const cave::CaveResult& result = shown_ ? *shown_ : kNone;
    layout_ = layOutCave(cave, result);
    plan_->setCave(&cave, &result, &layout_);
    profile_->setCave(&cave, &result, &layout_);
    // The 3-D scene is only marked stale; update3d rebuilds it now only if the 3-D page is the one
    // on show.
    view3dStale_ = true;
    update3d();

    const QStringList chips = summaryTexts(result.summary);
    for (std::size_t i = 0; i < chips_.size(); ++i) {
        chips_[i]->setText(chips.value(static_cast<int>(i)));
        chips_[i]->setVisible(shown_ != nullptr);
    }
    const QStringList notices = shown_ ? caveNotices(cave, result) : QStringList();
    notices_->setText(notices.join(QLatin1Char('\n')));
    notices_->setVisible(!notices.isEmpty());

    // Station indexes belong to the previous result, so the selection and the buttons that act on
    // it are reset.
    station_->setText(QStringLiteral("Click a station to see it here."));
    chosen_.reset();
    fixStation_->setEnabled(false);
    nameStation_->setEnabled(false);
    loops_->clear();
    for (std::size_t i = 0; i < result.loops.size(); ++i) loops_->addItem(loopLine(result, i));
    // With no traverses the list says why, distinguishing a result whose loops were closed from
    // one whose loops were not.
    if (result.loops.empty())
        loops_->addItem(cave::loopsClosed(result) ? QStringLiteral("No loops")
                                                  : QStringLiteral("Loops are not closed without "
                                                                   "Survex"));
    // cavern's traverses show where it spread the errors, not where they
    // are: none is drawn until the caver chooses one.
    highlightLoops({});

    measuredLoops_->clear();
    for (std::size_t i = 0; i < result.measuredLoops.size(); ++i) {
        // The tooltip lists the loop's ring, and loops marked bad are coloured red to match the
        // drawing.
        auto* item = new QListWidgetItem(measuredLoopLine(result, i), measuredLoops_);
        item->setToolTip(measuredLoopRing(cave, result, i));
        if (result.measuredLoops[i].bad) item->setForeground(QColor(0xB7, 0x1C, 0x1C));
    }
    if (result.measuredLoops.empty()) {
        auto* none = new QListWidgetItem(QStringLiteral("No loops"), measuredLoops_);
        // The placeholder has no flags, so it cannot be selected or become the chosen loop.
        none->setFlags(Qt::NoItemFlags);
    }
    const QStringList suspects = suspectLines(cave, result);
    suspects_->setText(suspects.isEmpty()
                           ? QStringLiteral("No loop misses by more than the instrument explains.")
                           : QStringLiteral("Suspected legs (orange, dashed):\n") +
                                 suspects.join(QLatin1Char('\n')));
    // Suspected legs are a warning; "no loop misses" is good news, not in red.
    suspects_->setStyleSheet(suspects.isEmpty() ? QStringLiteral("color: #2E7D32;")
                                                : QStringLiteral("color: #BF360C;"));
    suspects_->setVisible(shown_ != nullptr);

    messages_->clear();
    // The message returned by notClosedMessage is matched by address and left out of the list.
    const cave::CaveMessage* shownAbove = notClosedMessage(result);
    for (const cave::CaveMessage& message : result.messages) {
        if (&message == shownAbove) continue;
        auto* item = new QListWidgetItem(messageLine(cave, message), messages_);
        if (message.severity == cave::CaveMessage::Severity::Error)
            item->setForeground(QColor(0xB7, 0x1C, 0x1C));
        // The message's station name is looked up among the result's stations, and the index of
        // the first match is stored so that a click on the message can choose it.
        if (message.station) {
            for (std::size_t s = 0; s < result.stations.size(); ++s) {
                if (result.stations[s].name == *message.station) {
                    item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(s));
                    break;
                }
            }
        }
    }
    // A "None" line is added when nothing was listed, including when the only message was the one
    // skipped.
    if (messages_->count() == 0) messages_->addItem(QStringLiteral("None"));

    suggestions_->clear();
    for (const cave::Join& join : document_.suggestions()) {
        suggestions_->addItem(
            QStringLiteral("%1 is %2").arg(stationName(join.a), stationName(join.b)));
    }
    // The join button is hidden when there is nothing to join, and the "None" placeholder cannot
    // be chosen.
    applySuggestion_->setVisible(!document_.suggestions().empty());
    if (document_.suggestions().empty()) {
        auto* none = new QListWidgetItem(QStringLiteral("None"), suggestions_);
        none->setFlags(Qt::NoItemFlags);
    }
}

// A loop counts as chosen only while a result is shown. The canvases are updated only when the
// choice changed, and the 3-D legs only once its scene is built; a stale scene picks the choice up
// in update3d.
void CaveView::showChosenLoop() {
    const std::optional<std::size_t> chosen = shown_ ? document_.chosenLoop() : std::nullopt;
    {
        // Blocking the list's signals keeps this update from reaching currentRowChanged, which
        // would otherwise call chooseLoop again; -1 clears the row.
        const QSignalBlocker quiet(measuredLoops_);
        measuredLoops_->setCurrentRow(chosen ? static_cast<int>(*chosen) : -1);
    }
    if (plan_->chosenLoop() != chosen) {
        plan_->setChosenLoop(chosen);
        profile_->setChosenLoop(chosen);
    }
    if (shown_ && !view3dStale_)
        view3d_->setLoopLegs(cave::badLoopLegs(*shown_, chosen), cave::suspectedLegs(*shown_));
}

// The list's signals are blocked so its selection handler does not run; the canvases are then set
// directly with the same indexes. An index with no list item is skipped in the list but still
// passed to the canvases.
void CaveView::highlightLoops(const std::vector<std::size_t>& loops) {
    const QSignalBlocker quiet(loops_);
    loops_->clearSelection();
    for (const std::size_t l : loops) {
        if (QListWidgetItem* item = loops_->item(static_cast<int>(l))) item->setSelected(true);
    }
    plan_->setHighlightedLoops(loops);
    profile_->setHighlightedLoops(loops);
}

// Indexes outside the shown result are ignored. The fix and name buttons need the station to come
// from at least one section's station reference.
void CaveView::chooseStation(std::size_t station) {
    if (!shown_ || station >= shown_->stations.size()) return;
    station_->setText(stationDetailsText(describeStation(document_.cave(), *shown_, station)));
    chosen_ = station;
    fixStation_->setEnabled(!shown_->stations[station].refs.empty());
    nameStation_->setEnabled(!shown_->stations[station].refs.empty());
    plan_->setSelectedStation(station);
    profile_->setSelectedStation(station);
    view3d_->setSelectedStation(station);
}

// Gives the name to show for a station reference in a join line. If no shown station starts with
// the reference, it falls back to the section's label joined to the station number, for example
// the section's label followed by ".4".
QString CaveView::stationName(const cave::StationRef& ref) const {
    // A joined point bears its first station's name; the others keep their own.
    if (shown_) {
        for (const cave::ResultStation& s : shown_->stations) {
            if (!s.refs.empty() && s.refs.front() == ref) return QString::fromStdString(s.name);
        }
    }
    return sectionLabel(document_.cave(), ref.sectionId) + QStringLiteral(".%1").arg(ref.station);
}

// from is the dragged station and onto the one it was dropped on; both are turned into their first
// section references, and stations with no reference cannot be joined.
void CaveView::askToJoin(std::size_t from, std::size_t onto) {
    if (!shown_ || from >= shown_->stations.size() || onto >= shown_->stations.size()) return;
    const cave::ResultStation& a = shown_->stations[from];
    const cave::ResultStation& b = shown_->stations[onto];
    if (a.refs.empty() || b.refs.empty()) return;
    cave::Join join;
    join.a = a.refs.front();
    join.b = b.refs.front();
    askJoin(join, QString::fromStdString(a.name), QString::fromStdString(b.name),
            cave::joinReach(*shown_, from, onto));
}

// The reach is optional: a drag gives the plan distance between the stations, while
// applySuggestion passes none, which skips that check. Either disagreeing depths or too great a
// distance switches the box to a warning.
void CaveView::askJoin(const cave::Join& join, const QString& nameA, const QString& nameB,
                       std::optional<cave::JoinReach> reach) {
    // A diver ties two lines together only where the gauge read the same
    // depth at both: stations further apart in depth are named with theirs.
    const std::optional<cave::JoinDepths> depths = cave::joinDepths(document_.cave(), join);
    const bool tooFar = reach && reach->tooFar();
    const bool disagree = (depths && depths->disagree()) || tooFar;
    QString text = QStringLiteral("Make %1 and %2 one point of the cave?").arg(nameA, nameB);
    if (tooFar) {
        // Farther apart in plan than the survey can miss by: likely the wrong station.
        text += QStringLiteral(
                    "\n\nThey are %1 m apart in plan, more than the %2 m the survey can miss "
                    "by there.")
                    .arg(reach->planDistance, 0, 'f', 1)
                    .arg(reach->allowed, 0, 'f', 1);
    }
    // The depth paragraph appears when the depths disagree, or when they are present and the
    // stations are too far apart, and its closing advice differs. For example, 12.30 m and 14.05 m
    // give a difference of 1.75 m.
    if (depths && (depths->disagree() || tooFar)) {
        text += QStringLiteral("\n\nTheir depths differ by %1 m: %2 at %3 m, %4 at %5 m. %6")
                    .arg(depths->difference(), 0, 'f', 2)
                    .arg(nameA)
                    .arg(depths->a, 0, 'f', 2)
                    .arg(nameB)
                    .arg(depths->b, 0, 'f', 2)
                    .arg(depths->disagree()
                             ? QStringLiteral("Join them only if the gauge was wrong at one of "
                                              "them.")
                             : QStringLiteral("Join them only if the survey is that far off."));
    }
    text += QStringLiteral(
        "\n\nThe cave is processed again with the join; a wrong join can be "
        "removed later (Joins and fixed points, beside the drawing).");
    // The box is opened without blocking and deletes itself when closed; its answer arrives
    // through finished, where the join, captured by value, is emitted only for Yes.
    auto* box = new QMessageBox(disagree ? QMessageBox::Warning : QMessageBox::Question,
                                QStringLiteral("Join two stations"), text,
                                QMessageBox::Yes | QMessageBox::Cancel, this);
    box->setObjectName(QStringLiteral("caveJoinQuestion"));
    box->button(QMessageBox::Yes)->setText(QStringLiteral("Join"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, join](int answer) {
        if (answer == QMessageBox::Yes) emit joinRequested(join);
    });
    box->open();
}

// Rows outside the document's suggestions are ignored. A chosen suggestion is joined without a
// question unless the depths disagree, in which case askJoin asks first, with no distance check.
void CaveView::applySuggestion(int row) {
    const std::vector<cave::Join>& suggestions = document_.suggestions();
    if (row < 0 || static_cast<std::size_t>(row) >= suggestions.size()) return;
    const cave::Join join = suggestions[static_cast<std::size_t>(row)];
    // The caver chose the suggestion: asked again only when the depths disagree.
    const std::optional<cave::JoinDepths> depths = cave::joinDepths(document_.cave(), join);
    if (depths && depths->disagree()) {
        askJoin(join, stationName(join.a), stationName(join.b));
        return;
    }
    emit joinRequested(join);
}

}  // namespace quavin
