/*
 * Draws a surveyed cave in 3-D with OpenGL and lets the user turn, pan, zoom and pick stations.
 * setCave builds the scene on a pool thread and hands it back on the GUI thread to setScene, which
 * colours it and marks the GPU buffers stale. paintGL uploads whatever is stale and draws the
 * tubes, survey lines and point marks, while a transparent child widget paints labels, legend,
 * compass and scale bar with QPainter. Both layers, and the picking in stationAt, project through
 * the one Cave3dCamera, and each camera change ends in cameraMoved, which applies north-up and
 * repaints both. GL objects are freed when the context goes and made again in initializeGL.
 */
#include "cave3dview.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "cavedrawing.h"
#include "theme.h"

namespace quavin {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Tube shading. An exaggeration e stretches the tube by e in z, which scales a normal's z by 1/e,
// hence the division. `turn` then rotates the normal as the view does, so n.z is how much a face
// points at the eye. A wall facing the eye gets 0.35 + 0.55 = 0.90 and one seen edge-on gets 0.35,
// with up to 0.10 more for faces turned up on screen. abs() lights both sides, as faces are not
// culled.
const char* kLitVertex = R"(
attribute vec3 position;
attribute vec3 normal;
attribute vec3 colour;
uniform mat4 mvp;
uniform mat4 turn;
uniform float exaggeration;
uniform float alpha;
varying vec4 shade;
void main() {
    gl_Position = mvp * vec4(position, 1.0);
    vec3 n = normalize((turn * vec4(normal.xy, normal.z / exaggeration, 0.0)).xyz);
    // A light at the eye, and some from above, so that walls facing the
    // caver are bright and the tube keeps its roundness from every side.
    float light = 0.35 + 0.55 * abs(n.z) + 0.10 * max(n.y, 0.0);
    shade = vec4(colour * light, alpha);
}
)";

// Used for lines, points and the water sheet: the colour is taken as given, with no lighting.
// gl_PointSize takes effect because drawScene enables GL_PROGRAM_POINT_SIZE.
const char* kFlatVertex = R"(
attribute vec3 position;
attribute vec3 colour;
uniform mat4 mvp;
uniform float pointSize;
uniform float alpha;
varying vec4 shade;
void main() {
    gl_Position = mvp * vec4(position, 1.0);
    gl_PointSize = pointSize;
    shade = vec4(colour, alpha);
}
)";

const char* kFragment = R"(
varying vec4 shade;
void main() {
    gl_FragColor = shade;
}
)";

// Mark colours for drawScene; the entrance, fixed-point and water colours also tint the overlay's
// labels.
const QColor kSelectedColour(255, 0, 255);
const QColor kEntranceColour(46, 125, 50);
const QColor kFixedColour(21, 101, 192);
const QColor kWaterColour(3, 169, 244);
const QColor kMeasureColour(142, 36, 170);

// "10 m", "200 m", "1 km": a length that reads well near `metres`.
double niceLength(double metres) {
    // Zero, negative and NaN all fail this test and give 1.
    if (!(metres > 0)) return 1.0;
    // Takes the largest power of ten not above metres, then the biggest of 5, 2 or 1 times it that
    // still fits. For example, 340 gives power 100 and returns 200, and 0.07 gives power 0.01 and
    // returns 0.05.
    const double power = std::pow(10.0, std::floor(std::log10(metres)));
    for (const double step : {5.0, 2.0, 1.0}) {
        if (step * power <= metres) return step * power;
    }
    return power;
}

QString lengthText(double metres) {
    if (metres >= 1000.0) return QStringLiteral("%1 km").arg(metres / 1000.0);
    if (metres >= 1.0) return QStringLiteral("%1 m").arg(metres);
    return QStringLiteral("%1 cm").arg(metres * 100.0);
}

// The marks, legend, compass rose and scale bar, drawn by QPainter on a
// transparent widget over the scene, so that they show wherever the window
// is drawn (a screenshot, a grab) as on screen.
class Cave3dOverlay : public QWidget {
public:
    // A child of the view that covers it (resizeGL keeps its geometry equal to the view's rect).
    // Clicks and drags pass through to the view, and the translucent background lets the GL scene
    // show.
    explicit Cave3dOverlay(Cave3dView* view) : QWidget(view), view_(view) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        view_->paintOverlay(painter);
    }

private:
    Cave3dView* view_;
};

}  // namespace

bool Cave3dView::openGlAvailable() {
    // QUAVIN_NO_OPENGL turns the view off when it is set to any value, even an empty one.
    if (qEnvironmentVariableIsSet("QUAVIN_NO_OPENGL")) return false;
    // These platforms draw no OpenGL widget, whatever the driver offers.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ||
        platform == QLatin1String("vnc"))
        return false;
    // The probe runs once per process and its answer is kept, whereas the platform checks above
    // run on every call. A context counts as absent if it cannot be created, cannot be made
    // current on an offscreen surface, or offers less than OpenGL 2, the version the shaders' GLSL
    // needs.
    static const bool available = [] {
        QOpenGLContext context;
        if (!context.create()) return false;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
        const bool enough = context.format().majorVersion() >= 2;
        context.doneCurrent();
        return enough;
    }();
    return available;
}

