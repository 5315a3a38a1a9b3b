// The CLI tab: the command field (Enter sends its text while no exchange
// runs; the text stays) above the log of every exchange, one card per entry.
// The log list reports its scroll changes to the state's scroll controller,
// whose listener brings the end into view once per finished exchange.
#pragma once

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

private:
    void submit();

    MyHomePageState& state_;
    QLineEdit* command_ = nullptr;
    CliLogModel* model_ = nullptr;
    QListView* log_ = nullptr;
    bool focusedOnce_ = false;
};

}  // namespace quavin
