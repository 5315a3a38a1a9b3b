/*
 * Turns the library's sections into a flat table where instrument headings, day headings and
 * section rows follow one another, and parses the one-line filter that narrows it. setSections
 * works out each section's lower-case name, yyyymmdd day number and group label index once, then
 * regroup rebuilds rows_ from those vectors. setFilter only swaps the filter and regroups, so
 * typing never reprocesses the sections themselves. A Row points back into sections_ or labels_ by
 * index, so rows_ holds only until the next setSections. sectionAt, headingLevel and sectionIds
 * turn view rows back into sections, and data formats each row by its level.
 */
#include "librarymodel.h"

#include <QFont>
#include <QRegularExpression>
#include <algorithm>

#include <unordered_map>
#include "numbertext.h"
#include "theme.h"

namespace quavin {
namespace {

// Packs a date as yyyymmdd so that integer order is date order: 3 May 2024 gives 20240503, which
// sorts after 20240430.
int dayNumber(const LocalDateTime& date) {
    return date.year * 10000 + date.month * 100 + date.day;
}

// "2024" -> [20240101, 20241231]; "2024-05" -> the month; "2024-05-03" -> the day.
bool daySpan(const QString& text, int& first, int& last) {
    // Static, so the pattern is compiled once. Month and day take one or two digits and are not
    // range-checked. A day part can only follow a month.
    static const QRegularExpression date(
        QStringLiteral("^(\\d{4})(?:-(\\d{1,2})(?:-(\\d{1,2}))?)?$"));
    const QRegularExpressionMatch match = date.match(text);
    if (!match.hasMatch()) return false;
    const int year = match.captured(1).toInt();
    const int month = match.captured(2).isEmpty() ? 0 : match.captured(2).toInt();
    const int day = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
    // Missing parts widen to the whole year or month: "2024-05" gives first 20240501 and last
    // 20240531. Day 31 is used as the upper end for every month because the bounds are only
    // compared, never read back as dates.
    first = year * 10000 + (month ? month : 1) * 100 + (day ? day : 1);
    last = year * 10000 + (month ? month : 12) * 100 + (day ? day : 31);
    return true;
}

QString metres(double value) {
    return QString::fromStdString(metresWithUnit(value, 1));
}

}  // namespace

// Words are split on single spaces, with empty pieces dropped. Each date word narrows the span
// through max and min. "2024 2024-05" keeps May 2024, while "2023 2024" leaves firstDay 20240101
// above lastDay 20231231 and so matches nothing.
LibraryFilter LibraryFilter::parse(const QString& text) {
    LibraryFilter filter;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        int first = 0;
        int last = 0;
        // A word containing ".." is tried as a range. If either side is non-empty and not a date,
        // the whole word, dots included, falls through to become a text word.
        const qsizetype range = word.indexOf(QStringLiteral(".."));
        if (range >= 0) {
            const QString from = word.left(range);
            const QString to = word.mid(range + 2);
            // Takes the span end that a range does not use: the last day of its start and the
            // first day of its end. For "2024-05..2024-06", first is 20240501 and last is
            // 20240630.
            int ignored = 0;
            if ((from.isEmpty() || daySpan(from, first, ignored)) &&
                (to.isEmpty() || daySpan(to, ignored, last))) {
                if (!from.isEmpty()) filter.firstDay = std::max(filter.firstDay, first);
                if (!to.isEmpty()) filter.lastDay = std::min(filter.lastDay, last);
                continue;
            }
        } else if (daySpan(word, first, last)) {
            filter.firstDay = std::max(filter.firstDay, first);
            filter.lastDay = std::min(filter.lastDay, last);
            continue;
        }
        // Lower-cased here so that matches can compare case-sensitively against the lower-case
        // names and group texts.
        filter.words.append(word.toLower());
    }
    return filter;
}

bool LibraryFilter::matches(int day, const QString& name, const QString& group) const {
    // The day test rejects first. With no words, only the span decides. Each word may be found in
    // either the name or the group text, so one word can hit the name and another the instrument
    // label.
    if (day < firstDay || day > lastDay) return false;
    for (const QString& word : words) {
        if (!name.contains(word) && !group.contains(word)) return false;
    }
    return true;
}

LibraryModel::LibraryModel(QObject* parent) : QAbstractTableModel(parent) {}

QString LibraryModel::groupLabel(const LibrarySection& section) {
    // A serial without a name still gets a named heading, such as "Quavin · SN 123". Only a
    // section with neither goes under the saved-downloads heading.
    if (section.instrumentSerial || section.instrumentName) {
        QString label = QString::fromStdString(section.instrumentName.value_or("Quavin"));
        if (section.instrumentSerial)
            label +=
                QStringLiteral(" \u00b7 SN ") + QString::fromStdString(*section.instrumentSerial);
        return label;
    }
    return QStringLiteral("Saved downloads (DMP files)");
}