Cave3dView::Cave3dView(QWidget* parent) : QOpenGLWidget(parent) {
    setObjectName(QStringLiteral("cave3d"));
    // Strong focus lets the keys in keyPressEvent reach the view after a click or Tab.
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setMinimumSize(200, 150);
    overlay_ = new Cave3dOverlay(this);
}

// The GL scene and the overlay are separate widgets that repaint separately, so every change that
// can move either one asks both.
void Cave3dView::redraw() {
    QOpenGLWidget::update();
    overlay_->update();
}

Cave3dView::~Cave3dView() {
    ++building_;  // a build still running is dropped on arrival
    releaseGl();
}

void Cave3dView::releaseGl() {
    // The context goes (the widget moved to another window, or is going
    // away): what lives on the graphics side goes with it, and
    // initializeGL makes it again in the next one.
    if (!glReady_ && !linePositions_.isCreated()) return;
    makeCurrent();
    for (QOpenGLBuffer* b : {&linePositions_, &lineColours_, &tubePositions_, &tubeNormals_,
                             &tubeColours_, &tubeTriangles_})
        b->destroy();
    lit_.reset();
    flat_.reset();
    glReady_ = false;
    doneCurrent();
}

void Cave3dView::setCave(std::shared_ptr<const cave::Cave> cave,
                         std::shared_ptr<const cave::CaveResult> result,
                         std::vector<double> stationDepths) {
    cave_ = std::move(cave);
    result_ = std::move(result);
    depths_ = std::move(stationDepths);
    // Station indices belong to the old scene, so the selection and the measure go with it.
    selected_.reset();
    measure_.reset();
    // Each call takes a new build number, and only the build holding the latest number is applied.
    // An earlier cave still being built is therefore dropped, and a null cave clears the scene at
    // once.
    const int build = ++building_;
    if (!cave_ || !result_) {
        setScene(nullptr);
        return;
    }
    // The worker holds its own shared_ptrs to the cave and result, so they live until the build
    // ends. The finished scene is queued to qApp so that setScene runs on the GUI thread, and the
    // QPointer turns null if the view is destroyed in the meantime.
    QPointer<Cave3dView> self(this);
    QThreadPool::globalInstance()->start([self, build, cave = cave_, result = result_] {
        auto scene = std::make_shared<const cave::CaveScene>(cave::buildCaveScene(*cave, *result));
        QMetaObject::invokeMethod(qApp, [self, build, scene] {
            if (self && self->building_ == build) self->setScene(scene);
        });
    });
}

void Cave3dView::setScene(std::shared_ptr<const cave::CaveScene> scene) {
    // A scene with another origin or station count, or one appearing from or going to nothing, is
    // refitted. A scene with the same origin and count keeps the camera where the user left it.
    const bool fresh = !scene_ || !scene || scene_->origin != scene->origin ||
                       scene_->stationCount() != scene->stationCount();
    scene_ = std::move(scene);
    sceneDirty_ = true;
    // The fit waits for a paint, by which time the widget has a size.
    if (fresh) fitPending_ = true;
    recolour();
    redraw();
    emit sceneReady();
}

void Cave3dView::recolour() {
    colours_ = {};
    if (scene_) {
        static const cave::Cave kNoCave;
        static const cave::CaveResult kNoResult;
        cave::SceneColourInput input{depths_, badLoopLegs_, suspectedLegs_};
        if (input.stationDepths.size() != scene_->stationCount()) {
            // Without the page's depths (a bare scene): below the highest station.
            input.stationDepths.assign(scene_->stationCount(), 0.0);
            // The maximum starts below any real height, so the first station sets the top.
            // Stations at 120, 95 and 80 m then get depths 0, 25 and 40.
            float top = -1e30f;
            for (std::size_t s = 0; s < scene_->stationCount(); ++s)
                top = std::max(top, scene_->stationPositions[3 * s + 2]);
            for (std::size_t s = 0; s < scene_->stationCount(); ++s)
                input.stationDepths[s] = top - scene_->stationPositions[3 * s + 2];
        }
        // Without a cave, the colouring is given an empty one.
        colours_ = cave::colourCaveScene(cave_ ? *cave_ : kNoCave, *scene_, colouring_, input);
    }
    // The new colours reach the GPU on the next paintGL.
    coloursDirty_ = true;
    redraw();
}

void Cave3dView::setColouring(cave::SceneColouring colouring) {
    if (colouring_ == colouring) return;
    colouring_ = colouring;
    recolour();
}

void Cave3dView::setLoopLegs(std::vector<std::size_t> badLoop, std::vector<std::size_t> suspected) {
    if (badLoop == badLoopLegs_ && suspected == suspectedLegs_) return;
    badLoopLegs_ = std::move(badLoop);
    suspectedLegs_ = std::move(suspected);
    // The legs affect only the loop-error colouring. They are stored here, so switching to that
    // colouring later uses them.
    if (colouring_ == cave::SceneColouring::LoopError) recolour();
}

void Cave3dView::setShowTubes(bool show) {
    showTubes_ = show;
    redraw();
}

