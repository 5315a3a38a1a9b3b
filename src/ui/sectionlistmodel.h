// A list model over the survey document's sections. It does not copy
// sections: it keeps the row count and the document generation it has
// announced and, at each refresh, announces only what changed (rows appended
// since the list was last emptied, or the whole list replaced). It compares
// generations, never addresses: a new download whose storage reuses the old
// one's memory still replaces every card. An unchanged document costs two
// comparisons and emits nothing.
#pragma once

#include <QAbstractListModel>
#include <cstddef>
#include <cstdint>

#include "surveydocument.h"

namespace quavin {

class SectionListModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The role that gives where a row's section came from, when the list
    // holds sections of more than one source (empty otherwise).
    static constexpr int SourceRole = Qt::UserRole + 1;

    explicit SectionListModel(const SurveyDocument& document, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The section of a row; nullptr outside the announced rows.
    const Section* sectionAt(int row) const;

    // Brings the announced rows up to date with the document. Returns true
    // when anything was announced.
    bool refresh();
    // Grows whenever the list was replaced; cards made for an older
    // generation refer to other sections.
    uint64_t generation() const { return generation_; }

private:
    const SurveyDocument& document_;
    std::size_t announced_ = 0;
    uint64_t seen_ = 0;         // the document generation announced
    uint64_t seenEmptied_ = 0;  // its emptiedAt() then
    std::size_t seenSources_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace quavin
