/*
 * Presents the parts of a corrected survey section as a flat Qt table model. The parts are held
 * through a shared pointer to an immutable vector. rows_ maps each row to a part, a shot index and
 * the station among that part's live shots. rebuildRows recomputes rows_ after every parts change,
 * and every lookup goes through rows_ into parts_. setParts either resets the model or, when the
 * row count per part is unchanged, compares the old and new rows and emits one dataChanged over
 * the span that differs; setHints does the same for hints. data derives the text, styling,
 * tooltips and custom roles from each shot's correction flags and hints. setData forwards an edit
 * to editor_ and emits refused with its reason.
 */
#include "sectionviewtable.h"

#include <QColor>
#include <QFont>
#include <algorithm>
#include <utility>

#include "correctionvalue.h"
#include "surveyexport.h"

namespace quavin {
namespace {

// Lengths, depths and passage dimensions are shown with two decimals, as fixedDecimal renders
// them.
QString metres(double value) {
    return QString::fromStdString(fixedDecimal(value, 2));
}

// Headings, pitches and temperatures come in tenths.
QString tenths(int64_t value) {
    // The stored integer is divided by ten and shown with one decimal, so 1234 becomes "123.4".
    return QString::fromStdString(fixedDecimal(static_cast<double>(value) / 10.0, 1));
}

// This en dash appears in From and To for deleted shots, and in passage cells where nothing was
// measured.
const QString kNotMeasured = QStringLiteral("\u2013");

// Corrected cells: a pale amber the eye finds in a long table; hints: pale red.
const QColor kCorrectedBackground(0xFF, 0xF3, 0xD6);
const QColor kHintBackground(0xFD, 0xE7, 0xE4);
const QColor kDeletedText(0x9E, 0x9E, 0x9E);

// Part 0 shows the bare station number. Each later part is prefixed with its section name and a
// dot, so station 3 of a part named B reads "B.3".
QString stationText(const CorrectedSection& part, std::size_t station) {
    if (part.part == 0) return QString::number(station);
    return QString::fromStdString(part.section.name) + QLatin1Char('.') + QString::number(station);
}

}  // namespace

SectionShotTable::SectionShotTable(QObject* parent) : QAbstractTableModel(parent) {}

void SectionShotTable::setSection(const Section* section) {
    // A null section gives an empty table. Going through setParts means a section load follows the
    // same reset-or-diff path as a corrected one.
    setParts(std::make_shared<const std::vector<CorrectedSection>>(
        section ? uncorrected(*section) : std::vector<CorrectedSection>{}));
}

namespace {

bool sameOriginals(const CorrectedShot& a, const CorrectedShot& b) {
    // The originals are compared in order and must have equal length.
    return std::equal(
        a.originals.begin(), a.originals.end(), b.originals.begin(), b.originals.end(),
        [](const auto& x, const auto& y) { return x.field == y.field && x.value == y.value; });
}

bool sameShot(const CorrectedShot& a, const CorrectedShot& b) {
    // The row counts as unchanged only when every flag, the readings, the note and the originals
    // are all equal.
    return a.key == b.key && a.deleted == b.deleted && a.inserted == b.inserted &&
           a.reversed == b.reversed && a.shot == b.shot && a.note == b.note && sameOriginals(a, b);
}

// What every row shows of its part: station names and the date of its times.
bool samePartHeading(const CorrectedSection& a, const CorrectedSection& b) {
    return a.part == b.part && a.section.name == b.section.name &&
           a.section.dateSurvey == b.section.dateSurvey;
}

// A deleted row has no station, and a station can lie past the end of the notes. Both get a static
// empty string, so comparisons never index out of range.
const std::string& noteAt(const CorrectedSection& part, std::optional<std::size_t> station) {
    static const std::string kNoNote;
    return station && *station < part.stationNotes.size() ? part.stationNotes[*station] : kNoNote;
}

std::optional<std::size_t> nextStation(std::optional<std::size_t> station) {
    // This is the station a row ends at. The To cell shows its note flag, so that note must be
    // compared too.
    return station ? std::optional(*station + 1) : std::nullopt;
}

// The notes of the stations a row starts and ends at.
bool sameNotes(const CorrectedSection& a, std::optional<std::size_t> stationA,
               const CorrectedSection& b, std::optional<std::size_t> stationB) {
    return noteAt(a, stationA) == noteAt(b, stationB) &&
           noteAt(a, nextStation(stationA)) == noteAt(b, nextStation(stationB));
}

bool sameHints(const std::vector<TableHint>& a, const std::vector<TableHint>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.field == y.field && x.reason == y.reason;
    });
}

}  // namespace

