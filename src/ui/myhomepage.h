// The main window: a blue app bar with the title, version and connection
// status, above either the three tabs or the request to connect the instrument.
// Built once; every state update only refreshes the widgets from the state.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QStackedWidget;
class QTabWidget;

namespace quavin {

class CliTab;
class DataTab;
class InkDropIndicator;
class MyHomePageState;
class SectionView;
class SettingsTab;

class MyHomePage : public QWidget {
    Q_OBJECT

public:
    static inline const QString title = QStringLiteral("QUavin Link");

    explicit MyHomePage(MyHomePageState& state, QWidget* parent = nullptr);
    // Shows the state as it is now; cheap and idempotent.
    void refresh();
    // Refreshes at the next turn of the event loop, once however many state
    // updates come before it: a value that an operation stores right after
    // its exchange's last update is then shown too, and a decode that
    // appends thousands of sections costs one refresh.
    void scheduleRefresh();

    DataTab* dataTab() const { return dataTab_; }
    SettingsTab* settingsTab() const { return settingsTab_; }
    CliTab* cliTab() const { return cliTab_; }
    SectionView* sectionView() const { return sectionView_; }

private:
    QWidget* buildAppBar();
    QString serialText() const;

    MyHomePageState& state_;
    bool refreshPending_ = false;
    QLabel* version_ = nullptr;
    QWidget* connectedStatus_ = nullptr;
    InkDropIndicator* busy_ = nullptr;
    QWidget* busySpace_ = nullptr;
    QLabel* connectedLine_ = nullptr;
    QLabel* serialLine_ = nullptr;
    QLabel* countersLine_ = nullptr;
    QLabel* notDetected_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QWidget* instruction_ = nullptr;
    DataTab* dataTab_ = nullptr;
    SettingsTab* settingsTab_ = nullptr;
    CliTab* cliTab_ = nullptr;
    SectionView* sectionView_ = nullptr;
};

}  // namespace quavin
