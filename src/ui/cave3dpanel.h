// The cave page's 3-D view with its controls: how it is coloured, tubes on
// or off, the views from above and from north, east, south and west,
// perspective or orthographic, the vertical exaggeration, north kept up,
// and the measure between two picked stations. Where the computer offers
// no OpenGL it holds a line saying so instead, and view() is null: plan and
// profile go on working.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "cave.h"
#include "caveresult.h"

class QComboBox;
class QLabel;
class QPushButton;
class QDoubleSpinBox;

namespace quavin {

class Cave3dView;

class Cave3dPanel : public QWidget {
    Q_OBJECT

public:
    // `openGl` false: the panel says that there is no OpenGL (tests pass
    // false to see that page; the cave page passes Cave3dView::openGlAvailable()).
    Cave3dPanel(bool openGl, QWidget* parent = nullptr);

    Cave3dView* view() const { return view_; }
    QLabel* unavailableLine() const { return unavailable_; }
    QComboBox* colouringBox() const { return colouring_; }

    void setCave(std::shared_ptr<const cave::Cave> cave,
                 std::shared_ptr<const cave::CaveResult> result, std::vector<double> depths);
    void setSelectedStation(std::optional<std::size_t> station);
    void flyTo(std::size_t station);
    void setLoopLegs(std::vector<std::size_t> badLoop, std::vector<std::size_t> suspected);
    void zoomIn();
    void zoomOut();
    void fit();

signals:
    void stationClicked(std::size_t station);

private:
    QWidget* buildControls();

    Cave3dView* view_ = nullptr;
    QLabel* unavailable_ = nullptr;
    QComboBox* colouring_ = nullptr;
    QPushButton* perspective_ = nullptr;
    QPushButton* northUp_ = nullptr;
    QDoubleSpinBox* exaggeration_ = nullptr;
    QLabel* measure_ = nullptr;
};

}  // namespace quavin