void Cave3dView::setCamera(const Cave3dCamera& camera) {
    camera_ = camera;
    // A camera set from outside cancels a pending fit, which would otherwise replace it on the
    // first paint.
    fitPending_ = false;
    cameraMoved();
}

void Cave3dView::cameraMoved() {
    // Every camera change ends here. North is kept up only when looking down from within a degree
    // of overhead; from the side, the azimuth stays free.
    if (northUp_ && camera_.elevation > 89.0) camera_.azimuth = 0.0;
    redraw();
}

void Cave3dView::lookFromAbove() {
    camera_.elevation = 90.0;
    if (northUp_) camera_.azimuth = 0.0;
    cameraMoved();
}

void Cave3dView::lookFrom(double sideAzimuth) {
    // Seen from the north, the view looks south.
    camera_.azimuth = std::fmod(sideAzimuth + 180.0, 360.0);
    camera_.elevation = 0.0;
    cameraMoved();
}

void Cave3dView::setPerspective(bool on) {
    camera_.perspective = on;
    cameraMoved();
}

void Cave3dView::setExaggeration(double factor) {
    // The range matches the panel's spin box; pressing V at 16 would double it to 32, which is
    // held at 20.
    camera_.exaggeration = std::clamp(factor, 0.1, 20.0);
    cameraMoved();
}

void Cave3dView::setKeepNorthUp(bool on) {
    northUp_ = on;
    if (on && camera_.elevation > 89.0) camera_.azimuth = 0.0;
    cameraMoved();
}

void Cave3dView::fit() {
    if (!scene_) return;
    const cave::SceneBounds& b = scene_->bounds;
    // The scene bounds are east, north and up, which are the camera's x, y and z.
    camera_.fit(QVector3D(float(b.minEast), float(b.minNorth), float(b.minUp)),
                QVector3D(float(b.maxEast), float(b.maxNorth), float(b.maxUp)), size());
    fitPending_ = false;
    cameraMoved();
}

void Cave3dView::zoomIn() {
    // 1.25 and 0.8 undo each other, both about the widget's centre.
    camera_.zoomAbout(rect().center(), 1.25, size());
    cameraMoved();
}

void Cave3dView::zoomOut() {
    camera_.zoomAbout(rect().center(), 0.8, size());
    cameraMoved();
}

QVector3D Cave3dView::stationPoint(std::size_t station) const {
    // Positions are flat x, y, z triples, with station s at 3s to 3s+2. There is no check here:
    // callers test scene_ and the index first.
    const float* p = &scene_->stationPositions[3 * station];
    return {p[0], p[1], p[2]};
}

void Cave3dView::setSelectedStation(std::optional<std::size_t> station) {
    // An index given with no scene, or past the last station, counts as no selection; an unchanged
    // selection skips the repaint.
    if (station && (!scene_ || *station >= scene_->stationCount())) station.reset();
    if (selected_ == station) return;
    selected_ = station;
    redraw();
}

void Cave3dView::flyTo(std::size_t station) {
    if (!scene_ || station >= scene_->stationCount()) return;
    selected_ = station;
    // Only the target moves: the distance and direction stay. The station also becomes the
    // selection, without stationClicked being emitted.
    camera_.target = stationPoint(station);
    fitPending_ = false;
    cameraMoved();
}

void Cave3dView::setMeasure(std::size_t from, std::size_t to) {
    if (!scene_ || from >= scene_->stationCount() || to >= scene_->stationCount()) return;
    measure_ = {from, to};
    redraw();
}

void Cave3dView::clearMeasure() {
    measure_.reset();
    redraw();
}

QString Cave3dView::measureText() const {
    // Returns empty when nothing is measured; the panel then keeps its old line.
    if (!measure_ || !scene_) return {};
    const auto position = [this](std::size_t s) {
        const QVector3D p = stationPoint(s);
        return cave::Position{p.x(), p.y(), p.z()};
    };
    const cave::StationMeasure m =
        cave::measureStations(position(measure_->first), position(measure_->second));
    const auto name = [this](std::size_t s) {
        // Uses the result's name when the result covers the index, otherwise "station N".
        return result_ && s < result_->stations.size()
                   ? QString::fromStdString(result_->stations[s].name)
                   : QStringLiteral("station %1").arg(s);
    };
    return QStringLiteral(
               "%1 to %2: %3 m straight, %4 m horizontal, %5 m vertical, bearing %6\u00b0")
        .arg(name(measure_->first), name(measure_->second))
        .arg(m.straight, 0, 'f', 2)
        .arg(m.horizontal, 0, 'f', 2)
        .arg(m.vertical, 0, 'f', 2)
        .arg(m.bearing, 0, 'f', 1);
}

QPointF Cave3dView::stationOnScreen(std::size_t station) const {
    if (!scene_ || station >= scene_->stationCount()) return {};
    return camera_.toPixel(stationPoint(station), size());
}

