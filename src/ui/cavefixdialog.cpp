/*
 * Dialog that fixes one station of a cave. A combo box chooses one of three stacked pages: a local
 * origin at an altitude, a sump's water surface with the trip's gauge offset, or coordinates in an
 * EPSG system found by code or by name. showSystem follows the EPSG field, the latitude/longitude
 * box and the coordinates, naming the system and relabelling the x and y fields. search fills a
 * list whose rows chooseFound copies into the EPSG field. makeEdit turns the chosen page into a
 * checked cave::FixedPoint and returns an edit that replaces the station's old fix and may store a
 * new gauge offset.
 */
#include "cavefixdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "cavecheck.h"
#include "coordinatesystem.h"

namespace quavin {
namespace {

// A named spin box whose range runs from -bound to bound, with the given decimals and suffix;
// acceleration speeds up stepping while an arrow is held.
QDoubleSpinBox* number(const QString& name, double bound, int decimals, const QString& suffix,
                       QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(-bound, bound);
    box->setDecimals(decimals);
    box->setSuffix(suffix);
    box->setAccelerated(true);
    return box;
}

}  // namespace

// fixes are the cave's fixed points, this station's included; trip is the station's trip, and
// without it the gauge offset cannot be changed.
CaveFixDialog::CaveFixDialog(int64_t caveId, cave::StationRef station, const QString& stationName,
                             std::optional<cave::Trip> trip, QWidget* parent,
                             std::vector<cave::FixedPoint> fixes)
    : CaveEditDialog(QStringLiteral("Fix %1").arg(stationName), QStringLiteral("caveFixDialog"),
                     parent),
      caveId_(caveId),
      station_(station),
      trip_(std::move(trip)),
      fixes_(std::move(fixes)) {
    // An existing fix on this station is only announced here; makeEdit finds it again to remove it
    // when the edit runs.
    const bool fixedAlready =
        std::any_of(fixes_.begin(), fixes_.end(),
                    [&](const cave::FixedPoint& p) { return p.station == station_; });
    auto* intro = new QLabel(fixedAlready ? QStringLiteral("Where is %1? Its fix is replaced by "
                                                           "this one.")
                                                .arg(stationName)
                                          : QStringLiteral("Where is %1?").arg(stationName),
                             this);
    body()->addWidget(intro);
    // The items' order must match the order the pages are added and the Kind values, since one
    // index both picks the page and is switched on in makeEdit.
    kind_ = new QComboBox(this);
    kind_->setObjectName(QStringLiteral("caveFixKind"));
    kind_->addItems({QStringLiteral("A local origin (east 0, north 0) at an altitude"),
                     QStringLiteral("The water surface of a sump (depth 0 there)"),
                     QStringLiteral("Coordinates in a coordinate system")});
    body()->addWidget(kind_);
    pages_ = new QStackedWidget(this);
    body()->addWidget(pages_);

    const double altitudeBound = cave::kMaxAltitudeMetres;
    auto* origin = new QWidget(pages_);
    auto* originForm = new QFormLayout(origin);
    altitude_ =
        number(QStringLiteral("caveFixAltitude"), altitudeBound, 2, QStringLiteral(" m"), origin);
    originForm->addRow(QStringLiteral("Altitude"), altitude_);
    pages_->addWidget(origin);

    auto* water = new QWidget(pages_);
    auto* waterForm = new QFormLayout(water);
    surface_ = number(QStringLiteral("caveFixSurfaceAltitude"), altitudeBound, 2,
                      QStringLiteral(" m"), water);
    waterForm->addRow(QStringLiteral("Altitude of the water surface"), surface_);
    gauge_ = number(QStringLiteral("caveFixGauge"), cave::kMaxDepthOffsetMetres, 2,
                    QStringLiteral(" m"), water);
    // The gauge starts at the trip's current offset, so makeEdit can tell whether the caver
    // changed it.
    if (trip_) gauge_->setValue(trip_->calibration.depthOffset);
    gauge_->setToolTip(
        QStringLiteral("Added to every depth of this station's trip: the gauge reads the "
                       "surface as minus this"));
    waterForm->addRow(QStringLiteral("Gauge offset of the trip"), gauge_);
    gauge_->setEnabled(trip_.has_value());
    auto* meaning = new QLabel(
        QStringLiteral("The station is held at the surface's altitude less the depth the "
                       "gauge read there. Every diver's depth stays the gauge's, below the "
                       "water surface; a fix never changes it."),
        water);
    meaning->setWordWrap(true);
    waterForm->addRow(meaning);
    pages_->addWidget(water);

    auto* coordinates = new QWidget(pages_);
    auto* form = new QFormLayout(coordinates);
    epsg_ = new QLineEdit(coordinates);
    epsg_->setObjectName(QStringLiteral("caveFixEpsg"));
    epsg_->setPlaceholderText(QStringLiteral("EPSG code, e.g. 32633"));
    form->addRow(QStringLiteral("EPSG code"), epsg_);
    system_ = new QLabel(coordinates);
    system_->setObjectName(QStringLiteral("caveFixSystem"));
    system_->setWordWrap(true);
    form->addRow(QString(), system_);
    search_ = new QLineEdit(coordinates);
    search_->setObjectName(QStringLiteral("caveFixSearch"));
    search_->setPlaceholderText(QStringLiteral("or find by name: UTM 33N, WGS 84"));
    form->addRow(QStringLiteral("Find"), search_);
    found_ = new QListWidget(coordinates);
    found_->setObjectName(QStringLiteral("caveFixFound"));
    found_->setMaximumHeight(120);
    form->addRow(QString(), found_);
    latLon_ = new QCheckBox(QStringLiteral("Type latitude and longitude instead"), coordinates);
    latLon_->setToolTip(
        QStringLiteral("Degrees in the system's datum, converted to its grid by PROJ"));
    latLon_->setObjectName(QStringLiteral("caveFixLatLon"));
    form->addRow(QString(), latLon_);
    xLabel_ = new QLabel(coordinates);
    yLabel_ = new QLabel(coordinates);
    // x and y hold either grid metres or degrees, depending on the system and the check box, hence
    // six decimals and a range ten times kMaxLocalCoordinateMetres.
    x_ = number(QStringLiteral("caveFixX"), cave::kMaxLocalCoordinateMetres * 10.0, 6, QString(),
                coordinates);
    y_ = number(QStringLiteral("caveFixY"), cave::kMaxLocalCoordinateMetres * 10.0, 6, QString(),
                coordinates);
    z_ = number(QStringLiteral("caveFixZ"), altitudeBound, 2, QStringLiteral(" m"), coordinates);
    form->addRow(xLabel_, x_);
    form->addRow(yLabel_, y_);
    form->addRow(QStringLiteral("Altitude"), z_);
    atWater_ =
        new QCheckBox(QStringLiteral("A sump's water surface is here (depth 0)"), coordinates);
    atWater_->setObjectName(QStringLiteral("caveFixCoordinatesWater"));
    atWater_->setToolTip(
        QStringLiteral("The altitude is the water surface's: the station is held below it by "
                       "the depth its gauge read. Depths stay the gauge's, below the water "
                       "surface; automatic declination gets its coordinates."));
    form->addRow(QString(), atWater_);
    pages_->addWidget(coordinates);

    connect(kind_, &QComboBox::currentIndexChanged, pages_, &QStackedWidget::setCurrentIndex);
    connect(epsg_, &QLineEdit::textChanged, this, &CaveFixDialog::showSystem);
    connect(latLon_, &QCheckBox::toggled, this, &CaveFixDialog::showSystem);
    // A change in the coordinates reruns showSystem, because a geographic system's text names the
    // UTM zone that holds the typed position.
    connect(x_, &QDoubleSpinBox::valueChanged, this, &CaveFixDialog::showSystem);
    connect(y_, &QDoubleSpinBox::valueChanged, this, &CaveFixDialog::showSystem);
    connect(search_, &QLineEdit::returnPressed, this, [this] { search(search_->text()); });
    // Typing searches only from three characters on; Return searches whatever is typed.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.trimmed().size() >= 3) search(text);
    });
    // Choosing a row fills the EPSG field, whose textChanged then runs showSystem.
    connect(found_, &QListWidget::currentRowChanged, this, &CaveFixDialog::chooseFound);
    showSystem();
    setMinimumWidth(460);
}

