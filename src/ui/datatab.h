// The Data tab: a toolbar with Read, Save as DMP and Export as XLS (disabled
// while an exchange runs) above the list of section cards.
#pragma once

#include <QWidget>

class QListView;
class QToolButton;

namespace quavin {

class MyHomePageState;
class SectionCardDelegate;
class SectionListModel;

class DataTab : public QWidget {
    Q_OBJECT

public:
    explicit DataTab(MyHomePageState& state, QWidget* parent = nullptr);
    // Shows the state's fields; does nothing visible when nothing changed.
    void refresh();

    QListView* list() const { return list_; }
    SectionListModel& model() const { return *model_; }
    SectionCardDelegate& delegate() const { return *delegate_; }

signals:
    // A card was clicked, or Enter pressed on it: the window opens its section.
    void sectionOpened(int row);

private:
    MyHomePageState& state_;
    SectionListModel* model_ = nullptr;
    SectionCardDelegate* delegate_ = nullptr;
    QListView* list_ = nullptr;
    QToolButton* read_ = nullptr;
    QToolButton* save_ = nullptr;
    QToolButton* export_ = nullptr;
};

}  // namespace quavin
