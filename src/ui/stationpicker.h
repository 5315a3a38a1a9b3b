// The dialog that joins a station to a station of another section: a filter
// line over every station of the cave's other sections ("P03.7", the
// section, the depth), the match chosen with Enter, a double click or Join.
// Opened with open(); chosen() says which station, nothing when cancelled.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "cave.h"

class QLineEdit;
class QListView;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;

namespace quavin {

struct StationChoice {
    cave::StationRef station;
    QString name;    // as the cave names it: "P03.7" or the caver's name
    QString detail;  // "section P03, depth 12.40 m"
};

// Every station of the cave's sections but `section`'s, in cave order.
std::vector<StationChoice> joinCandidates(const cave::Cave& cave, int64_t section);

class StationPicker : public QDialog {
    Q_OBJECT

public:
    StationPicker(const QString& station, std::vector<StationChoice> choices,
                  QWidget* parent = nullptr);

    QLineEdit* filter() const { return filter_; }
    QListView* list() const { return list_; }
    // The rows the filter leaves.
    int shownCount() const;
    // Chooses the row shown at `row` and closes (what a double click does).
    void choose(int row);

signals:
    void chosen(const quavin::cave::StationRef& station);

private:
    std::vector<StationChoice> choices_;
    QLineEdit* filter_ = nullptr;
    QListView* list_ = nullptr;
    QStandardItemModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    QPushButton* join_ = nullptr;
};

}  // namespace quavin