void LibraryModel::setSections(std::vector<LibrarySection> sections) {
    // Every per-section vector is rebuilt in sections_ order, so index i of search_, days_ and
    // labelOf_ describes sections_[i]. regroup relies on this.
    sections_ = std::move(sections);
    search_.clear();
    days_.clear();
    labelOf_.clear();
    labels_.clear();
    search_.reserve(sections_.size());
    days_.reserve(sections_.size());
    labelOf_.reserve(sections_.size());
    labelSearch_.clear();
    // Sections of one download share their label: worked out once per download.
    std::unordered_map<int64_t, int> labelOfDownload;
    std::unordered_map<QString, int> labelIndex;
    for (const LibrarySection& s : sections_) {
        // The first section of each download works out its label, and later sections reuse
        // known->second. labelIndex maps equal labels to one index, so two downloads from one
        // instrument share one heading.
        auto [known, added] = labelOfDownload.try_emplace(s.firstDownload, 0);
        if (added) {
            const QString label = groupLabel(s);
            const auto [it, fresh] =
                labelIndex.try_emplace(label, static_cast<int>(labels_.size()));
            if (fresh) {
                labels_.push_back(label);
                labelSearch_.push_back(label.toLower());
            }
            // Each download's source path is appended to its label's search text, one per line, so
            // a filter word can match any file that fed the group.
            if (s.sourcePath) {
                labelSearch_[static_cast<std::size_t>(it->second)] +=
                    QLatin1Char('\n') + QString::fromStdString(*s.sourcePath).toLower();
            }
            known->second = it->second;
        }
        labelOf_.push_back(known->second);
        search_.push_back(
            QString::fromLatin1(s.name.data(), static_cast<qsizetype>(s.name.size())).toLower());
        days_.push_back(dayNumber(s.date));
    }
    regroup();
}

void LibraryModel::setFilter(const QString& text) {
    filter_ = LibraryFilter::parse(text);
    regroup();
}

void LibraryModel::regroup() {
    // Rows are emptied and refilled between beginResetModel and endResetModel, so views never read
    // rows that point into the old list.
    beginResetModel();
    rows_.clear();
    shown_ = 0;
    // Each instrument's sections, newest first, are gathered under its heading
    // in the order the instruments first appear.
    std::vector<std::vector<int>> byLabel(labels_.size());
    std::vector<int> labelOrder;
    // One pass puts each matching section index into its label's bucket and records a label the
    // first time it gains a section. A group whose sections are all filtered out gets no heading.
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (!filter_.matches(days_[i], search_[i],
                             labelSearch_[static_cast<std::size_t>(labelOf_[i])]))
            continue;
        std::vector<int>& group = byLabel[static_cast<std::size_t>(labelOf_[i])];
        if (group.empty()) labelOrder.push_back(labelOf_[i]);
        group.push_back(static_cast<int>(i));
        ++shown_;
    }
    // Capacity allows one day heading per four sections plus one heading per instrument. More rows
    // only cost a reallocation.
    rows_.reserve(shown_ + shown_ / 4 + labelOrder.size());
    for (const int label : labelOrder) {
        rows_.push_back({1, label, 0});
        // A day heading is started whenever the day changes, which relies on one group's sections
        // of a day lying next to each other, as the newest-first order gives. dayRow keeps the
        // heading's place so its count grows: three sections on 20240503 give one heading with
        // count 3, then three section rows.
        std::size_t dayRow = 0;
        int currentDay = -1;
        for (const int i : byLabel[static_cast<std::size_t>(label)]) {
            const int day = days_[static_cast<std::size_t>(i)];
            if (day != currentDay) {
                currentDay = day;
                dayRow = rows_.size();
                rows_.push_back({2, day, 0});
            }
            ++rows_[dayRow].count;
            rows_.push_back({0, i, 0});
        }
    }
    endResetModel();
}

// Counts over every section held, not just the shown ones, so the filter does not change it.
std::size_t LibraryModel::newCount() const {
    return static_cast<std::size_t>(
        std::count_if(sections_.begin(), sections_.end(), [](const auto& s) { return s.isNew; }));
}

int LibraryModel::headingLevel(int row) const {
    // Any row outside rows_, including -1, reads as a section (0).
    return row >= 0 && row < static_cast<int>(rows_.size())
               ? rows_[static_cast<std::size_t>(row)].level
               : 0;
}

const LibrarySection* LibraryModel::sectionAt(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return nullptr;
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    // For a section row, item is its index in sections_. The pointer lasts until the next
    // setSections.
    return row.level == 0 ? &sections_[static_cast<std::size_t>(row.item)] : nullptr;
}