std::optional<std::size_t> Cave3dView::stationAt(QPointF pixel) const {
    if (!scene_) return std::nullopt;
    // These are the same matrices drawScene uses, so a pick lands where the station is drawn.
    const QMatrix4x4 m = camera_.projection(size()) * camera_.view();
    std::vector<QPointF> screen(scene_->stationCount());
    for (std::size_t s = 0; s < screen.size(); ++s) {
        const QVector4D clip = m * QVector4D(stationPoint(s), 1.0f);
        // A w at or near zero, or below it, puts the point at or behind the eye, so it is parked
        // far off screen where no pixel is near.
        if (clip.w() <= 1e-9f) {
            screen[s] = {-1e9, -1e9};  // behind the eye
            continue;
        }
        // Converts clip space to widget pixels with y flipped. On an 800 by 600 widget, x/w = 0.5
        // gives 600 and y/w = 0.5 gives 150.
        screen[s] = {(clip.x() / clip.w() + 1.0) * 0.5 * width(),
                     (1.0 - clip.y() / clip.w()) * 0.5 * height()};
    }
    return nearestStation(screen, pixel, 8.0);
}

void Cave3dView::initializeGL() {
    initializeOpenGLFunctions();
    // A new context can replace this one when the widget moves to another window, and releaseGl
    // then frees the old objects; UniqueConnection keeps a single connection per context.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &Cave3dView::releaseGl,
            Qt::UniqueConnection);
    // A shader that fails to compile or link leaves its program null. glReady_ then stays false,
    // and drawFrame only clears.
    const auto build = [](const char* vertex) {
        auto program = std::make_unique<QOpenGLShaderProgram>();
        if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) ||
            !program->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragment) ||
            !program->link())
            program.reset();
        return program;
    };
    lit_ = build(kLitVertex);
    flat_ = build(kFlatVertex);
    glReady_ = lit_ && flat_;
    for (QOpenGLBuffer* b : {&linePositions_, &lineColours_, &tubePositions_, &tubeNormals_,
                             &tubeColours_, &tubeTriangles_}) {
        // After the first buffer that cannot be made, the && skips creating the rest.
        glReady_ = glReady_ && b->create();
    }
    // The new buffers are empty, so the scene and colours are uploaded on the first paint.
    sceneDirty_ = coloursDirty_ = true;
}

void Cave3dView::resizeGL(int, int) {
    overlay_->setGeometry(rect());
}

namespace {

template <typename T>
void fill(QOpenGLBuffer& buffer, const std::vector<T>& values) {
    buffer.bind();
    buffer.allocate(values.data(), static_cast<int>(values.size() * sizeof(T)));
    buffer.release();
}

}  // namespace

void Cave3dView::uploadScene() {
    static const cave::CaveScene kEmpty;
    const cave::CaveScene& s = scene_ ? *scene_ : kEmpty;
    fill(linePositions_, s.linePositions);
    fill(tubePositions_, s.tubePositions);
    fill(tubeNormals_, s.tubeNormals);
    fill(tubeTriangles_, s.tubeTriangles);
    // lineStation has one entry per line vertex, so its size is the vertex count glDrawArrays
    // receives. tubeIndices_ counts triangle indices, three per triangle.
    lineVertices_ = static_cast<int>(s.lineStation.size());
    tubeIndices_ = static_cast<int>(s.tubeTriangles.size());
    sceneDirty_ = false;
}

void Cave3dView::uploadColours() {
    fill(lineColours_, colours_.line);
    fill(tubeColours_, colours_.tube);
    coloursDirty_ = false;
}

void Cave3dView::paintGL() {
    // The deferred fit happens in whichever paint runs first, once the widget has a width.
    if (fitPending_ && scene_ && width() > 0) fit();
    drawFrame();
}

void Cave3dView::paintOverlay(QPainter& painter) {
    if (fitPending_ && scene_ && width() > 0) fit();
    drawOverlay(painter);
}

