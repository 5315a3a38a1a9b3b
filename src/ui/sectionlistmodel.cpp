/*
 * Exposes a document's sections as list rows without holding copies: rowCount and sectionAt read
 * only up to announced_, and refresh compares the document's generation, emptiedAt() and source
 * count with what it recorded last time to choose a full reset, an append of rows, or nothing.
 * Until refresh runs after a change, views keep seeing the old row count.
 */
#include "sectionlistmodel.h"

namespace quavin {

SectionListModel::SectionListModel(const SurveyDocument& document, QObject* parent)
    : QAbstractListModel(parent), document_(document) {
    refresh();
}

int SectionListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(announced_);
}

const Section* SectionListModel::sectionAt(int row) const {
    const auto& sections = document_.list.sections;
    // The list may have shrunk since the last refresh, so a row must lie inside both announced_
    // and the list's current size.
    if (row < 0 || static_cast<std::size_t>(row) >= announced_ ||
        static_cast<std::size_t>(row) >= sections.size()) {
        return nullptr;
    }
    return &sections[static_cast<std::size_t>(row)];
}

QVariant SectionListModel::data(const QModelIndex& index, int role) const {
    const Section* section = sectionAt(index.row());
    if (!section) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(section->name);
    if (role == SourceRole) {
        // seenSources_ is what refresh last recorded, so labels appear and disappear together with
        // the reset that announced them.
        if (seenSources_ < 2) return QString();
        const SectionSource* source = document_.sourceOf(static_cast<std::size_t>(index.row()));
        return source ? source->label : QString();
    }
    return {};
}

bool SectionListModel::refresh() {
    const std::size_t size = document_.list.sections.size();
    // The size is checked too: a list changed behind the document's back
    // must not leave rows that point past its end.
    if (document_.generation() == seen_ && size == announced_) return false;
    // Rows are appended only when the list has not been emptied since the last refresh and has not
    // shrunk; for example, announced 5 and size 8 with the same emptiedAt() inserts rows 5 to 7,
    // while size 3 resets the model.
    const bool appendedOnly = document_.emptiedAt() == seenEmptied_ && size >= announced_;
    const std::size_t sources = document_.sourcesOnShow();
    // A card that names its source must be repainted when a second source arrives.
    const bool labelsChanged = (sources > 1) != (seenSources_ > 1);
    seen_ = document_.generation();
    seenEmptied_ = document_.emptiedAt();
    seenSources_ = sources;
    if (!appendedOnly || labelsChanged) {
        beginResetModel();
        announced_ = size;
        ++generation_;
        endResetModel();
    } else if (size > announced_) {
        // The range is inclusive: from announced_ 5 to size 8 it is first 5, last 7.
        beginInsertRows({}, static_cast<int>(announced_), static_cast<int>(size - 1));
        announced_ = size;
        endInsertRows();
    }
    return true;
}

}  // namespace quavin
