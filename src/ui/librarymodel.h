// The Library tab's tree: sections grouped by instrument and by day (a trip),
// newest first, filtered by one line of text. Filtering rebuilds only the
// grouping over the sections held, so a keystroke costs one pass over them.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <cstdint>
#include <vector>

#include "library.h"

namespace quavin {

// A filter line, word by word, every word must match: "2024", "2024-05" or
// "2024-05-03" a day or a span of days; "2024-05-01..2024-06-15" (either end
// may be left out) a range of days; any other word a piece of the section's
// name, its instrument or the file it came from, in any letter case.
struct LibraryFilter {
    int firstDay = 0;        // yyyymmdd, inclusive
    int lastDay = 99999999;  // yyyymmdd, inclusive
    QStringList words;       // lower case

    static LibraryFilter parse(const QString& text);
    bool matches(int day, const QString& searchText) const;
};

class LibraryModel : public QAbstractItemModel {
    Q_OBJECT

public:
    enum Column { Name, Mark, Date, Shots, Length, Depth, ColumnCount };

    explicit LibraryModel(QObject* parent = nullptr);

    // The sections as Library::sections() lists them (newest first).
    void setSections(std::vector<LibrarySection> sections);
    void setFilter(const QString& text);

    std::size_t sectionCount() const { return sections_.size(); }
    std::size_t shownCount() const { return shown_; }
    // Sections first seen in the latest download.
    std::size_t newCount() const;
    // The section an index stands for; nullptr for an instrument or day row.
    const LibrarySection* sectionAt(const QModelIndex& index) const;
    // The ids of the sections under the indexes (a day or an instrument gives
    // all of its shown sections), each once, oldest first.
    std::vector<int64_t> sectionIds(const QModelIndexList& indexes) const;
    // The label of an instrument group: its name and serial, or "Saved downloads".
    static QString groupLabel(const LibrarySection& section);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Day {
        int day = 0;  // yyyymmdd
        std::vector<int> sections;
    };
    struct Group {
        QString label;
        std::vector<Day> days;
    };
    void regroup();
    void collect(const QModelIndex& index, std::vector<int>& into) const;

    std::vector<LibrarySection> sections_;
    std::vector<QString> search_;  // per section: name, group and file, lower case
    std::vector<int> days_;        // per section: yyyymmdd
    std::vector<int> labelOf_;     // per section: its group's label in labels_
    std::vector<QString> labels_;
    LibraryFilter filter_;
    std::vector<Group> groups_;
    std::size_t shown_ = 0;
};

}  // namespace quavin
