#include "librarymodel.h"

#include <QFont>
#include <QRegularExpression>
#include <algorithm>

#include <unordered_map>
#include "theme.h"

namespace quavin {
namespace {

// An index's internal id says which node it is: kind in the top bits, then
// the group, day and section rows.
constexpr quintptr kGroupKind = 1;
constexpr quintptr kDayKind = 2;
constexpr quintptr kSectionKind = 3;

quintptr nodeId(quintptr kind, quintptr group, quintptr day = 0, quintptr row = 0) {
    return kind << 62 | group << 48 | day << 28 | row;
}
quintptr kindOf(quintptr id) {
    return id >> 62;
}
int groupOf(quintptr id) {
    return static_cast<int>((id >> 48) & 0x3FFF);
}
int dayOf(quintptr id) {
    return static_cast<int>((id >> 28) & 0xFFFFF);
}
int rowOf(quintptr id) {
    return static_cast<int>(id & 0xFFFFFFF);
}

int dayNumber(const LocalDateTime& date) {
    return date.year * 10000 + date.month * 100 + date.day;
}

// "2024" -> [20240101, 20241231]; "2024-05" -> the month; "2024-05-03" -> the day.
bool daySpan(const QString& text, int& first, int& last) {
    static const QRegularExpression date(
        QStringLiteral("^(\\d{4})(?:-(\\d{1,2})(?:-(\\d{1,2}))?)?$"));
    const QRegularExpressionMatch match = date.match(text);
    if (!match.hasMatch()) return false;
    const int year = match.captured(1).toInt();
    const int month = match.captured(2).isEmpty() ? 0 : match.captured(2).toInt();
    const int day = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
    first = year * 10000 + (month ? month : 1) * 100 + (day ? day : 1);
    last = year * 10000 + (month ? month : 12) * 100 + (day ? day : 31);
    return true;
}

QString metres(double value) {
    return QString::number(value, 'f', 1) + QStringLiteral(" m");
}

}  // namespace

LibraryFilter LibraryFilter::parse(const QString& text) {
    LibraryFilter filter;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        int first = 0;
        int last = 0;
        const qsizetype range = word.indexOf(QStringLiteral(".."));
        if (range >= 0) {
            const QString from = word.left(range);
            const QString to = word.mid(range + 2);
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
        filter.words.append(word.toLower());
    }
    return filter;
}

bool LibraryFilter::matches(int day, const QString& searchText) const {
    if (day < firstDay || day > lastDay) return false;
    for (const QString& word : words) {
        if (!searchText.contains(word)) return false;
    }
    return true;
}

LibraryModel::LibraryModel(QObject* parent) : QAbstractItemModel(parent) {}

QString LibraryModel::groupLabel(const LibrarySection& section) {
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
    sections_ = std::move(sections);
    search_.clear();
    days_.clear();
    labelOf_.clear();
    labels_.clear();
    search_.reserve(sections_.size());
    days_.reserve(sections_.size());
    labelOf_.reserve(sections_.size());
    std::unordered_map<QString, int> labelIndex;
    for (const LibrarySection& s : sections_) {
        const QString label = groupLabel(s);
        const auto [it, added] = labelIndex.try_emplace(label, static_cast<int>(labels_.size()));
        if (added) labels_.push_back(label);
        labelOf_.push_back(it->second);
        QString text = QString::fromLatin1(s.name.data(), static_cast<qsizetype>(s.name.size()));
        text += QLatin1Char('\n') + label;
        if (s.sourcePath) text += QLatin1Char('\n') + QString::fromStdString(*s.sourcePath);
        search_.push_back(text.toLower());
        days_.push_back(dayNumber(s.date));
    }
    regroup();
}

void LibraryModel::setFilter(const QString& text) {
    filter_ = LibraryFilter::parse(text);
    regroup();
}

void LibraryModel::regroup() {
    beginResetModel();
    groups_.clear();
    shown_ = 0;
    std::vector<int> groupOfLabel(labels_.size(), -1);
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (!filter_.matches(days_[i], search_[i])) continue;
        int& groupIndex = groupOfLabel[static_cast<std::size_t>(labelOf_[i])];
        if (groupIndex < 0) {
            groupIndex = static_cast<int>(groups_.size());
            groups_.push_back({labels_[static_cast<std::size_t>(labelOf_[i])], {}});
        }
        Group& group = groups_[static_cast<std::size_t>(groupIndex)];
        // Newest first: a group's sections of one day come together.
        if (group.days.empty() || group.days.back().day != days_[i])
            group.days.push_back({days_[i], {}});
        group.days.back().sections.push_back(static_cast<int>(i));
        ++shown_;
    }
    endResetModel();
}

std::size_t LibraryModel::newCount() const {
    return static_cast<std::size_t>(
        std::count_if(sections_.begin(), sections_.end(), [](const auto& s) { return s.isNew; }));
}

