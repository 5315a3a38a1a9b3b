// A list model over the state's CLI log. The log only grows, so a refresh
// announces the new entries as inserted rows and never resets the view.
#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace quavin {

class CliLogModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit CliLogModel(const QStringList& log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Announces the entries appended since the last refresh; true when any were.
    bool refresh();

private:
    const QStringList& log_;
    int announced_ = 0;
};

}  // namespace quavin
