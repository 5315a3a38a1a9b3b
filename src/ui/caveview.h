// The page of a whole cave: its plan or extended profile (a toolbar switches,
// zooms and fits), the summary (length, horizontal length, vertical range,
// loops, worst misclosure), the warnings that matter (loops not closed
// without Survex, declination not set, unconnected sections), and beside the
// drawing the chosen station, the loops as measured worst first (the chosen
// one drawn in red, the legs suspected of a blunder marked and named),
// cavern's traverse adjustments (drawn in red when chosen), cavern's
// messages and the suggested joins. Reads a CaveDocument;
// asks before any join and hands it on (joinRequested). Its EXPORT menu
// writes the whole cave for Survex, Therion or Compass, or prints its map.
// Esc or Back leaves it.
#pragma once

#include <QCoroTask>
#include <QWidget>
#include <memory>
#include <optional>
#include <span>

#include "cavedrawing.h"
#include "qtsavedialog.h"

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;

namespace quavin {

class CaveCanvas;
class CaveDocument;
class WindowMemory;

// A way the cave page writes the whole cave: one entry of its EXPORT menu.
struct CaveExportEntry {
    enum class Format { Survex, Therion, Compass, Map };
    const char* label;  // the menu's text
    const char* name;   // the action's objectName
    Format format;
    int scale;  // the map's scale denominator (500: 1:500); 0 for the others
};

// The EXPORT menu's entries, in order: the Survex project, the Therion and
// Compass project folders, the map at 1:200, 1:500, 1:1000 and 1:2000.
std::span<const CaveExportEntry> caveExportEntries();

class CaveView : public QWidget {
    Q_OBJECT

public:
    explicit CaveView(CaveDocument& document, QWidget* parent = nullptr);
    ~CaveView() override;

    CaveDocument& document() const { return document_; }
    CaveCanvas* plan() const { return plan_; }
    CaveCanvas* profile() const { return profile_; }
    CaveCanvas* currentDrawing() const;
    void showPlan();
    void showProfile();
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

signals:
    void closed();
    // The caver agreed: these two stations are one point of the cave.
    void joinRequested(const quavin::cave::Join& join);
    void processRequested();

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
    QStackedWidget* drawings_ = nullptr;
    CaveCanvas* plan_ = nullptr;
    CaveCanvas* profile_ = nullptr;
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
    QtSaveDialog ownDialog_;
    SaveDialog* dialog_ = nullptr;
};

}  // namespace quavin
