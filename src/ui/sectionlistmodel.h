// A list model over the state's section list. It does not copy sections: it
// keeps the row count it has announced and, at each refresh, announces only
// what changed (rows appended, or the whole list replaced). An unchanged list
// costs a few comparisons and emits nothing.
#pragma once

#include <QAbstractListModel>
#include <cstddef>
#include <cstdint>

#include "sectionlist.h"

namespace quavin {

class SectionListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit SectionListModel(const SectionList& list, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The section of a row; nullptr outside the announced rows.
    const Section* sectionAt(int row) const;

    // Brings the announced rows up to date with the list. Returns true when
    // anything was announced.
    bool refresh();
    // Grows whenever the list was replaced or its storage moved; cards made
    // for an older generation refer to other (or moved) sections.
    uint64_t generation() const { return generation_; }

private:
    // Identifies a section without copying it: a new download gives new shot
    // buffers even where the vector of sections keeps its storage.
    struct Fingerprint {
        const void* shots = nullptr;
        std::size_t shotCount = 0;
        bool operator==(const Fingerprint&) const = default;
    };
    Fingerprint fingerprintAt(std::size_t index) const;
    bool announcedPrefixIntact() const;

    const SectionList& list_;
    std::size_t announced_ = 0;
    const Section* storage_ = nullptr;
    Fingerprint first_;
    Fingerprint last_;
    uint64_t generation_ = 0;
};

}  // namespace quavin
