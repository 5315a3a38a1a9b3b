// A trip of the cave: its calibration (declination found from the fixed
// point's place, a value typed, or not set; tape, compass and depth
// offsets), its team, each with their roles, and its notes.
#pragma once

#include "cave.h"
#include "caveeditdialog.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QTableWidget;

namespace quavin {

class CaveTripDialog : public CaveEditDialog {
    Q_OBJECT

public:
    enum DeclinationChoice { Automatic = 0, Value = 1, NotSet = 2 };

    CaveTripDialog(cave::Trip trip, const QString& tripName, QWidget* parent);

    // A new empty row of the team, its name cell chosen.
    void addMember();

protected:
    std::optional<CaveEdit> makeEdit() override;

private:
    void showDeclination();

    cave::Trip trip_;
    QComboBox* declination_ = nullptr;
    QDoubleSpinBox* degrees_ = nullptr;
    QLabel* declinationHelp_ = nullptr;
    QDoubleSpinBox* tape_ = nullptr;
    QDoubleSpinBox* compass_ = nullptr;
    QDoubleSpinBox* depth_ = nullptr;
    QTableWidget* team_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
};

}  // namespace quavin