const LibrarySection* LibraryModel::sectionAt(const QModelIndex& index) const {
    if (!index.isValid() || kindOf(index.internalId()) != kSectionKind) return nullptr;
    const quintptr id = index.internalId();
    const int section = groups_[groupOf(id)].days[dayOf(id)].sections[rowOf(id)];
    return &sections_[static_cast<std::size_t>(section)];
}

void LibraryModel::collect(const QModelIndex& index, std::vector<int>& into) const {
    const quintptr id = index.internalId();
    const Group& group = groups_[groupOf(id)];
    if (kindOf(id) == kGroupKind) {
        for (const Day& day : group.days)
            into.insert(into.end(), day.sections.begin(), day.sections.end());
    } else if (kindOf(id) == kDayKind) {
        const Day& day = group.days[dayOf(id)];
        into.insert(into.end(), day.sections.begin(), day.sections.end());
    } else {
        into.push_back(group.days[dayOf(id)].sections[rowOf(id)]);
    }
}

std::vector<int64_t> LibraryModel::sectionIds(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid() && index.column() == 0) collect(index, rows);
    }
    // Oldest first, as they were surveyed; each once.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<int64_t> ids;
    for (const int row : rows) ids.push_back(sections_[static_cast<std::size_t>(row)].id);
    return ids;
}

QModelIndex LibraryModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= ColumnCount) return {};
    if (!parent.isValid()) {
        if (row >= static_cast<int>(groups_.size())) return {};
        return createIndex(row, column, nodeId(kGroupKind, static_cast<quintptr>(row)));
    }
    const quintptr id = parent.internalId();
    const auto group = static_cast<quintptr>(groupOf(id));
    if (kindOf(id) == kGroupKind) {
        if (row >= static_cast<int>(groups_[group].days.size())) return {};
        return createIndex(row, column, nodeId(kDayKind, group, static_cast<quintptr>(row)));
    }
    if (kindOf(id) == kDayKind) {
        const auto day = static_cast<quintptr>(dayOf(id));
        if (row >= static_cast<int>(groups_[group].days[day].sections.size())) return {};
        return createIndex(row, column,
                           nodeId(kSectionKind, group, day, static_cast<quintptr>(row)));
    }
    return {};
}

QModelIndex LibraryModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const quintptr id = child.internalId();
    const auto group = static_cast<quintptr>(groupOf(id));
    if (kindOf(id) == kDayKind) return createIndex(groupOf(id), 0, nodeId(kGroupKind, group));
    if (kindOf(id) == kSectionKind) {
        return createIndex(dayOf(id), 0, nodeId(kDayKind, group, static_cast<quintptr>(dayOf(id))));
    }
    return {};
}

int LibraryModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(groups_.size());
    if (parent.column() != 0) return 0;
    const quintptr id = parent.internalId();
    if (kindOf(id) == kGroupKind) return static_cast<int>(groups_[groupOf(id)].days.size());
    if (kindOf(id) == kDayKind)
        return static_cast<int>(groups_[groupOf(id)].days[dayOf(id)].sections.size());
    return 0;
}

int LibraryModel::columnCount(const QModelIndex&) const {
    return ColumnCount;
}

QVariant LibraryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const quintptr id = index.internalId();
    if (kindOf(id) != kSectionKind) {
        const Group& group = groups_[groupOf(id)];
        if (role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
        if (role != Qt::DisplayRole || index.column() != Name) return {};
        if (kindOf(id) == kGroupKind) return group.label;
        const Day& day = group.days[dayOf(id)];
        return QStringLiteral("%1-%2-%3  \u00b7  %4 %5")
            .arg(day.day / 10000, 4, 10, QLatin1Char('0'))
            .arg(day.day / 100 % 100, 2, 10, QLatin1Char('0'))
            .arg(day.day % 100, 2, 10, QLatin1Char('0'))
            .arg(day.sections.size())
            .arg(day.sections.size() == 1 ? QStringLiteral("section") : QStringLiteral("sections"));
    }
    const LibrarySection& s = *sectionAt(index);
    if (role == Qt::ToolTipRole) {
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
    if (role == Qt::TextAlignmentRole && index.column() >= Shots && index.column() <= Depth)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case Name:
            return QString::fromLatin1(s.name.data(), static_cast<qsizetype>(s.name.size()));
        case Date:
            return QString::fromStdString(s.date.formatIsoMillis().substr(0, 16))
                .replace(QLatin1Char('T'), QLatin1Char(' '));
        case Shots:
            return static_cast<qulonglong>(s.shots);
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
    static const char* const kTitles[] = {"Section", "", "Surveyed", "Shots", "Length", "Depth"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(kTitles[section])
                                                 : QVariant();
}

}  // namespace quavin
