// Fixes a station of the cave: a local origin with its altitude, the water
// surface of a sump (depth 0 there) with the gauge's offset for the trip, or
// coordinates in a coordinate system chosen by its EPSG code or found by
// name among PROJ's ("UTM 33N", "WGS 84"), typed as the system's own x/y or
// as latitude/longitude that PROJ converts, and at once as a sump's water
// surface (depths stay the gauge's). A station fixed already has its fix
// replaced: changing a fix needs nothing but this dialog.
#pragma once

#include "cave.h"
#include "caveeditdialog.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QListWidget;
class QStackedWidget;

namespace quavin {

class CaveFixDialog : public CaveEditDialog {
    Q_OBJECT

public:
    enum Kind { LocalOrigin = 0, WaterSurface = 1, Coordinates = 2 };

    // `trip` is the station's trip (its calibration takes the gauge offset);
    // `fixes` the cave's fixed points (the station's own is replaced).
    CaveFixDialog(int64_t caveId, cave::StationRef station, const QString& stationName,
                  std::optional<cave::Trip> trip, QWidget* parent,
                  std::vector<cave::FixedPoint> fixes = {});

    void setKind(Kind kind);
    // Lists the coordinate systems whose name has every word of `text`.
    void search(const QString& text);
    // Takes the system in the search list's row.
    void chooseFound(int row);

protected:
    std::optional<CaveEdit> makeEdit() override;

private:
    void showSystem();
    std::optional<int> epsg() const;

    int64_t caveId_;
    cave::StationRef station_;
    std::optional<cave::Trip> trip_;
    QComboBox* kind_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QDoubleSpinBox* altitude_ = nullptr;
    QDoubleSpinBox* surface_ = nullptr;
    QDoubleSpinBox* gauge_ = nullptr;
    QLineEdit* epsg_ = nullptr;
    QLabel* system_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* found_ = nullptr;
    QCheckBox* latLon_ = nullptr;
    QLabel* xLabel_ = nullptr;
    QLabel* yLabel_ = nullptr;
    QDoubleSpinBox* x_ = nullptr;
    QDoubleSpinBox* y_ = nullptr;
    QDoubleSpinBox* z_ = nullptr;
    QCheckBox* atWater_ = nullptr;
    std::vector<cave::FixedPoint> fixes_;
};

}  // namespace quavin