void Cave3dView::drawFrame() {
    const qreal ratio = devicePixelRatioF();
    // The viewport is in device pixels: 800 logical pixels at a ratio of 2 give 1600.
    glViewport(0, 0, static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
    glClearColor(0.98f, 0.98f, 0.98f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The frame is cleared even with no scene or no programs, so no stale frame is left.
    if (!glReady_ || !scene_) return;
    if (sceneDirty_) uploadScene();
    if (coloursDirty_) uploadColours();
    drawScene();
}

void Cave3dView::drawScene() {
    const QSizeF area = size();
    const QMatrix4x4 mvp = camera_.projection(area) * camera_.view();
    // turn rotates normals as the view does: first the azimuth about the vertical, then a tilt of
    // 90 minus the elevation about x. From overhead the tilt is 0.
    QMatrix4x4 turn;
    turn.rotate(static_cast<float>(-(90.0 - camera_.elevation)), 1, 0, 0);
    turn.rotate(static_cast<float>(camera_.azimuth), 0, 0, 1);
    const bool xray = colouring_ == cave::SceneColouring::LoopError;
    const qreal ratio = devicePixelRatioF();

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_CULL_FACE);
    // Lets the flat shader's gl_PointSize set the size of the marks.
    glEnable(GL_PROGRAM_POINT_SIZE);
    if (showTubes_ && tubeIndices_ > 0) {
        // Coloured by loop error the tubes are glass, so that the legs
        // marked inside them show.
        if (xray) {
            glEnable(GL_BLEND);
            // The colour blends by alpha while the framebuffer's own alpha is kept. Depth writes
            // are off, so the glass hides nothing drawn after it.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
            glDepthMask(GL_FALSE);
        }
        lit_->bind();
        lit_->setUniformValue("mvp", mvp);
        lit_->setUniformValue("turn", turn);
        lit_->setUniformValue("exaggeration", static_cast<float>(camera_.exaggeration));
        lit_->setUniformValue("alpha", xray ? 0.3f : 1.0f);
        // Attributes the linker dropped have location -1 and are skipped. Byte colours are passed
        // normalised, so 255 reaches the shader as 1.0.
        const auto attribute = [this](const char* name, QOpenGLBuffer& buffer, GLenum type) {
            const int at = lit_->attributeLocation(name);
            if (at < 0) return;
            buffer.bind();
            lit_->enableAttributeArray(at);
            lit_->setAttributeBuffer(at, type, 0, 3, 0);
        };
        attribute("position", tubePositions_, GL_FLOAT);
        attribute("normal", tubeNormals_, GL_FLOAT);
        attribute("colour", tubeColours_, GL_UNSIGNED_BYTE);
        tubeTriangles_.bind();
        glDrawElements(GL_TRIANGLES, tubeIndices_, GL_UNSIGNED_INT, nullptr);
        tubeTriangles_.release();
        // Disabled again so that the flat program does not inherit arrays pointing into the tube
        // buffers.
        for (const char* name : {"position", "normal", "colour"}) {
            const int at = lit_->attributeLocation(name);
            if (at >= 0) lit_->disableAttributeArray(at);
        }
        QOpenGLBuffer::release(QOpenGLBuffer::VertexBuffer);
        lit_->release();
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
    }

    flat_->bind();
    flat_->setUniformValue("mvp", mvp);
    flat_->setUniformValue("alpha", 1.0f);
    flat_->setUniformValue("pointSize", static_cast<float>(1.0 * ratio));
    const int position = flat_->attributeLocation("position");
    const int colour = flat_->attributeLocation("colour");
    if (lineVertices_ > 0) {
        glLineWidth(static_cast<float>((xray ? 3.0 : 2.0) * ratio));
        linePositions_.bind();
        flat_->enableAttributeArray(position);
        flat_->setAttributeBuffer(position, GL_FLOAT, 0, 3, 0);
        lineColours_.bind();
        flat_->enableAttributeArray(colour);
        flat_->setAttributeBuffer(colour, GL_UNSIGNED_BYTE, 0, 3, 0);
        glDrawArrays(GL_LINES, 0, lineVertices_);
        // Unbinding the vertex buffer matters: the marks below use arrays in client memory, and a
        // bound buffer would turn those pointers into offsets.
        QOpenGLBuffer::release(QOpenGLBuffer::VertexBuffer);
    }

    // The marks, from the client's memory: a few points and the water.
    std::vector<float> points;
    std::vector<unsigned char> pointColours;
    // Appends the station's x, y, z and the colour's three bytes, so points and pointColours stay
    // in step.
    const auto mark = [&](std::size_t station, const QColor& c) {
        const QVector3D p = stationPoint(station);
        points.insert(points.end(), {p.x(), p.y(), p.z()});
        pointColours.insert(pointColours.end(), {static_cast<unsigned char>(c.red()),
                                                 static_cast<unsigned char>(c.green()),
                                                 static_cast<unsigned char>(c.blue())});
    };
    // From here on, marks are drawn over the tubes and lines whatever their depth.
    glDisable(GL_DEPTH_TEST);
    // Marks use result stations by scene index, so they are drawn only when both have the same
    // count.
    if (result_ && result_->stations.size() == scene_->stationCount()) {
        // The sump's water surface: a sheet round the station it was measured at.
        std::vector<float> water;
        if (cave_) {
            // This is half the sheet's side: 5% of the larger horizontal extent, held between 3
            // and 50 m. A cave 400 m across gets a 40 m square, and one 30 m across gets a 6 m
            // square.
            const double side =
                std::clamp(0.05 * std::max(scene_->bounds.maxEast - scene_->bounds.minEast,
                                           scene_->bounds.maxNorth - scene_->bounds.minNorth),
                           3.0, 50.0);
            for (const cave::FixedPoint& f : cave_->fixedPoints) {
                if (f.kind != cave::FixedPoint::Kind::WaterSurface) continue;
                for (std::size_t s = 0; s < result_->stations.size(); ++s) {
                    const auto& refs = result_->stations[s].refs;
                    // A station carries the water surface if the fixed point's station is among
                    // its refs, and each such station gets its own sheet.
                    if (std::find(refs.begin(), refs.end(), f.station) == refs.end()) continue;
                    const QVector3D c = stationPoint(s);
                    const float h = static_cast<float>(side);
                    const float z = c.z();
                    // Two triangles make a level square at the station's height.
                    water.insert(water.end(), {c.x() - h, c.y() - h, z, c.x() + h, c.y() - h, z,
                                               c.x() + h, c.y() + h, z, c.x() - h, c.y() - h, z,
                                               c.x() + h, c.y() + h, z, c.x() - h, c.y() + h, z});
                }
            }
        }
        if (!water.empty()) {
            glEnable(GL_BLEND);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
            flat_->setUniformValue("alpha", 0.35f);
            // With the colour array off, one constant colour serves every vertex, and the
            // positions come from client memory.
            flat_->disableAttributeArray(colour);
            flat_->setAttributeValue(colour, kWaterColour.redF(), kWaterColour.greenF(),
                                     kWaterColour.blueF());
            flat_->enableAttributeArray(position);
            flat_->setAttributeArray(position, water.data(), 3);
            glDrawArrays(GL_TRIANGLES, 0, static_cast<int>(water.size() / 3));
            glDisable(GL_BLEND);
            flat_->setUniformValue("alpha", 1.0f);
        }
        // A station that is both an entrance and fixed is marked as an entrance.
        for (std::size_t s = 0; s < result_->stations.size(); ++s) {
            if (result_->stations[s].entrance) {
                mark(s, kEntranceColour);
            } else if (result_->stations[s].fixed) {
                mark(s, kFixedColour);
            }
        }
    }
    if (measure_) {
        mark(measure_->first, kMeasureColour);
        mark(measure_->second, kMeasureColour);
    }
    // Drawn last, the selection's point lies over any other mark at the same station.
    if (selected_) mark(*selected_, kSelectedColour);
    if (!points.empty()) {
        flat_->setUniformValue("pointSize", static_cast<float>(9.0 * ratio));
        flat_->enableAttributeArray(position);
        flat_->setAttributeArray(position, points.data(), 3);
        flat_->enableAttributeArray(colour);
        flat_->setAttributeArray(colour, GL_UNSIGNED_BYTE, pointColours.data(), 3);
        glDrawArrays(GL_POINTS, 0, static_cast<int>(points.size() / 3));
    }
    // The measure line runs straight between the two stations in a single colour.
    if (measure_) {
        const QVector3D a = stationPoint(measure_->first), b = stationPoint(measure_->second);
        const float line[] = {a.x(), a.y(), a.z(), b.x(), b.y(), b.z()};
        glLineWidth(static_cast<float>(2.0 * ratio));
        flat_->disableAttributeArray(colour);
        flat_->setAttributeValue(colour, kMeasureColour.redF(), kMeasureColour.greenF(),
                                 kMeasureColour.blueF());
        flat_->setAttributeArray(position, line, 3);
        glDrawArrays(GL_LINES, 0, 2);
    }
    flat_->disableAttributeArray(position);
    flat_->disableAttributeArray(colour);
    flat_->release();
    glDisable(GL_DEPTH_TEST);
}

void Cave3dView::drawOverlay(QPainter& painter) {
    // Which message shows depends only on whether setCave has ever been called, that is, whether
    // building_ is above zero.
    if (!scene_) {
        painter.setPen(QColor(0, 0, 0, 150));
        painter.setFont(theme::font(10));
        painter.drawText(rect(), Qt::AlignCenter,
                         building_ > 0 ? QStringLiteral("Building the cave in 3-D\u2026")
                                       : QStringLiteral("Nothing to show yet"));
        return;
    }
    drawMarkers(painter);
    drawLegend(painter);
    drawCompass(painter);
    drawScaleBar(painter);
    if (measure_) {
        painter.setFont(theme::font(9));
        const QString text = measureText();
        const QRectF box(8, height() - 58, width() - 16, 20);
        painter.fillRect(box.adjusted(-4, 0, 4, 0), QColor(255, 255, 255, 220));
        painter.setPen(QColor(0x4A, 0x14, 0x8C));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
    }
}

void Cave3dView::drawMarkers(QPainter& painter) {
    // Labels follow the same rule as the GL marks: they are drawn only when the result and scene
    // stations line up.
    if (!result_ || result_->stations.size() != scene_->stationCount()) return;
    painter.setFont(theme::font(9, QFont::Medium));
    // Labels sit 9 pixels to the right of the mark: names above it, water below it, and the
    // selection level with it.
    for (std::size_t s = 0; s < result_->stations.size(); ++s) {
        const cave::ResultStation& station = result_->stations[s];
        if (!station.entrance && !station.fixed) continue;
        const QPointF at = stationOnScreen(s);
        painter.setPen(station.entrance ? kEntranceColour : kFixedColour);
        painter.drawText(
            at + QPointF(9, -6),
            station.entrance
                ? QStringLiteral("Entrance %1").arg(QString::fromStdString(station.name))
                : QString::fromStdString(station.name));
    }
    if (cave_) {
        for (const cave::FixedPoint& f : cave_->fixedPoints) {
            if (f.kind != cave::FixedPoint::Kind::WaterSurface) continue;
            for (std::size_t s = 0; s < result_->stations.size(); ++s) {
                const auto& refs = result_->stations[s].refs;
                if (std::find(refs.begin(), refs.end(), f.station) == refs.end()) continue;
                painter.setPen(kWaterColour.darker(130));
                painter.drawText(stationOnScreen(s) + QPointF(9, 14),
                                 QStringLiteral("water surface"));
            }
        }
    }
    if (selected_ && *selected_ < result_->stations.size()) {
        painter.setPen(QColor(0x4A, 0x14, 0x8C));
        painter.drawText(stationOnScreen(*selected_) + QPointF(9, 4),
                         QString::fromStdString(result_->stations[*selected_].name));
    }
}

void Cave3dView::drawLegend(QPainter& painter) {
    const auto& legend = colours_.legend;
    if (legend.empty()) return;
    painter.setFont(theme::font(9));
    const QFontMetricsF metrics(painter.font());
    const double line = metrics.height() + 2;
    static const char* titles[] = {"Depth", "Section", "Survey date", "Loop error"};
    // The titles are indexed by the colouring in the enum's order, just as the panel's box is.
    const QString title = QString::fromLatin1(titles[static_cast<int>(colouring_)]);
    // Shows up to 5 rows for a continuous scale and 12 for categories, with a further "and N more"
    // row for the rest. For example, 20 sections show 12 rows plus "and 8 more".
    const std::size_t shown = std::min<std::size_t>(legend.size(), colours_.continuous ? 5 : 12);
    double wide = metrics.horizontalAdvance(title);
    for (std::size_t i = 0; i < shown; ++i)
        wide = std::max(wide, metrics.horizontalAdvance(QString::fromStdString(legend[i].label)));
    // The height covers the title, the shown rows and the optional extra row, plus 10 pixels. The
    // width fits the widest of the title and labels, plus room for the swatch.
    const QRectF box(8, 8, wide + 44, line * (shown + 1 + (legend.size() > shown ? 1 : 0)) + 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 225));
    painter.drawRoundedRect(box, 4, 4);
    painter.setPen(QColor(0, 0, 0, 200));
    painter.drawText(QRectF(box.left() + 8, box.top() + 4, wide + 30, line), Qt::AlignVCenter,
                     title);
    const double top = box.top() + 4 + line;
    if (colours_.continuous) {
        // The scale as one bar, its colours the vertices' own.
        QLinearGradient gradient(0, top + line / 2, 0, top + line * (shown - 0.5));
        for (std::size_t i = 0; i < shown; ++i) {
            const cave::MapColour c = legend[i].colour;
            // Stops fall at i/(shown - 1): 0, 0.25 … 1 for five rows. A single row divides by 1
            // instead of 0.
            gradient.setColorAt(double(i) / (shown - 1 ? shown - 1 : 1), QColor(c.r, c.g, c.b));
        }
        painter.fillRect(QRectF(box.left() + 8, top + line / 2, 14, line * (shown - 1)), gradient);
    }
    for (std::size_t i = 0; i < shown; ++i) {
        const double y = top + i * line;
        const cave::MapColour c = legend[i].colour;
        if (!colours_.continuous)
            painter.fillRect(QRectF(box.left() + 8, y + 3, 14, line - 6), QColor(c.r, c.g, c.b));
        painter.setPen(QColor(0, 0, 0, 200));
        painter.drawText(QRectF(box.left() + 30, y, wide + 8, line), Qt::AlignVCenter,
                         QString::fromStdString(legend[i].label));
    }
    if (legend.size() > shown) {
        painter.drawText(QRectF(box.left() + 30, top + shown * line, wide + 8, line),
                         Qt::AlignVCenter,
                         QStringLiteral("and %1 more").arg(legend.size() - shown));
    }
}

