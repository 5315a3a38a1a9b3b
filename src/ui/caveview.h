// The page of a whole cave: its plan or extended profile (a toolbar switches,
// zooms and fits), the summary (length, horizontal length, vertical range,
// loops, worst misclosure), the warnings that matter (loops not closed
// without Survex, declination not set, unconnected sections), and beside the
// drawing the chosen station, the loops as measured worst first (the chosen
// one drawn in red, the legs suspected of a blunder marked and named),
// cavern's traverse adjustments (drawn in red when chosen), cavern's
// messages and the suggested joins. Reads a CaveDocument;
// asks before any join and hands it on (joinRequested). Beside the drawing
// too: the chosen station fixed or named, the cave's joins and fixed points
// (each can be removed), its trips (calibration, team, notes) and its
// sections (one can be taken out); the toolbar finds a station by name and
// the panel renames or deletes the cave. Those edits go to the library through its
// service, and a refusal is shown where the caver acted. Its EXPORT menu
// writes the whole cave for Survex, Therion or Compass, or prints its map.
// Esc or Back leaves it.
#pragma once

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "cavedrawing.h"
#include "cavepdf.h"
#include "caveplausibility.h"
#include "cavestore.h"
#include "qtsavedialog.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QTimer;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quavin {

class Cave3dPanel;
class CaveCanvas;
class CaveDocument;
class CaveEditDialog;
class CaveFixDialog;
class CaveTextDialog;
class CaveTripDialog;
class LibraryService;
class WindowMemory;

// A way the cave page writes the whole cave: one entry of its EXPORT menu.
struct CaveExportEntry {
    // Map: the PDF; MapSvg: the SVG for a drawing program; Print: the
    // map's sheets to the system's print dialog, at actual size; Gltf: the
    // cave in 3-D (binary glTF); Kml and GeoJson: the centreline, stations
    // and entrance in WGS 84 (a cave fixed in a coordinate system only).
    enum class Format { Survex, Therion, Compass, Map, MapSvg, Print, Gltf, Kml, GeoJson };
    const char* label;  // the menu's text
    const char* name;   // the action's objectName
    Format format;
    int scale;  // the map's scale denominator (500: 1:500); 0 for the others
};

// The EXPORT menu's entries, in order: the Survex project, the Therion and
// Compass project folders, the map at 1:200, 1:500, 1:1000, 1:2000, 1:5000
// and 1:10000 as PDF, then as SVG, then printed, then the cave as glTF, KML
// and GeoJSON. Under them, a choice of the map's drawings: plan and profile,
// the plan only or the profile only.
std::span<const CaveExportEntry> caveExportEntries();

class CaveView : public QWidget {
    Q_OBJECT

public:
    explicit CaveView(CaveDocument& document, QWidget* parent = nullptr);
    ~CaveView() override;

    CaveDocument& document() const { return document_; }
    CaveCanvas* plan() const { return plan_; }
    CaveCanvas* profile() const { return profile_; }
    // The plan or profile on show; null while the 3-D view is.
    CaveCanvas* currentDrawing() const;
    void showPlan();
    void showProfile();
    // The cave in 3-D (cave3dpanel.h), built when first shown.
    void show3d();
    Cave3dPanel* view3d() const { return view3d_; }
    bool showing3d() const;
    const CaveLayout& layout() const { return layout_; }

    // Shows the station's details and rings it in both drawings.
    void chooseStation(std::size_t station);
    // Draws these of cavern's traverses in red (indices into the result's loops).
    void highlightLoops(const std::vector<std::size_t>& loops);
    // Asks the caver whether the two stations are one point; joinRequested on yes.
    void askToJoin(std::size_t from, std::size_t onto);
    // The suggestion in the list's row, after the caver's word (the button).
    void applySuggestion(int row);

    // Reads the document again; cheap when nothing changed.
    void refresh();

    // Where the page's edits are stored: the window's library service (none:
    // every edit is refused with a line saying so).
    void setLibraryService(LibraryService* service) { service_ = service; }
    // The station chosen in the drawings, as an index into the result's stations.
    std::optional<std::size_t> chosenStation() const { return chosen_; }
    // The station named `text` (its name, a given name, or SECTION.N; else
    // the first of a section so named, else the first whose name holds the
    // text), chosen, centred and ringed in both drawings; false (and the
    // page's edit line says so) when the cave has none.
    bool findStation(const QString& text);
    // The dialogs of the chosen station, a trip (a row of the trips list) and
    // the cave; each stores its edit and the page reads the cave again.
    // Nothing when there is nothing to edit.
    CaveFixDialog* fixChosenStation();
    CaveTextDialog* nameChosenStation();
    CaveTripDialog* editTrip(int row);
    CaveTextDialog* renameCave();
    // Removes the join or fixed point in the row of the joins list.
    void removeLink(int row);
    // Asks, naming what goes with it, then takes the section in the row of
    // the sections list out of the cave (the library keeps it).
    QCoro::Task<> removeSection(int row);
    // Asks, then deletes the cave (its sections stay in the library) and
    // leaves the page.
    void deleteCave();
    // The line under the toolbar where the page's own edits say how they went.
    QLabel* editLine() const { return editLine_; }

