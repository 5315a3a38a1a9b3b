/*
 * Holds the 3D cave view's camera: target, distance, azimuth, elevation, vertical exaggeration and
 * a perspective switch. view and projection build the matrices from these fields, and toPixel
 * chains them to place a world point on screen. turn, zoomAbout, pan and fit change the fields
 * from pointer input. zoomAbout, pan and fit share pixelsPerMetre and screenAxes to turn pixels
 * into metres at the target's plane.
 */
#include "cave3dcamera.h"

#include <algorithm>
#include <cmath>

namespace quavin {
namespace {

constexpr double kPi = 3.14159265358979323846;

double tanHalfFov() {
    // This is half of kFieldOfView, converted from degrees to radians.
    return std::tan(Cave3dCamera::kFieldOfView * kPi / 360.0);
}

// The turn of the view alone (no distance, no exaggeration).
QMatrix4x4 rotation(double azimuth, double elevation) {
    QMatrix4x4 m;
    // Tilt from looking down (-z) to looking at `elevation` above... below
    // the horizon, then turn so that `azimuth` comes to the top of the screen.
    m.rotate(static_cast<float>(-(90.0 - elevation)), 1, 0, 0);
    m.rotate(static_cast<float>(azimuth), 0, 0, 1);
    return m;
}

}  // namespace

QMatrix4x4 Cave3dCamera::view() const {
    QMatrix4x4 m;
    m.translate(0, 0, static_cast<float>(-distance));
    // Read the steps from the last one up. The point is moved so the target sits at the origin,
    // its height is scaled, it is turned, and it is pushed back by distance.
    m *= rotation(azimuth, elevation);
    m.scale(1, 1, static_cast<float>(exaggeration));
    m.translate(-target.x(), -target.y(), -target.z());
    return m;
}

QMatrix4x4 Cave3dCamera::projection(QSizeF size) const {
    // A zero height falls back to an aspect of 1.
    const double aspect = size.height() > 0 ? size.width() / size.height() : 1.0;
    // The near plane is 1% of the distance but at least 0.01. The far plane grows with the
    // distance.
    const double nearPlane = std::max(distance * 0.01, 0.01);
    const double farPlane = distance * 100.0 + 1000.0;
    QMatrix4x4 m;
    if (perspective) {
        m.perspective(static_cast<float>(kFieldOfView), static_cast<float>(aspect),
                      static_cast<float>(nearPlane), static_cast<float>(farPlane));
    } else {
        // The orthographic half height equals the perspective view's visible half height at the
        // target's distance, so pixelsPerMetre holds in both modes.
        const double h = distance * tanHalfFov();
        m.ortho(static_cast<float>(-h * aspect), static_cast<float>(h * aspect),
                static_cast<float>(-h), static_cast<float>(h), static_cast<float>(-farPlane),
                static_cast<float>(farPlane));
    }
    return m;
}

QPointF Cave3dCamera::toPixel(const QVector3D& world, QSizeF size) const {
    const QVector4D clip = projection(size) * view() * QVector4D(world, 1.0f);
    // The negated test also catches a NaN w. Such points go far off screen.
    if (!(std::abs(clip.w()) > 1e-12)) return {-1e9, -1e9};
    const double x = clip.x() / clip.w(), y = clip.y() / clip.w();
    // Normalized coordinates from -1 to 1 become pixels, with y flipped. Example: x = 0 maps to
    // width / 2.
    return {(x + 1.0) * 0.5 * size.width(), (1.0 - y) * 0.5 * size.height()};
}

double Cave3dCamera::pixelsPerMetre(QSizeF size) const {
    // At the target's plane, distance × tanHalfFov metres fill half the height in pixels.
    return size.height() * 0.5 / (distance * tanHalfFov());
}

QPointF Cave3dCamera::screenNorth() const {
    const QVector3D v = rotation(azimuth, elevation).map(QVector3D(0, 1, 0));
    // The y value is negated because screen y grows downward.
    return {v.x(), -v.y()};
}

QPointF Cave3dCamera::screenEast() const {
    const QVector3D v = rotation(azimuth, elevation).map(QVector3D(1, 0, 0));
    return {v.x(), -v.y()};
}

void Cave3dCamera::turn(double dxPixels, double dyPixels) {
    // One pixel turns the view 0.4 degrees.
    azimuth = std::fmod(azimuth - dxPixels * 0.4 + 360.0, 360.0);
    // The elevation is limited to looking straight down or straight up.
    elevation = std::clamp(elevation + dyPixels * 0.4, -90.0, 90.0);
}

namespace {

// The world directions of the screen's right and up, in unscaled metres.
void screenAxes(const Cave3dCamera& c, QVector3D& right, QVector3D& up) {
    // The rotation is orthonormal, so its transpose is its inverse and maps screen directions back
    // into the world.
    const QMatrix4x4 turn = rotation(c.azimuth, c.elevation).transposed();
    right = turn.map(QVector3D(1, 0, 0));
    up = turn.map(QVector3D(0, 1, 0));
    const auto exaggeration = static_cast<float>(std::max(c.exaggeration, 1e-6));
    // A world step has its height multiplied by exaggeration in view(). Dividing here makes a step
    // along these axes move the image by exactly one metre's worth of pixels.
    right.setZ(right.z() / exaggeration);
    up.setZ(up.z() / exaggeration);
}

}  // namespace

void Cave3dCamera::zoomAbout(QPointF pixel, double factor, QSizeF size) {
    // A factor that is zero, negative or NaN is ignored.
    if (!(factor > 0)) return;
    QVector3D right, up;
    screenAxes(*this, right, up);
    const double perMetre = pixelsPerMetre(size);
    const QPointF offset(pixel.x() - size.width() / 2, size.height() / 2 - pixel.y());
    // The point under the pointer, on the plane through the target facing the viewer.
    const QVector3D under = target + right * static_cast<float>(offset.x() / perMetre) +
                            up * static_cast<float>(offset.y() / perMetre);
    distance = std::clamp(distance / factor, 0.05, 1e7);
    const double after = pixelsPerMetre(size);
    // The target moves so that under stays beneath the pointer. Example: a factor of 2 halves the
    // distance and doubles pixelsPerMetre, so the target moves halfway toward under.
    target = under - right * static_cast<float>(offset.x() / after) -
             up * static_cast<float>(offset.y() / after);
}

void Cave3dCamera::pan(QPointF deltaPixels, QSizeF size) {
    QVector3D right, up;
    screenAxes(*this, right, up);
    const double perMetre = pixelsPerMetre(size);
    // The y offset has the opposite sign from x because screen y grows downward.
    target -= right * static_cast<float>(deltaPixels.x() / perMetre) -
              up * static_cast<float>(deltaPixels.y() / perMetre);
}

void Cave3dCamera::fit(const QVector3D& low, const QVector3D& high, QSizeF size) {
    target = (low + high) * 0.5f;
    // Half the extent that the view's turn shows across and up the screen.
    QVector3D right, up;
    screenAxes(*this, right, up);
    double halfWidth = 0.0, halfHeight = 0.0;
    for (int corner = 0; corner < 8; ++corner) {
        const QVector3D p((corner & 1) ? high.x() : low.x(), (corner & 2) ? high.y() : low.y(),
                          (corner & 4) ? high.z() : low.z());
        QVector3D d = p - target;
        // The screen offset is d with its height scaled by exaggeration, dotted with the unscaled
        // axis. The unscaled axis's height is up.z × exaggeration, which gives the square.
        d.setZ(d.z() * static_cast<float>(exaggeration * exaggeration));
        halfWidth = std::max(halfWidth, std::abs(double(QVector3D::dotProduct(d, right))));
        halfHeight = std::max(halfHeight, std::abs(double(QVector3D::dotProduct(d, up))));
    }
    const double aspect = size.height() > 0 ? size.width() / size.height() : 1.0;
    // Perspective draws the near half larger: more room.
    const double half =
        std::max({halfHeight, halfWidth / aspect, 1.0}) * (perspective ? 1.45 : 1.1);
    // This is the distance at which half fills half the view's height.
    distance = half / tanHalfFov();
}

}  // namespace quavin