void SectionShotTable::setParts(SharedParts parts) {
    // A null pointer is replaced by an empty vector, so parts_ is never null.
    if (!parts) parts = std::make_shared<const std::vector<CorrectedSection>>();
    const std::vector<CorrectedSection>& before = *parts_;
    const std::vector<CorrectedSection>& after = *parts;
    // Equal part counts and equal shot counts per part give the same rows in the same order, so
    // the old and new rows can be paired by index. Deleting or restoring a shot keeps this shape
    // but shifts station indices; the per-row station comparison catches that.
    const bool sameShape = [&] {
        if (after.size() != before.size()) return false;
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i].shots.size() != before[i].shots.size()) return false;
        }
        return true;
    }();
    // With no rows yet there is no selection or scroll to keep, so a reset costs nothing.
    if (!sameShape || rows_.empty()) {
        beginResetModel();
        parts_ = std::move(parts);
        rebuildRows();
        endResetModel();
        return;
    }
    // An edit in place: the rows stay, so the selection and scroll do too;
    // only the rows that show something new are redrawn.
    const std::vector<RowRef> rowsBefore = rows_;
    // before refers to the old vector. kept holds the old pointer so that vector stays alive until
    // this function returns, after parts_ has moved on.
    const SharedParts kept = std::exchange(parts_, std::move(parts));
    rebuildRows();
    std::vector<bool> sameHeading(after.size());
    for (std::size_t p = 0; p < after.size(); ++p) {
        sameHeading[p] = samePartHeading(before[p], after[p]);
    }
    // first starts past the end and last at -1. If no row differs, first > last and rowsChanged
    // does nothing.
    int first = rowCount();
    int last = -1;
    for (int row = 0; row < rowCount(); ++row) {
        const RowRef& was = rowsBefore[static_cast<std::size_t>(row)];
        const RowRef& is = rows_[static_cast<std::size_t>(row)];
        const std::size_t p = static_cast<std::size_t>(is.part);
        const bool same = sameHeading[p] && was.station == is.station &&
                          sameShot(before[p].shots[was.shot], after[p].shots[is.shot]) &&
                          sameNotes(before[p], was.station, after[p], is.station);
        // For example, if only rows 3 and 7 differ, one dataChanged covers rows 3 to 7, including
        // the unchanged rows between them.
        if (same) continue;
        first = std::min(first, row);
        last = row;
    }
    rowsChanged(first, last);
}

void SectionShotTable::setHints(std::vector<std::vector<TableHint>> hints) {
    int first = rowCount();
    int last = -1;
    static const std::vector<TableHint> kNoHints;
    // Rows beyond either vector get the empty list. Hints shorter than before therefore clear the
    // rows they no longer reach, and those rows count as changed.
    const auto of = [](const std::vector<std::vector<TableHint>>& all, int row) -> const auto& {
        const std::size_t r = static_cast<std::size_t>(row);
        return r < all.size() ? all[r] : kNoHints;
    };
    for (int row = 0; row < rowCount(); ++row) {
        if (sameHints(of(hints_, row), of(hints, row))) continue;
        first = std::min(first, row);
        last = row;
    }
    hints_ = std::move(hints);
    rowsChanged(first, last);
}