void CaveFixDialog::setKind(Kind kind) {
    // The Kind value is used directly as the combo index.
    kind_->setCurrentIndex(kind);
}

void CaveFixDialog::search(const QString& text) {
    // The list's signals stay blocked while it is rebuilt, so clearing and refilling it does not
    // reach chooseFound and overwrite the EPSG field.
    const QSignalBlocker quiet(found_);
    found_->clear();
    const std::string words = text.trimmed().toStdString();
    if (words.empty()) return;
    for (const cave::CoordinateSystem& system : cave::searchCoordinateSystems(words)) {
        auto* item = new QListWidgetItem(
            QStringLiteral("EPSG:%1  %2").arg(system.epsg).arg(QString::fromStdString(system.name)),
            found_);
        // chooseFound reads the code kept under Qt::UserRole; the no-match row has none and no
        // flags, so it cannot be chosen.
        item->setData(Qt::UserRole, system.epsg);
    }
    if (found_->count() == 0) {
        auto* none =
            new QListWidgetItem(QStringLiteral("No coordinate system has that name"), found_);
        none->setFlags(Qt::NoItemFlags);
    }
}

void CaveFixDialog::chooseFound(int row) {
    const QListWidgetItem* item = found_->item(row);
    // Row -1 after the list is cleared and the no-match row have no code and change nothing.
    if (!item || !item->data(Qt::UserRole).isValid()) return;
    epsg_->setText(QString::number(item->data(Qt::UserRole).toInt()));
}

