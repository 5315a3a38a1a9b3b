// The Library tab's list: sections grouped by instrument and by day (a trip),
// newest first, filtered by one line of text. The groups are heading rows of
// one flat list (a tree would expand 100,000 rows node by node); filtering
// rebuilds the rows in one pass over the sections held.
#pragma once

#include <QAbstractTableModel>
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
    // name: the section's, group: its instrument and files, both lower case.
    bool matches(int day, const QString& name, const QString& group) const;
};

class LibraryModel : public QAbstractTableModel {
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
    // The section a row stands for; nullptr for an instrument or day heading.
    const LibrarySection* sectionAt(const QModelIndex& index) const;
    // Whether a row is an instrument heading (1), a day heading (2) or a section (0).
    int headingLevel(int row) const;
    // The ids of the sections of the rows (a day or an instrument heading
    // gives all of its shown sections), each once, oldest first.
    std::vector<int64_t> sectionIds(const QModelIndexList& indexes) const;
    // The label of an instrument group: its name and serial, or "Saved downloads".
    static QString groupLabel(const LibrarySection& section);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    // A row: a section (level 0, item: its index in sections_), an instrument
    // heading (level 1, item: its label in labels_) or a day heading (level 2,
    // item: yyyymmdd; count: its shown sections).
    struct Row {
        int level = 0;
        int item = 0;
        int count = 0;
    };
    void regroup();

    std::vector<LibrarySection> sections_;
    std::vector<QString> search_;  // per section: its name, lower case
    std::vector<int> days_;        // per section: yyyymmdd
    std::vector<int> labelOf_;     // per section: its group's label in labels_
    std::vector<QString> labels_;
    std::vector<QString> labelSearch_;  // per label: it and the files, lower case
    LibraryFilter filter_;
    std::vector<Row> rows_;
    std::size_t shown_ = 0;
};

}  // namespace quavin
