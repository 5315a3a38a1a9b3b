/*
 * Exposes a referenced string list as list rows, counting only the entries already announced to
 * views. refresh compares the list's size with that count and announces growth as inserted rows
 * and shrinking as a reset.
 */
#include "clilogmodel.h"

namespace quavin {

CliLogModel::CliLogModel(const QStringList& log, QObject* parent)
    : QAbstractListModel(parent), log_(log) {
    refresh();
}

int CliLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : announced_;
}

QVariant CliLogModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= announced_ ||
        index.row() >= log_.size()) {
        return {};
    }
    return log_.at(index.row());
}

bool CliLogModel::refresh() {
    const int size = static_cast<int>(log_.size());
    if (size > announced_) {
        // Rows run from the old count to size - 1: with 3 announced and 5 entries, rows 3 and 4
        // are inserted.
        beginInsertRows({}, announced_, size - 1);
        announced_ = size;
        endInsertRows();
        return true;
    }
    if (size < announced_) {
        // The log is never trimmed; should it be, show what is there.
        beginResetModel();
        announced_ = size;
        endResetModel();
        return true;
    }
    return false;
}

}  // namespace quavin