std::optional<int> CaveFixDialog::epsg() const {
    return cave::parseEpsgCode(epsg_->text().trimmed().toStdString());
}

void CaveFixDialog::showSystem() {
    const std::optional<int> code = epsg();
    const std::optional<cave::CoordinateSystem> system =
        code ? cave::lookupEpsg(*code) : std::nullopt;
    // An empty field shows nothing; a code that does not parse or that lookupEpsg does not know
    // says PROJ does not know it; a known one is named.
    if (epsg_->text().trimmed().isEmpty()) {
        system_->setText(QString());
    } else if (!system) {
        system_->setText(QStringLiteral("Not a coordinate system PROJ knows"));
    } else {
        // PROJ's area names the band first, then every country in it: the
        // band is what tells a caver it is the right zone.
        QString area = QString::fromStdString(system->areaName);
        // Only the text before the first ". " is kept; an area without one, or beginning with one
        // (end 0), stays whole.
        if (const qsizetype end = area.indexOf(QStringLiteral(". ")); end > 0) area.truncate(end);
        QString text =
            QStringLiteral("%1. Area of use: %2").arg(QString::fromStdString(system->name), area);
        if (system->geographic) {
            // Latitude/longitude is kept as typed; the cave is worked out in
            // the UTM zone that holds it.
            const int zone = cave::utmZoneEpsg({x_->value(), y_->value()});
            // A zone of 0 is looked up as nothing, and the sentence about the UTM zone is left
            // out.
            const auto utm = zone ? cave::lookupEpsg(zone) : std::nullopt;
            if (utm) {
                text += QStringLiteral(
                            ". Kept as typed; the cave is worked out in EPSG:%1 %2, "
                            "the UTM zone that holds it.")
                            .arg(zone)
                            .arg(QString::fromStdString(utm->name));
            }
        }
        system_->setText(text);
        system_->setToolTip(QString::fromStdString(system->areaName));
    }
    // Degrees are asked for when the box is ticked or when the system itself is geographic, even
    // with the box unticked.
    const bool degrees = latLon_->isChecked() || (system && system->geographic);
    xLabel_->setText(degrees ? QStringLiteral("Latitude (\u00B0 north)")
                             : QStringLiteral("Easting (m)"));
    yLabel_->setText(degrees ? QStringLiteral("Longitude (\u00B0 east)")
                             : QStringLiteral("Northing (m)"));
}

