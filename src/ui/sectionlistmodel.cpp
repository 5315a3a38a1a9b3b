#include "sectionlistmodel.h"

namespace quavin {

SectionListModel::SectionListModel(const SectionList& list, QObject* parent)
    : QAbstractListModel(parent), list_(list) {
    refresh();
}

int SectionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(announced_);
}

const Section* SectionListModel::sectionAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= announced_ ||
        static_cast<std::size_t>(row) >= list_.sections.size()) {
        return nullptr;
    }
    return &list_.sections[static_cast<std::size_t>(row)];
}

QVariant SectionListModel::data(const QModelIndex& index, int role) const {
    const Section* section = sectionAt(index.row());
    if (!section || role != Qt::DisplayRole) return {};
    return QString::fromStdString(section->name);
}

SectionListModel::Fingerprint SectionListModel::fingerprintAt(std::size_t index) const {
    const Section& s = list_.sections[index];
    return {s.shots.data(), s.shots.size()};
}

bool SectionListModel::announcedPrefixIntact() const {
    const std::size_t size = list_.sections.size();
    if (announced_ == 0) return true;
    if (size < announced_) return false;
    return fingerprintAt(0) == first_ && fingerprintAt(announced_ - 1) == last_;
}

bool SectionListModel::refresh() {
    const std::size_t size = list_.sections.size();
    const bool samePlace = list_.sections.data() == storage_;
    if (size == announced_ && samePlace && announcedPrefixIntact()) return false;

    if (!samePlace) ++generation_;
    storage_ = list_.sections.data();
    if (!announcedPrefixIntact()) {
        beginResetModel();
        announced_ = size;
        ++generation_;
        endResetModel();
    } else if (size > announced_) {
        beginInsertRows({}, static_cast<int>(announced_), static_cast<int>(size - 1));
        announced_ = size;
        endInsertRows();
    }
    if (announced_ > 0) {
        first_ = fingerprintAt(0);
        last_ = fingerprintAt(announced_ - 1);
    }
    return true;
}

}  // namespace quavin