void Cave3dView::drawCompass(QPainter& painter) {
    const QPointF centre(width() - 48, height() - 48);
    const double radius = 30;
    const QPointF north = camera_.screenNorth() * radius;
    const QPointF east = camera_.screenEast() * radius;
    painter.setBrush(QColor(255, 255, 255, 200));
    painter.setPen(QColor(0, 0, 0, 60));
    painter.drawEllipse(centre, radius + 12, radius + 12);
    // The rose lies on the ground: seen from the side its east-west arm
    // shortens and its north arm turns with the view.
    painter.setPen(QPen(QColor(0x37, 0x47, 0x4F), 1.5));
    painter.drawLine(centre - east, centre + east);
    painter.drawLine(centre - north, centre);
    QPainterPath arrow;
    // The arrowhead's base is perpendicular to the north arm and reaches 18% of the arm's length
    // on each side.
    const QPointF side(-north.y() * 0.18, north.x() * 0.18);
    arrow.moveTo(centre + north);
    arrow.lineTo(centre + side);
    arrow.lineTo(centre - side);
    arrow.closeSubpath();
    painter.setBrush(QColor(0xC6, 0x28, 0x28));
    painter.setPen(Qt::NoPen);
    painter.drawPath(arrow);
    painter.setPen(QColor(0x37, 0x47, 0x4F));
    painter.setFont(theme::font(8, QFont::Medium));
    const double length = std::hypot(north.x(), north.y());
    // The N goes 7 pixels beyond the tip. When the north arm is shorter than 4 pixels it is too
    // short to point with, so the N goes above the centre instead.
    const QPointF label =
        length > 4 ? centre + north * ((radius + 7) / length) : centre + QPointF(0, -radius - 5);
    painter.drawText(QRectF(label.x() - 8, label.y() - 8, 16, 16), Qt::AlignCenter,
                     QStringLiteral("N"));
}