void SectionShotTable::rowsChanged(int first, int last) {
    if (first > last) return;
    // The change always spans every column, because a row's hints and corrections can touch any
    // cell.
    emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

// live counts only the shots that are not deleted, and it restarts at 0 in each part. Shots [kept,
// deleted, kept] get stations 0, none and 1.
void SectionShotTable::rebuildRows() {
    rows_.clear();
    for (std::size_t p = 0; p < parts_->size(); ++p) {
        const CorrectedSection& part = (*parts_)[p];
        std::size_t live = 0;
        for (std::size_t s = 0; s < part.shots.size(); ++s) {
            RowRef ref{static_cast<int>(p), s, std::nullopt};
            if (!part.shots[s].deleted) ref.station = live++;
            rows_.push_back(ref);
        }
    }
}

int SectionShotTable::rowCount(const QModelIndex& parent) const {
    // The table is flat: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SectionShotTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

const CorrectedShot* SectionShotTable::shotAt(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    const RowRef& ref = rows_[static_cast<std::size_t>(row)];
    // The pointer goes into the shared vector and is valid only while parts_ still holds that
    // vector, that is, until the next setParts or setSection.
    return &(*parts_)[static_cast<std::size_t>(ref.part)].shots[ref.shot];
}

int SectionShotTable::partOf(int row) const {
    if (row < 0 || row >= rowCount()) return -1;
    return rows_[static_cast<std::size_t>(row)].part;
}

std::optional<int> SectionShotTable::stationOf(int row) const {
    if (row < 0 || row >= rowCount()) return std::nullopt;
    const auto& station = rows_[static_cast<std::size_t>(row)].station;
    // A deleted shot has no station, so stationOf returns nothing for it, as it does outside the
    // table.
    if (!station) return std::nullopt;
    return static_cast<int>(*station);
}

std::optional<ShotField> SectionShotTable::fieldOf(int column) {
    // From, To, Temperature, Time and Marker map to no field. flags therefore never makes them
    // editable, and they never show as corrected.
    switch (column) {
        case Type:
            return ShotField::Type;
        case Length:
            return ShotField::Length;
        case HeadingIn:
            return ShotField::HeadingIn;
        case HeadingOut:
            return ShotField::HeadingOut;
        case PitchIn:
            return ShotField::PitchIn;
        case PitchOut:
            return ShotField::PitchOut;
        case DepthIn:
            return ShotField::DepthIn;
        case DepthOut:
            return ShotField::DepthOut;
        case Left:
            return ShotField::Left;
        case Right:
            return ShotField::Right;
        case Up:
            return ShotField::Up;
        case Down:
            return ShotField::Down;
        case Note:
            return ShotField::Note;
        default:
            return std::nullopt;
    }
}

int SectionShotTable::columnOf(ShotField field) {
    // This is a linear search through fieldOf. It returns -1 when no column edits the field.
    for (int column = 0; column < ColumnCount; ++column) {
        if (fieldOf(column) == field) return column;
    }
    return -1;
}

QString SectionShotTable::cellText(int row, int column) const {
    const CorrectedShot* corrected = shotAt(row);
    if (!corrected) return {};
    const RowRef& ref = rows_[static_cast<std::size_t>(row)];
    const CorrectedSection& part = (*parts_)[static_cast<std::size_t>(ref.part)];
    const Shot& shot = corrected->shot;
    // The note is returned before the leg test, so even a non-leg shot shows its note.
    if (column == Note) return QString::fromStdString(corrected->note);
    if (column == From || column == To) {
        if (!ref.station) return kNotMeasured;
        // To is the station after the start. For a non-leg, To shows "end" rather than a station.
        const std::size_t station = *ref.station + (column == To ? 1 : 0);
        if (column == To && !isLeg(shot)) return QStringLiteral("end");
        QString text = stationText(part, station);
        // The flag marks a station that has a non-empty note; the tooltip shows the note's text.
        if (station < part.stationNotes.size() && !part.stationNotes[station].empty()) {
            text += QStringLiteral(" \u2691");  // a flag: the station has a note
        }
        return text;
    }
    // An EOC shot without length is the instrument's end-of-section mark at the
    // last station, not a leg: it leads nowhere; only the passage measured
    // there, if any, is kept.
    if (!isLeg(shot)) {
        // For a non-leg, only Type and the four passage columns fall through; every other cell is
        // blank.
        switch (column) {
            case Type:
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
            // When hasPassage is false, all four passage cells show the dash instead of their
            // zeros.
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
            // The time of day is derived from the part's section together with the shot.
            return QString::fromStdString(timeOfDayText(shotTime(part.section, shot)));
        case Marker:
            return QString::number(shot.marker);
        default:
            return {};
    }
}

// The lines are joined with newlines. An empty result means nothing to say, and data then gives no
// tooltip at all.
QString SectionShotTable::tooltip(int row, int column) const {
    const CorrectedShot* shot = shotAt(row);
    if (!shot) return {};
    QStringList lines;
    if (shot->deleted) {
        lines << QStringLiteral("Deleted: this shot no longer counts (Delete again restores it).");
    }
    if (const auto field = fieldOf(column); field && *field != ShotField::Note) {
        // original returns an entry only for a corrected field; the note column is excluded here.
        if (const std::string* original = shot->original(*field)) {
            const QString was =
                original->empty() ? QStringLiteral("nothing") : QString::fromStdString(*original);
            // A shot typed by hand has no reading: its first value is what was typed.
            lines << (shot->inserted ? QStringLiteral("Corrected. First typed as %1.").arg(was)
                                     : QStringLiteral("Corrected. The Quavin read %1.").arg(was));
        }
    }
    if (column == From || column == To) {
        const RowRef& ref = rows_[static_cast<std::size_t>(row)];
        const CorrectedSection& part = (*parts_)[static_cast<std::size_t>(ref.part)];
        if (ref.station) {
            const std::size_t station = *ref.station + (column == To ? 1 : 0);
            if (station < part.stationNotes.size() && !part.stationNotes[station].empty()) {
                const std::string& note = part.stationNotes[station];
                // A note that leadGrade recognises is labelled with its grade; any other note is
                // labelled "Note:".
                const auto grade = leadGrade(note);
                lines << (grade ? QStringLiteral("Lead, grade %1: ").arg(QChar::fromLatin1(*grade))
                                : QStringLiteral("Note: ")) +
                             QString::fromStdString(note);
            }
        }
        if (column == From && shot->reversed)
            lines << QStringLiteral("Reversed: measured the other way.");
        if (column == From && shot->inserted) lines << QStringLiteral("Typed by hand.");
    }
    if (static_cast<std::size_t>(row) < hints_.size()) {
        for (const TableHint& hint : hints_[static_cast<std::size_t>(row)]) {
            // A hint with no field belongs to the From column. A hint on Length shows only in the
            // Length cell.
            const int hinted = hint.field ? columnOf(*hint.field) : From;
            if (hinted == column) lines << QStringLiteral("Worth a look: ") + hint.reason;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QVariant SectionShotTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = index.row();
    const int column = index.column();
    const CorrectedShot* shot = shotAt(row);
    if (!shot) return {};
    const auto field = fieldOf(column);
    // corrected can be true only in columns that map to a field.
    const bool corrected = field && shot->corrected(*field);
    switch (role) {
        case Qt::DisplayRole:
            return cellText(row, column);
        case Qt::EditRole:
            if (field == ShotField::Note) return QString::fromStdString(shot->note);
            if (field) return QString::fromStdString(fieldText(shot->shot, *field));
            return {};
        case Qt::TextAlignmentRole: {
            const bool text = column == Type || column == Time || column == Note;
            return QVariant::fromValue(Qt::AlignVCenter | (text ? Qt::AlignLeft : Qt::AlignRight));
        }
        case Qt::FontRole: {
            // Plain cells get no font, so the view keeps its own. Corrected or inserted cells are
            // italic, and deleted ones are struck out.
            if (!corrected && !shot->deleted && !shot->inserted) return {};
            QFont font;
            font.setItalic(corrected || shot->inserted);
            font.setStrikeOut(shot->deleted);
            return font;
        }
        case Qt::ForegroundRole:
            if (shot->deleted) return kDeletedText;
            return {};
        case Qt::BackgroundRole: {
            if (shot->deleted) return {};
            // A deleted row gets no background at all. Otherwise a hint outranks a correction, and
            // the hint test reuses HintRole, so both follow one rule.
            if (!data(index, HintRole).toString().isEmpty()) return kHintBackground;
            if (corrected || shot->inserted) return kCorrectedBackground;
            return {};
        }
        case Qt::ToolTipRole: {
            const QString tip = tooltip(row, column);
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        case CorrectedRole:
            return corrected;
        case HintRole: {
            // Deleted rows report no hint, even when hints_ holds some for them.
            if (shot->deleted || static_cast<std::size_t>(row) >= hints_.size()) return QString();
            QStringList reasons;
            for (const TableHint& hint : hints_[static_cast<std::size_t>(row)]) {
                if ((hint.field ? columnOf(*hint.field) : From) == column) reasons << hint.reason;
            }
            return reasons.join(QStringLiteral("; "));
        }
        case DeletedRole:
            return shot->deleted;
        default:
            return {};
    }
}

Qt::ItemFlags SectionShotTable::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const CorrectedShot* shot = shotAt(index.row());
    // A cell is editable only if the model is editable, the row holds a live shot, the column maps
    // to a field, and an editor is set.
    if (editable_ && shot && !shot->deleted && fieldOf(index.column()) && editor_) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

// setData emits no dataChanged. Cells read only from parts_, so an accepted value appears once new
// parts arrive through setParts or setSection.
bool SectionShotTable::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !editor_) return false;
    const auto field = fieldOf(index.column());
    if (!field || !shotAt(index.row())) return false;
    const QString text = value.toString();
    // Unchanged text is no correction.
    if (text == data(index, Qt::EditRole).toString()) return false;
    // The editor returns a reason only when it refuses the edit. Returning nothing means the edit
    // was accepted.
    if (const auto reason = editor_(index.row(), *field, text)) {
        emit refused(index, *reason);
        return false;
    }
    return true;
}

QVariant SectionShotTable::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal display text is custom; every other request falls back to the base class.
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
                                                    "Marker",
                                                    "Note"};
    // The titles are listed in Column order, so a valid section indexes them directly.
    if (section < 0 || section >= ColumnCount) return {};
    return QString::fromUtf8(titles[section]);
}

}  // namespace quavin
