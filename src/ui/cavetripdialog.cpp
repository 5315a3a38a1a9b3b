/*
 * Edits one trip: its declination mode and value, the tape, compass and depth offsets, the team
 * and the notes. The constructor fills the widgets from a copy of the trip, and showDeclination
 * keeps the degrees box and help text in step with the chosen mode. makeEdit reads the widgets
 * back and checks them. It then returns a store operation that writes only what changed: the team
 * and notes through updateTrip, and the calibration through setCalibration.
 */
#include "cavetripdialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "cavecheck.h"
#include "theme.h"

namespace quavin {
namespace {

// Makes a spin box ranging from -bound to bound with two decimals; QDoubleSpinBox clamps a
// starting value outside that range.
QDoubleSpinBox* offset(const QString& name, double bound, const QString& suffix, double value,
                       QWidget* parent) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(-bound, bound);
    box->setDecimals(2);
    box->setSuffix(suffix);
    box->setValue(value);
    return box;
}

// Shows a role list comma-separated, the form makeEdit splits back: {"tape","notes"} shows as
// "tape, notes".
QString joined(const std::vector<std::string>& words) {
    QStringList list;
    for (const std::string& word : words) list << QString::fromStdString(word);
    return list.join(QStringLiteral(", "));
}

}  // namespace

CaveTripDialog::CaveTripDialog(cave::Trip trip, const QString& tripName, QWidget* parent)
    : CaveEditDialog(QStringLiteral("Trip of %1").arg(tripName), QStringLiteral("caveTripDialog"),
                     parent),
      trip_(std::move(trip)) {
    const cave::Calibration& calibration = trip_.calibration;
    auto* form = new QFormLayout;
    body()->addLayout(form);
    declination_ = new QComboBox(this);
    declination_->setObjectName(QStringLiteral("caveTripDeclination"));
    declination_->addItems({QStringLiteral("Automatic, from the fixed point's place and the date"),
                            QStringLiteral("A value I give"), QStringLiteral("Not set")});
    // The combo's rows follow the order of the Automatic, Value and NotSet enumerators, so indices
    // map directly; any declination other than Auto or Degrees shows as Not set.
    declination_->setCurrentIndex(
        calibration.declination == cave::Calibration::Declination::Auto      ? Automatic
        : calibration.declination == cave::Calibration::Declination::Degrees ? Value
                                                                             : NotSet);
    form->addRow(QStringLiteral("Declination"), declination_);
    // The box is loaded with the stored declinationDegrees even when it is hidden because the mode
    // is not Value.
    degrees_ = offset(QStringLiteral("caveTripDegrees"), cave::kMaxDeclinationDegrees,
                      QStringLiteral("\u00B0"), calibration.declinationDegrees, this);
    form->addRow(QString(), degrees_);
    declinationHelp_ = new QLabel(this);
    declinationHelp_->setObjectName(QStringLiteral("caveTripDeclinationHelp"));
    declinationHelp_->setWordWrap(true);
    declinationHelp_->setFont(theme::font(9));
    declinationHelp_->setStyleSheet(QStringLiteral("color: rgba(0,0,0,0.6);"));
    form->addRow(QString(), declinationHelp_);
    tape_ = offset(QStringLiteral("caveTripTape"), cave::kMaxTapeOffsetMetres, QStringLiteral(" m"),
                   calibration.tapeOffset, this);
    tape_->setToolTip(QStringLiteral("Added to every length of the trip"));
    form->addRow(QStringLiteral("Tape offset"), tape_);
    compass_ = offset(QStringLiteral("caveTripCompass"), cave::kMaxCompassOffsetDegrees,
                      QStringLiteral("\u00B0"), calibration.compassOffset, this);
    compass_->setToolTip(QStringLiteral("Added to every heading of the trip"));
    form->addRow(QStringLiteral("Compass offset"), compass_);
    depth_ = offset(QStringLiteral("caveTripDepth"), cave::kMaxDepthOffsetMetres,
                    QStringLiteral(" m"), calibration.depthOffset, this);
    depth_->setToolTip(QStringLiteral("Added to every depth of the trip (the water level)"));
    form->addRow(QStringLiteral("Depth offset"), depth_);

    body()->addWidget(new QLabel(QStringLiteral("Team (roles: tape, compass, notes, diver, "
                                                "... separated by commas)"),
                                 this));
    team_ = new QTableWidget(0, 2, this);
    team_->setObjectName(QStringLiteral("caveTripTeam"));
    team_->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Roles")});
    team_->horizontalHeader()->setStretchLastSection(true);
    team_->verticalHeader()->hide();
    team_->setMinimumHeight(110);
    // One row per existing member, with the member's roles joined into one cell.
    for (const cave::TeamMember& member : trip_.team) {
        const int row = team_->rowCount();
        team_->insertRow(row);
        team_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(member.name)));
        team_->setItem(row, 1, new QTableWidgetItem(joined(member.roles)));
    }
    body()->addWidget(team_);
    auto* add = new QPushButton(QStringLiteral("Add a person"), this);
    add->setObjectName(QStringLiteral("caveTripAddMember"));
    // Not auto-default, so Enter pressed while it has focus does not add a row.
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &CaveTripDialog::addMember);
    body()->addWidget(add, 0, Qt::AlignLeft);

    body()->addWidget(new QLabel(QStringLiteral("Notes"), this));
    notes_ = new QPlainTextEdit(QString::fromStdString(trip_.notes), this);
    notes_->setObjectName(QStringLiteral("caveTripNotes"));
    notes_->setMaximumHeight(90);
    body()->addWidget(notes_);

    connect(declination_, &QComboBox::currentIndexChanged, this, &CaveTripDialog::showDeclination);
    // Called once to set the starting mode's visibility and help, because the signal fires only on
    // later changes.
    showDeclination();
    setMinimumWidth(480);
}