void Cave3dView::drawScaleBar(QPainter& painter) {
    // The bar aims at about 120 pixels at the target, rounded down to a nice length. At 2.5 pixels
    // a metre, 48 m becomes 20 m, drawn 50 pixels long.
    const double perMetre = camera_.pixelsPerMetre(size());
    if (!(perMetre > 0)) return;
    const double metres = niceLength(120.0 / perMetre);
    const double pixels = metres * perMetre;
    const QPointF start(16, height() - 20);
    painter.setPen(QPen(QColor(0x37, 0x47, 0x4F), 2));
    painter.drawLine(start, start + QPointF(pixels, 0));
    painter.drawLine(start, start + QPointF(0, -6));
    painter.drawLine(start + QPointF(pixels, 0), start + QPointF(pixels, -6));
    painter.setFont(theme::font(8));
    painter.drawText(QRectF(start.x(), start.y() - 22, pixels + 80, 16), Qt::AlignLeft,
                     lengthText(metres) +
                         (camera_.perspective ? QStringLiteral(" (at the centre)") : QString()) +
                         (camera_.exaggeration != 1.0
                              ? QStringLiteral(", vertical \u00d7%1").arg(camera_.exaggeration)
                              : QString()));
}

void Cave3dView::mousePressEvent(QMouseEvent* event) {
    pressAt_ = lastAt_ = event->position();
    dragButton_ = event->button();
    // The right or middle button, or Shift with any button, pans; a plain left drag turns.
    panning_ = event->button() == Qt::RightButton || event->button() == Qt::MiddleButton ||
               (event->modifiers() & Qt::ShiftModifier);
    moved_ = false;
    event->accept();
}