std::optional<CaveEdit> CaveFixDialog::makeEdit() {
    cave::FixedPoint point;
    point.station = station_;
    std::optional<cave::Calibration> calibration;
    switch (kind_->currentIndex()) {
        case LocalOrigin:
            point.kind = cave::FixedPoint::Kind::LocalOrigin;
            point.z = altitude_->value();
            break;
        case WaterSurface:
            point.kind = cave::FixedPoint::Kind::WaterSurface;
            point.z = surface_->value();
            // The calibration is only set when the gauge differs from the trip's offset; otherwise
            // it stays empty and the edit leaves the trip alone.
            if (trip_ && gauge_->value() != trip_->calibration.depthOffset) {
                calibration = trip_->calibration;
                calibration->depthOffset = gauge_->value();
            }
            break;
        default: {
            point.kind = cave::FixedPoint::Kind::Coordinates;
            const std::optional<int> code = epsg();
            const std::optional<cave::CoordinateSystem> system =
                code ? cave::lookupEpsg(*code) : std::nullopt;
            // An unparsable code and one lookupEpsg does not know both stop here; the message
            // depends on whether the field is empty.
            if (!system) {
                showProblem(epsg_->text().trimmed().isEmpty()
                                ? QStringLiteral("Give the coordinate system's EPSG code, or "
                                                 "find it by name.")
                                : QStringLiteral("EPSG:%1 is not a coordinate system PROJ knows.")
                                      .arg(epsg_->text().trimmed()));
                return std::nullopt;
            }
            // The looked-up system's code is stored rather than the text as typed.
            point.epsg = system->epsg;
            // Latitude first, as a caver reads it off a map or a GPS.
            if (latLon_->isChecked() || system->geographic) {
                const cave::LatLon at{x_->value(), y_->value()};
                // Out-of-range degrees are refused before PROJ is asked to convert them.
                if (at.latitude < -90.0 || at.latitude > 90.0 || at.longitude < -180.0 ||
                    at.longitude > 180.0) {
                    showProblem(
                        QStringLiteral("A latitude is within 90\u00B0 and a longitude "
                                       "within 180\u00B0 of 0."));
                    return std::nullopt;
                }
                // The pair is the system's grid position: first becomes x, second becomes y.
                const auto grid = cave::fromLatLon(system->epsg, at);
                if (!grid) {
                    showProblem(QStringLiteral("PROJ cannot place that latitude and longitude "
                                               "in EPSG:%1.")
                                    .arg(system->epsg));
                    return std::nullopt;
                }
                point.x = grid->first;
                point.y = grid->second;
            } else {
                point.x = x_->value();
                point.y = y_->value();
            }
            point.z = z_->value();
            // The water box turns the coordinate fix into a water-surface fix while keeping its
            // EPSG code, x, y and altitude.
            if (atWater_->isChecked()) point.kind = cave::FixedPoint::Kind::WaterSurface;
            // fixedPointProblem's text is shown as it stands, and no edit is made.
            if (const auto problem = cave::fixedPointProblem(point)) {
                showProblem(QString::fromStdString(*problem));
                return std::nullopt;
            }
        }
    }
    // The station's own fix is replaced; any other fix the new one cannot
    // stand beside is said here, with what to do in the window.
    std::optional<cave::FixedPoint> replaced;
    std::vector<cave::FixedPoint> others;
    // The station's own fix is the one to replace (the last of them if several match); every other
    // fix is checked for a clash with the new point.
    for (const cave::FixedPoint& other : fixes_) {
        if (other.station == station_) {
            replaced = other;
        } else {
            others.push_back(other);
        }
    }
    if (const auto clash = cave::fixedPointClash(point, others)) {
        showProblem(QString::fromStdString(*clash));
        return std::nullopt;
    }
    // The edit captures copies of these values rather than this, so it does not read the dialog's
    // members when it runs on the library's worker.
    const int64_t caveId = caveId_;
    // A trip id of 0 stands when there is no trip; it is only used with a calibration, which needs
    // a trip.
    const int64_t tripId = trip_ ? trip_->id : 0;
    return [caveId, point, calibration, tripId, replaced](CaveStore& store) {
        // The old fix is removed before the new one is added.
        if (replaced) store.removeFixedPoint(caveId, replaced->id);
        try {
            store.addFixedPoint(caveId, point);
        } catch (...) {
            // The old fix comes back rather than the station left unfixed.
            if (replaced) store.addFixedPoint(caveId, *replaced);
            // The error still reaches the caller after the old fix is restored, so the dialog
            // shows it as a refusal.
            throw;
        }
        // The gauge offset is written only once the new fix has been added.
        if (calibration) store.setCalibration(tripId, *calibration);
    };
}

}  // namespace quavin