void CaveTripDialog::showDeclination() {
    const int choice = declination_->currentIndex();
    // The degrees box is shown only when the caver gives the value.
    degrees_->setVisible(choice == Value);
    switch (choice) {
        case Automatic:
            declinationHelp_->setText(QStringLiteral(
                "Found from the place of a fixed point in a coordinate system and the trip's "
                "date (a cave with no such fixed point gets none)."));
            break;
        case Value:
            declinationHelp_->setText(QStringLiteral(
                "Degrees from magnetic to true north, east positive. With a fixed point in a "
                "coordinate system the grid convergence there is applied as well, so that "
                "bearings point to the grid's north."));
            break;
        // Any other index, which here means Not set, gets this text.
        default:
            declinationHelp_->setText(
                QStringLiteral("Not set: magnetic bearings are taken as true, and every export "
                               "says so."));
    }
}

void CaveTripDialog::addMember() {
    const int row = team_->rowCount();
    team_->insertRow(row);
    team_->setItem(row, 0, new QTableWidgetItem);
    team_->setItem(row, 1, new QTableWidgetItem);
    // The new row's name cell becomes current, so typing goes straight into it.
    team_->setCurrentCell(row, 0);
}

std::optional<CaveEdit> CaveTripDialog::makeEdit() {
    // Works on a copy, so trip_ keeps the state the dialog opened with for the change checks
    // below.
    cave::Trip trip = trip_;
    trip.team.clear();
    for (int row = 0; row < team_->rowCount(); ++row) {
        const QTableWidgetItem* nameItem = team_->item(row, 0);
        const QTableWidgetItem* rolesItem = team_->item(row, 1);
        const QString name = nameItem ? nameItem->text().trimmed() : QString();
        const QString roles = rolesItem ? rolesItem->text() : QString();
        // A name of only spaces counts as empty, so such a row is either skipped or refused.
        if (name.isEmpty()) {
            if (!roles.trimmed().isEmpty()) {
                showProblem(
                    QStringLiteral("Row %1 of the team has roles but no name.").arg(row + 1));
                return std::nullopt;
            }
            continue;  // an empty row is no one
        }
        cave::TeamMember member;
        member.name = name.toStdString();
        // Splits roles on commas. SkipEmptyParts drops empty pieces and the trimmed check drops
        // pieces of only spaces, so "tape, , notes " gives tape and notes.
        for (const QString& role : roles.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!role.trimmed().isEmpty()) member.roles.push_back(role.trimmed().toStdString());
        }
        trip.team.push_back(std::move(member));
    }
    // Notes are trimmed, so adding only surrounding blank space to notes that were already trimmed
    // counts as no change.
    trip.notes = notes_->toPlainText().trimmed().toStdString();
    cave::Calibration calibration = trip_.calibration;
    const int choice = declination_->currentIndex();
    calibration.declination = choice == Automatic ? cave::Calibration::Declination::Auto
                              : choice == Value   ? cave::Calibration::Declination::Degrees
                                                  : cave::Calibration::Declination::NotSet;
    // The degrees are zeroed unless Value is chosen, so switching to another mode discards the
    // number typed.
    calibration.declinationDegrees = choice == Value ? degrees_->value() : 0.0;
    calibration.tapeOffset = tape_->value();
    calibration.compassOffset = compass_->value();
    calibration.depthOffset = depth_->value();
    // The calibration is checked before anything is compared or returned; on a problem the message
    // is shown and no edit is made.
    if (const auto problem = cave::calibrationProblem(calibration)) {
        showProblem(QString::fromStdString(*problem));
        return std::nullopt;
    }
    // The trip given to updateTrip keeps the old calibration, so the team update cannot alter it;
    // the new calibration is written only through setCalibration.
    trip.calibration = trip_.calibration;
    // Team and notes share one flag because updateTrip writes both.
    const bool teamChanged = trip.team != trip_.team || trip.notes != trip_.notes;
    const bool calibrated = calibration != trip_.calibration;
    // The lambda captures copies and holds nothing from the dialog; when neither flag is set it
    // does nothing to the store.
    return [trip, calibration, teamChanged, calibrated](CaveStore& store) {
        if (teamChanged) store.updateTrip(trip);
        if (calibrated) store.setCalibration(trip.id, calibration);
    };
}

}  // namespace quavin