void Cave3dView::mouseMoveEvent(QMouseEvent* event) {
    if (dragButton_ == Qt::NoButton) return;
    const QPointF delta = event->position() - lastAt_;
    lastAt_ = event->position();
    // A move of more than 3 pixels (Manhattan) from the press makes it a drag until the next
    // press. The small moves before that are discarded, because lastAt_ still advances.
    if ((event->position() - pressAt_).manhattanLength() > 3) moved_ = true;
    if (!moved_) return;
    if (panning_) {
        camera_.pan(delta, size());
    } else {
        camera_.turn(delta.x(), delta.y());
        // With north up, a drag cannot change the azimuth at any elevation, so it only tilts.
        if (northUp_) camera_.azimuth = 0.0;
    }
    cameraMoved();
}

void Cave3dView::mouseReleaseEvent(QMouseEvent* event) {
    // A click is a left press and release with no drag and no Shift.
    const bool click = !moved_ && dragButton_ == Qt::LeftButton && !panning_;
    dragButton_ = Qt::NoButton;
    if (!click) return;
    const std::optional<std::size_t> station = stationAt(event->position());
    if (!station) return;
    // Ctrl+click on a second station measures from the selection to it, and any other click on a
    // station clears the measure. The new station becomes the selection either way, and the signal
    // comes last so that listeners read the new measure.
    if ((event->modifiers() & Qt::ControlModifier) && selected_ && *selected_ != *station) {
        setMeasure(*selected_, *station);
    } else {
        clearMeasure();
    }
    selected_ = station;
    redraw();
    emit stationClicked(*station);
}

void Cave3dView::wheelEvent(QWheelEvent* event) {
    // One notch is 120 units: +1 zooms by 1.2 and -1 by 1/1.2, and finer wheels give fractions in
    // between. A purely horizontal scroll gives 0 and does nothing.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    camera_.zoomAbout(event->position(), std::pow(1.2, steps), size());
    cameraMoved();
    event->accept();
}

bool Cave3dView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // A pinch reports its increment, so 0.05 zooms by 1.05 about the fingers.
            camera_.zoomAbout(gesture->position(), 1.0 + gesture->value(), size());
            cameraMoved();
            return true;
        }
    }
    return QOpenGLWidget::event(event);
}

void Cave3dView::keyPressEvent(QKeyEvent* event) {
    // The letters match the tooltips on the panel's buttons.
    switch (event->key()) {
        case Qt::Key_U:
            lookFromAbove();
            break;
        case Qt::Key_N:
            lookFrom(0.0);
            break;
        case Qt::Key_E:
            lookFrom(90.0);
            break;
        case Qt::Key_S:
            lookFrom(180.0);
            break;
        case Qt::Key_W:
            lookFrom(270.0);
            break;
        case Qt::Key_O:
            setPerspective(!camera_.perspective);
            break;
        case Qt::Key_K:
            setKeepNorthUp(!northUp_);
            break;
        case Qt::Key_V:
            // V doubles and Shift+V halves, within setExaggeration's 0.1 to 20.
            setExaggeration(camera_.exaggeration *
                            ((event->modifiers() & Qt::ShiftModifier) ? 0.5 : 2.0));
            break;
        case Qt::Key_Left:
            // The arrows turn as a 20-pixel drag would.
            camera_.turn(-20, 0);
            cameraMoved();
            break;
        case Qt::Key_Right:
            camera_.turn(20, 0);
            cameraMoved();
            break;
        case Qt::Key_Up:
            camera_.turn(0, -20);
            cameraMoved();
            break;
        case Qt::Key_Down:
            camera_.turn(0, 20);
            cameraMoved();
            break;
        default:
            // Other keys go to the base class, which lets them reach parent widgets.
            QOpenGLWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

}  // namespace quavin
