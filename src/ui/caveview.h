// The page of a whole cave: its plan or extended profile (a toolbar switches,
// zooms and fits), the summary (length, horizontal length, vertical range,
// loops, worst misclosure), the warnings that matter (loops not closed
// without Survex, declination not set, unconnected sections), and beside the
// drawing the chosen station, the loops worst first (the chosen ones drawn in
// red), cavern's messages and the suggested joins. Reads a CaveDocument;
// asks before any join and hands it on (joinRequested). Esc or Back leaves it.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "cavedrawing.h"

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace quavin {

class CaveCanvas;
class CaveDocument;

class CaveView : public QWidget {
    Q_OBJECT

public:
    // How many of the worst loops are drawn in red until the caver chooses others.
    static constexpr std::size_t kHighlightedLoops = 3;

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
    // Draws these loops in red (indices into the result's loops).
    void highlightLoops(const std::vector<std::size_t>& loops);
    // Asks the caver whether the two stations are one point; joinRequested on yes.
    void askToJoin(std::size_t from, std::size_t onto);
    // The suggestion in the list's row, after the caver's word (the button).
    void applySuggestion(int row);

    // Reads the document again; cheap when nothing changed.
    void refresh();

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
    QString stationName(const cave::StationRef& ref) const;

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
    QListWidget* loops_ = nullptr;
    QListWidget* messages_ = nullptr;
    QListWidget* suggestions_ = nullptr;
    QPushButton* applySuggestion_ = nullptr;
};

}  // namespace quavin
