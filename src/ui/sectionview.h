// The page of one section: its plan or its extended elevation (a toolbar
// switches, zooms, fits and exports the drawing shown as SVG or PNG), the
// summary line and the table of every shot. Esc or Back leaves it (closed()).
// The page keeps its own copy of the section, so a new download does not pull
// it away from under the user.
#pragma once

#include <QCoroTask>
#include <QWidget>
#include <memory>

#include "qtsavedialog.h"
#include "section.h"
#include "sectionprojection.h"

class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace quavin {

class MyHomePageState;
class SaveDialog;
class SectionCanvas;
class SectionShotTable;
class WindowMemory;

class SectionView : public QWidget {
    Q_OBJECT

public:
    enum class ImageFormat { Svg, Png };

    explicit SectionView(MyHomePageState& state, QWidget* parent = nullptr);
    ~SectionView() override;

    // Shows `section` (copied) in plan, fitted.
    void showSection(const Section& section);
    const Section& section() const { return section_; }
    const SectionProjection& projection() const { return projection_; }

    SectionCanvas* plan() const { return plan_; }
    SectionCanvas* profile() const { return profile_; }
    SectionCanvas* currentDrawing() const;
    void showPlan();
    void showProfile();

    // Where exports ask for their path; the page's own file dialog by default.
    void setSaveDialog(SaveDialog& dialog) { dialog_ = &dialog; }
    // Where the page's own dialog finds and keeps the last drawings folder.
    void setMemory(WindowMemory* memory) { ownDialog_.setMemory(memory); }
    // Asks for a path, writes the drawing shown and reports the outcome in the
    // state's message bar. Never throws.
    QCoro::Task<> exportDrawing(ImageFormat format);

    // The drawing as a file: SVG text, or PNG at twice its on-screen size;
    // `heading` (the section's name and date) leads its caption.
    static QByteArray drawingSvg(const SectionCanvas& canvas, const QString& title,
                                 const QString& heading);
    static QByteArray drawingPng(const SectionCanvas& canvas, const QString& heading);
    // "Section ABC, 2020-03-15 10:30": what a drawing saved on its own shows.
    QString drawingHeading() const;

    // The menu of the station at `at` in the drawing, popped up there;
    // nothing when no station is near.
    QMenu* stationMenu(SectionCanvas& canvas, QPoint at);

signals:
    void closed();
    // "Join to a station of another section..." was chosen for station `number`.
    void joinStationRequested(int number);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildToolbar();
    QWidget* buildSummary();
    void showLatestMessage();
    void fillSummary();
    QString drawingName() const;

    MyHomePageState& state_;
    QtSaveDialog ownDialog_;
    SaveDialog* dialog_ = nullptr;
    Section section_;
    SectionProjection projection_;
    QLabel* title_ = nullptr;
    QLabel* shots_ = nullptr;
    QLabel* length_ = nullptr;
    QLabel* horizontal_ = nullptr;
    QLabel* depth_ = nullptr;
    QLabel* direction_ = nullptr;
    QLabel* date_ = nullptr;
    QLabel* message_ = nullptr;
    quint64 shownMessage_ = 0;
    QPushButton* planButton_ = nullptr;
    QPushButton* profileButton_ = nullptr;
    QSplitter* split_ = nullptr;
    bool userSplit_ = false;
    QStackedWidget* drawings_ = nullptr;
    SectionCanvas* plan_ = nullptr;
    SectionCanvas* profile_ = nullptr;
    SectionShotTable* table_ = nullptr;
    QTableView* tableView_ = nullptr;
};

}  // namespace quavin
