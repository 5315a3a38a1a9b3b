// The cave in 3-D on the cave page, beside plan and profile: the centreline
// and the passage tubes (cavescene.h) drawn by OpenGL from buffers on the
// graphics side, coloured by depth, section, survey date or loop error, with
// the entrance, fixed points and a sump's water surface marked, a legend, a
// compass rose and a scale bar that stay true while the view turns.
// Handling: drag turns; wheel and pinch zoom about the pointer; right or
// middle drag, or shift-drag, pans; U looks from above, N E S W from those
// sides, O switches perspective and orthographic, V and Shift+V change the
// vertical exaggeration, K keeps north up. A click on a station chooses it
// (stationClicked); a second click with Ctrl measures from the chosen one.
// The scene is built on a worker thread; a new colouring only refills the
// colour buffers. Where the computer has no OpenGL, openGlAvailable() is
// false and the page shows a line saying so instead.
#pragma once

#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QPainter>
#include <memory>
#include <optional>
#include <vector>

#include "cave.h"
#include "cave3dcamera.h"
#include "caveresult.h"
#include "cavescene.h"

namespace quavin {

class Cave3dView : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT

public:
    explicit Cave3dView(QWidget* parent = nullptr);
    ~Cave3dView() override;

    // Whether this computer can draw with OpenGL at all (checked once);
    // false whenever QUAVIN_NO_OPENGL is set (a driver that draws wrong).
    static bool openGlAvailable();

    // The cave to show: the scene is built off the window's thread and shown
    // when ready (sceneReady). The caller keeps cave and result alive, or
    // passes shared copies.
    void setCave(std::shared_ptr<const cave::Cave> cave,
                 std::shared_ptr<const cave::CaveResult> result, std::vector<double> stationDepths);
    // A scene built already (tests, benchmarks).
    void setScene(std::shared_ptr<const cave::CaveScene> scene);
    const cave::CaveScene* scene() const { return scene_.get(); }
    bool sceneShown() const { return scene_ != nullptr; }

    void setColouring(cave::SceneColouring colouring);
    cave::SceneColouring colouring() const { return colouring_; }
    // The legs the plan marks for loop error (see cave::badLoopLegs).
    void setLoopLegs(std::vector<std::size_t> badLoop, std::vector<std::size_t> suspected);
    const cave::SceneColours& colours() const { return colours_; }
    void setShowTubes(bool show);
    bool showsTubes() const { return showTubes_; }

    const Cave3dCamera& camera() const { return camera_; }
    void setCamera(const Cave3dCamera& camera);
    void lookFromAbove();
    // From the north (looking south), and so on: azimuth of the side seen from.
    void lookFrom(double sideAzimuth);
    void setPerspective(bool on);
    void setExaggeration(double factor);
    void setKeepNorthUp(bool on);
    bool keepsNorthUp() const { return northUp_; }
    void fit();
    void zoomIn();
    void zoomOut();

    void setSelectedStation(std::optional<std::size_t> station);
    std::optional<std::size_t> selectedStation() const { return selected_; }
    // Chooses the station and moves the view to it, keeping the scale.
    void flyTo(std::size_t station);
    // The two stations measured between, and what the measure says.
    void setMeasure(std::size_t from, std::size_t to);
    void clearMeasure();
    QString measureText() const;

    // Where a station is drawn (widget pixels), and the station under a pixel.
    QPointF stationOnScreen(std::size_t station) const;
    std::optional<std::size_t> stationAt(QPointF pixel) const;

    // Draws one frame into the widget's framebuffer now (benchmarks); the
    // widget's context must be current.
    void drawFrame();
    // The marks' names, the legend, the compass rose, the scale bar and the
    // measure, drawn over the scene (by its overlay widget).
    void paintOverlay(QPainter& painter);

signals:
    void stationClicked(std::size_t station);
    void sceneReady();

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void redraw();  // the scene and the overlay
    void releaseGl();
    void uploadScene();
    void uploadColours();
    void recolour();
    void drawScene();
    void drawOverlay(QPainter& painter);
    void drawLegend(QPainter& painter);
    void drawCompass(QPainter& painter);
    void drawScaleBar(QPainter& painter);
    void drawMarkers(QPainter& painter);
    QVector3D stationPoint(std::size_t station) const;
    void cameraMoved();

    std::shared_ptr<const cave::Cave> cave_;
    std::shared_ptr<const cave::CaveResult> result_;
    std::vector<double> depths_;
    std::shared_ptr<const cave::CaveScene> scene_;
    int building_ = 0;  // each build takes the next number; only the latest is shown
    cave::SceneColouring colouring_ = cave::SceneColouring::Depth;
    std::vector<std::size_t> badLoopLegs_;
    std::vector<std::size_t> suspectedLegs_;
    cave::SceneColours colours_;
    bool showTubes_ = true;
    bool sceneDirty_ = false;
    bool coloursDirty_ = false;
    bool fitPending_ = true;

    Cave3dCamera camera_;
    bool northUp_ = false;
    std::optional<std::size_t> selected_;
    std::optional<std::pair<std::size_t, std::size_t>> measure_;

    QPointF pressAt_;
    QPointF lastAt_;
    Qt::MouseButton dragButton_ = Qt::NoButton;
    bool panning_ = false;
    bool moved_ = false;

    QWidget* overlay_ = nullptr;
    bool glReady_ = false;
    std::unique_ptr<QOpenGLShaderProgram> lit_;
    std::unique_ptr<QOpenGLShaderProgram> flat_;
    QOpenGLBuffer linePositions_{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer lineColours_{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer tubePositions_{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer tubeNormals_{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer tubeColours_{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer tubeTriangles_{QOpenGLBuffer::IndexBuffer};
    int lineVertices_ = 0;
    int tubeIndices_ = 0;
};

}  // namespace quavin