std::vector<int64_t> LibraryModel::sectionIds(const QModelIndexList& indexes) const {
    std::vector<int> chosen;
    for (const QModelIndex& index : indexes) {
        if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) continue;
        const auto first = static_cast<std::size_t>(index.row());
        const int level = rows_[first].level;
        if (level == 0) {
            chosen.push_back(rows_[first].item);
            continue;
        }
        // A heading stands for the rows below it up to the next heading of its level or above.
        for (std::size_t r = first + 1; r < rows_.size(); ++r) {
            // An instrument heading (1) runs until the next instrument heading. A day heading (2)
            // stops at the next day or instrument heading.
            if (rows_[r].level != 0 && rows_[r].level <= level) break;
            if (rows_[r].level == 0) chosen.push_back(rows_[r].item);
        }
    }
    // Oldest first, as they were surveyed; each once.
    std::sort(chosen.begin(), chosen.end(), std::greater<>());
    // Sorting puts duplicates next to each other, so unique drops a section picked both by itself
    // and through its heading. Descending index means oldest first because sections_ is newest
    // first.
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
    std::vector<int64_t> ids;
    for (const int i : chosen) ids.push_back(sections_[static_cast<std::size_t>(i)].id);
    return ids;
}

int LibraryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LibraryModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LibraryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    // Heading rows are bold in every column but carry text only in the Name column.
    if (row.level != 0) {
        if (role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
        if (role != Qt::DisplayRole || index.column() != Name) return {};
        if (row.level == 1) return labels_[static_cast<std::size_t>(row.item)];
        // A day heading unpacks yyyymmdd by division and remainder: item 20240503 with count 3
        // shows as "2024-05-03 · 3 sections", indented four spaces.
        return QStringLiteral("    %1-%2-%3  \u00b7  %4 %5")
            .arg(row.item / 10000, 4, 10, QLatin1Char('0'))
            .arg(row.item / 100 % 100, 2, 10, QLatin1Char('0'))
            .arg(row.item % 100, 2, 10, QLatin1Char('0'))
            .arg(row.count)
            .arg(row.count == 1 ? QStringLiteral("section") : QStringLiteral("sections"));
    }
    // sectionAt is non-null here because the row's level is 0.
    const LibrarySection& s = *sectionAt(index);
    if (role == Qt::ToolTipRole) {
        // Each tooltip part after the first starts with a space, and trimmed drops any leading
        // one, so any subset reads as one line. With no parts, the tooltip is empty.
        QString tip = s.versions > 1
                          ? QStringLiteral("%1 versions; the longest is shown.").arg(s.versions)
                          : QString();
        if (s.onlyIncomplete) tip += QStringLiteral(" Only an incomplete download brought it.");
        if (s.sourcePath) tip += QStringLiteral(" From ") + QString::fromStdString(*s.sourcePath);
        return tip.trimmed();
    }
    if (role == Qt::ForegroundRole && index.column() == Mark) return theme::primaryDark();
    if (role == Qt::FontRole && index.column() == Mark) {
        QFont font;
        font.setBold(true);
        return font;
    }
    // The depth range is the last, stretched column: it starts under its title.
    if (role == Qt::TextAlignmentRole && index.column() >= Shots && index.column() < Depth)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case Name:
            // Eight spaces place section names under the four-space day headings.
            return QStringLiteral("        ") +
                   QString::fromLatin1(s.name.data(), static_cast<qsizetype>(s.name.size()));
        case Date:
            // Keeps the first 16 characters of the ISO text, yyyy-mm-ddThh:mm, and turns the T
            // into a space.
            return QString::fromStdString(s.date.formatIsoMillis().substr(0, 16))
                .replace(QLatin1Char('T'), QLatin1Char(' '));
        case Shots:
            // Counted as the section's card counts them: the end mark is no shot.
            return static_cast<qulonglong>(shotCount(s.shots, s.endMark));
        case Length:
            return metres(s.length);
        case Depth:
            return QStringLiteral("%1 \u2013 %2").arg(metres(s.minDepth), metres(s.maxDepth));
        case Mark: {
            QStringList marks;
            if (s.isNew) marks << QStringLiteral("NEW");
            if (s.onlyIncomplete) marks << QStringLiteral("incomplete download");
            if (s.versions > 1) marks << QStringLiteral("grew");
            return marks.join(QStringLiteral(" \u00b7 "));
        }
        default:
            return {};
    }
}

QVariant LibraryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by the Column enum, so the order must stay Name, Mark, Date, Shots, Length, Depth.
    // Mark has no title.
    static const char* const kTitles[] = {"Section", "", "Surveyed", "Shots", "Length", "Depth"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kTitles[section])
                                                 : QVariant();
}

}  // namespace quavin
