// The CLI tab: the command field (Enter sends its text while no exchange
// runs; the text stays, selected, so the next command typed replaces it; Up
// and Down recall the commands sent before, and Down past the newest gives an
// empty field) above
// the log of every exchange, one card per entry.
// The log list reports its scroll changes to the state's scroll controller,
// whose listener brings the end into view once per finished exchange.
#pragma once

#include <QStringList>
#include <QWidget>

class QLineEdit;
class QListView;

namespace quavin {

class CliLogModel;
class MyHomePageState;

class CliTab : public QWidget {
    Q_OBJECT

public:
    explicit CliTab(MyHomePageState& state, QWidget* parent = nullptr);
    ~CliTab() override;
    void refresh();

    QLineEdit* commandField() const { return command_; }
    QListView* log() const { return log_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void submit();
    // Steps through the history: -1 older, +1 newer; past the newest, the draft.
    void recall(int step);

    MyHomePageState& state_;
    QLineEdit* command_ = nullptr;
    CliLogModel* model_ = nullptr;
    QListView* log_ = nullptr;
    bool focusedOnce_ = false;
    bool followsEnd_ = true;  // the list showed its last row at the last scroll
    QStringList history_;
    qsizetype historyIndex_ = 0;  // history_.size(): the draft
    QString draft_;               // what was being typed when the history was entered
    QString sent_;                // the last command sent, still in the field after Enter
};

}  // namespace quavin
