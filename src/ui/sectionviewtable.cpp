#include "sectionviewtable.h"

#include "surveyexport.h"

namespace quavin {
namespace {

QString metres(double value) {
    return QString::fromStdString(fixedDecimal(value, 2));
}

// Headings, pitches and temperatures come in tenths.
QString tenths(int64_t value) {
    return QString::fromStdString(fixedDecimal(static_cast<double>(value) / 10.0, 1));
}

const QString kNotMeasured = QStringLiteral("\u2013");

}  // namespace

SectionShotTable::SectionShotTable(QObject* parent) : QAbstractTableModel(parent) {}

void SectionShotTable::setSection(const Section* section) {
    beginResetModel();
    section_ = section;
    endResetModel();
}

int SectionShotTable::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || section_ == nullptr) return 0;
    return static_cast<int>(section_->shots.size());
}

int SectionShotTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString SectionShotTable::cellText(int row, int column) const {
    if (section_ == nullptr || row < 0 || row >= rowCount()) return {};
    const Shot& shot = section_->shots[static_cast<std::size_t>(row)];
    // An EOC shot without length is the instrument's end-of-section mark at the
    // last station, not a leg: it leads nowhere; only the passage measured
    // there, if any, is kept.
    if (!isLeg(shot)) {
        switch (column) {
            case From:
                return QString::number(row);
            case To:
                return QStringLiteral("end");
            case Type:
                return QString::fromStdString(std::string(name(shot.typeShot)));
            case Left:
            case Right:
            case Up:
            case Down:
                break;
            default:
                return {};
        }
    }
    switch (column) {
        case From:
            return QString::number(row);
        case To:
            return QString::number(row + 1);
        case Type:
            return QString::fromStdString(std::string(name(shot.typeShot)));
        case Length:
            return metres(shot.length);
        case HeadingIn:
            return tenths(shot.headingIn);
        case HeadingOut:
            return tenths(shot.headingOut);
        case PitchIn:
            return tenths(shot.pitchIn);
        case PitchOut:
            return tenths(shot.pitchOut);
        case DepthIn:
            return metres(shot.depthIn);
        case DepthOut:
            return metres(shot.depthOut);
        // Four zeros mean the passage was not measured at this station.
        case Left:
            return hasPassage(shot) ? metres(shot.left) : kNotMeasured;
        case Right:
            return hasPassage(shot) ? metres(shot.right) : kNotMeasured;
        case Up:
            return hasPassage(shot) ? metres(shot.up) : kNotMeasured;
        case Down:
            return hasPassage(shot) ? metres(shot.down) : kNotMeasured;
        case Temperature:
            return tenths(shot.temperature);
        case Time:
            return QString::fromStdString(timeOfDayText(shotTime(*section_, shot)));
        case Marker:
            return QString::number(shot.marker);
        default:
            return {};
    }
}

QVariant SectionShotTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return cellText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) {
        const bool text = index.column() == Type || index.column() == Time;
        return QVariant::fromValue(Qt::AlignVCenter | (text ? Qt::AlignLeft : Qt::AlignRight));
    }
    return {};
}

QVariant SectionShotTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    static const char* const titles[ColumnCount] = {"From",
                                                    "To",
                                                    "Type",
                                                    "Length (m)",
                                                    "Heading in (\u00b0)",
                                                    "Heading out (\u00b0)",
                                                    "Pitch in (\u00b0)",
                                                    "Pitch out (\u00b0)",
                                                    "Depth in (m)",
                                                    "Depth out (m)",
                                                    "Left (m)",
                                                    "Right (m)",
                                                    "Up (m)",
                                                    "Down (m)",
                                                    "Temp. (\u00b0C)",
                                                    "Time",
                                                    "Marker"};
    if (section < 0 || section >= ColumnCount) return {};
    return QString::fromUtf8(titles[section]);
}

}  // namespace quavin
