// The base of the drawings the caver zooms and pans (the section page's plan
// and profile, the cave page's plan and profile): one scale for both axes, so
// shapes and slopes are true; the wheel and a pinch zoom about the pointer,
// a drag pans, a double click fits, and a fitted drawing fits again when the
// widget is resized until the caver zooms or pans.
//
// A drawing is placed in its own plane, x to the right and v downwards on
// screen, in metres; the derived canvas says where its drawing lies
// (drawingBounds) and which margins of the widget are kept for its marks.
#pragma once

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <optional>
#include <vector>

class QPainter;

namespace quavin {

class ZoomableCanvas : public QWidget {
    Q_OBJECT

public:
    // The closest zoom, in screen pixels per metre of cave; the farthest is an
    // eighth of the fitted scale.
    static constexpr double kMaxPixelsPerMetre = 2000.0;
    // One wheel notch zooms by this factor; the zoom buttons by its square.
    static constexpr double kWheelStep = 1.25;

    // Shows the whole drawing; it stays fitted across resizes until the user
    // zooms or pans.
    void fit();
    bool isFitted() const { return fitted_; }
    // Zooms by `factor` keeping the drawing's point under `anchor` (widget
    // pixels) in place; a factor that is not a positive number does nothing.
    void zoomAt(double factor, QPointF anchor);
    void zoomIn();
    void zoomOut();
    // Moves the drawing by a screen offset (what a drag does).
    void panBy(QPointF pixels);

    double pixelsPerMetre() const { return scale_; }

protected:
    explicit ZoomableCanvas(QWidget* parent = nullptr);

    // Where the drawing lies in its plane (x right, v down, metres); nothing
    // when there is nothing to draw. A box without width or height is fitted
    // by the side it has, a point as 20 m.
    virtual std::optional<QRectF> drawingBounds() const = 0;
    // The widget's margins kept free of the drawing when it is fitted.
    virtual QMarginsF fitMargins() const = 0;
    // The view moved; `zooming` when its scale changed by a zoom. Repaints.
    virtual void viewChanged(bool zooming);

    // The drawing's point (x, v) at the widget's centre.
    QPointF viewCentre() const { return centre_; }
    // Where a point of the drawing's plane is on screen.
    QPointF screenOf(double x, double v) const;

    // The part of the drawing's plane that `area` shows (a painter's area
    // centred as the widget is, at the widget's scale).
    QRectF visiblePlane(const QRectF& area) const;
    // The grid in the current pen: a vertical line at every multiple of
    // `step` metres across `area`, a horizontal line at each of `levels` (v).
    void paintGridLines(QPainter& painter, const QRectF& area, double step,
                        const std::vector<double>& levels) const;
    // The multiples of `step` from `from` to `to`; none when there would be
    // more than kMaxGridLines of them.
    static std::vector<double> multiples(double from, double to, double step);
    static constexpr double kMaxGridLines = 1000.0;

    // A pan by dragging: starts at a press, follows each move, ends at the
    // release, with the closed-hand cursor meanwhile.
    void startPan(QPointF at);
    void followPan(QPointF to);
    void endPan();
    bool panning() const { return panning_; }

    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    double fitScale() const;
    void setScale(double scale);

    double scale_ = 10.0;  // pixels per metre
    QPointF centre_;
    bool fitted_ = true;
    QPointF panFrom_;
    bool panning_ = false;
};

}  // namespace quavin