    // Where exports ask for their path; the page's own file dialog by default.
    void setSaveDialog(SaveDialog& dialog) { dialog_ = &dialog; }
    // Where the page's own dialog finds and keeps the last export folders.
    void setMemory(WindowMemory* memory) { ownDialog_.setMemory(memory); }
    // Puts the window's message bar for this page under the summary.
    void addMessageBar(QWidget* bar);
    // Puts a button of the window's (its Edit menu) in the toolbar, before PROCESS AGAIN.
    void addToolbarButton(QWidget* button);
    QMenu* exportMenu() const { return exportMenu_; }
    // Asks for a path (a folder's for Therion and Compass), writes the cave
    // there off the window's thread and says in the page's export line how it
    // went. The map is drawn from the result on show, not processed again.
    // Never throws.
    QCoro::Task<> exportCave(CaveExportEntry entry);
    // Opens the print dialog for the map's sheets at this scale (not modal);
    // the export line says how it went.
    void printMap(int scale);

signals:
    void closed();
    // The caver agreed: these two stations are one point of the cave.
    void joinRequested(const quavin::cave::Join& join);
    void processRequested();
    // The cave was deleted from the page.
    void caveDeleted();

private:
    QWidget* buildToolbar();
    QWidget* buildSummary();
    QWidget* buildSidePanel();
    void showResult();
    // The document's chosen loop as measured, selected in the list and red in the drawings.
    void showChosenLoop();
    QString stationName(const cave::StationRef& ref) const;
    QWidget* buildExportButton(QWidget* toolbar);
    void updateExportMenu();
    void showExportLine(const QString& text, bool error);
    QWidget* buildFindField(QWidget* toolbar);
    QWidget* buildStationButtons(QWidget* panel);
    void buildEditPanel(QWidget* panel, QVBoxLayout* column);
    void showEdits();
    void showEditLine(const QString& text, bool error);
    void openEditDialog(CaveEditDialog* dialog);
    QCoro::Task<> storeEdit(QString done, std::function<void(CaveStore&)> edit);
    // `reach`: how far apart in plan the join pulls them (a dragged join).
    void askJoin(const cave::Join& join, const QString& nameA, const QString& nameB,
                 std::optional<cave::JoinReach> reach = std::nullopt);
    QString refName(const cave::StationRef& ref) const;

    CaveDocument& document_;
    std::shared_ptr<const cave::CaveResult> shown_;
    CaveLayout layout_;
    QLabel* title_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* notices_ = nullptr;
    std::vector<QLabel*> chips_;
    QPushButton* planButton_ = nullptr;
    QPushButton* profileButton_ = nullptr;
    QPushButton* process_ = nullptr;
    QPushButton* stop_ = nullptr;
    QTimer* progress_ = nullptr;  // the status line's time while processing runs
    QStackedWidget* drawings_ = nullptr;
    CaveCanvas* plan_ = nullptr;
    CaveCanvas* profile_ = nullptr;
    Cave3dPanel* view3d_ = nullptr;
    QPushButton* view3dButton_ = nullptr;
    bool view3dStale_ = true;  // the 3-D view has not been given the result on show
    void update3d();
    void zoomDrawing(int direction);  // +1 in, -1 out, 0 fit
    QLabel* station_ = nullptr;
    QListWidget* measuredLoops_ = nullptr;
    QLabel* suspects_ = nullptr;
    QListWidget* loops_ = nullptr;
    QListWidget* messages_ = nullptr;
    QListWidget* suggestions_ = nullptr;
    QPushButton* applySuggestion_ = nullptr;
    QPushButton* export_ = nullptr;
    QMenu* exportMenu_ = nullptr;
    QLabel* exportLine_ = nullptr;
    bool exporting_ = false;
    // The drawings the map exports and prints hold (EXPORT, Map drawings).
    cave::MapSheets mapSheets_ = cave::MapSheets::PlanAndProfile;
    QtSaveDialog ownDialog_;
    SaveDialog* dialog_ = nullptr;
    LibraryService* service_ = nullptr;
    std::optional<std::size_t> chosen_;
    // The cave as the edit lists last showed it.
    std::optional<cave::Cave> listed_;
    QLineEdit* find_ = nullptr;
    QLabel* editLine_ = nullptr;
    int editLineShown_ = 0;  // each line shown takes the next number
    static constexpr int kEditLineFadeMs = 8000;
    QPushButton* fixStation_ = nullptr;
    QPushButton* nameStation_ = nullptr;
    QListWidget* links_ = nullptr;
    QPushButton* removeLink_ = nullptr;
    QListWidget* trips_ = nullptr;
    QPushButton* editTrip_ = nullptr;
    QListWidget* sections_ = nullptr;
    QPushButton* removeSection_ = nullptr;
};

}  // namespace quavin
