// The setting controls the Settings tab is built from: a card (icon, title,
// subtitle, a row of controls, lockable), a text action button, a radio list
// over an ordered option map, the list of known WiFi networks and the row
// that adds one. Each is made from its fields and refreshed with new ones;
// a control whose callback is empty is disabled. None talks to the instrument.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QVBoxLayout;

namespace quavin {

// Icon, title and subtitle above a row of controls; locked hides the row and
// greys the card. The card offers no lock of its own (the tab lays one over it).
class SettingCard : public QFrame {
    Q_OBJECT

public:
    SettingCard(const QIcon& icon, const QString& title, const QString& subtitle,
                const std::vector<QWidget*>& actions, bool locked, QWidget* parent = nullptr);
    void setLocked(bool locked);
    // What the card says in place of its controls while locked: why it is
    // locked and how to unlock it.
    void setLockedHint(const QString& text);
    QString lockedHint() const;
    // Extra room before the icon, for a button laid over the top-start corner.
    void setLeadingSpace(int pixels);
    bool isLocked() const { return locked_; }
    // The row that holds the controls (hidden while locked).
    QWidget* actionRow() const { return actionRow_; }

private:
    QWidget* content_ = nullptr;
    QLayout* column_ = nullptr;
    QWidget* actionRow_ = nullptr;
    QLabel* lockedPlaceholder_ = nullptr;
    bool locked_ = false;
};

// A text button. width 0: as wide as its label; otherwise exactly that wide,
// label at its start.
class SettingActionButton : public QPushButton {
    Q_OBJECT

public:
    SettingActionButton(const QString& label, std::function<void()> action, qreal width = 0,
                        QWidget* parent = nullptr);
    void setAction(std::function<void()> action);

private:
    std::function<void()> action_;
};

using RadioOptions = std::vector<std::pair<QString, int64_t>>;

// One radio button per option, in order. Choosing an unselected option calls
// the action with its number; the selection moves only when setValue() says so.
class SettingActionRadioList : public QWidget {
    Q_OBJECT

public:
    SettingActionRadioList(RadioOptions options, std::function<void(int64_t)> action, int64_t value,
                           QWidget* parent = nullptr);
    void refresh(int64_t value, std::function<void(int64_t)> action);
    const std::vector<QRadioButton*>& buttons() const { return buttons_; }

private:
    void showValue();
    void choose(std::size_t index);

    RadioOptions options_;
    std::function<void(int64_t)> action_;
    int64_t value_;
    std::vector<QRadioButton*> buttons_;
};

// One row per known network: a delete button and the network's line.
class SettingWifiList : public QWidget {
    Q_OBJECT

public:
    SettingWifiList(QStringList networks, std::function<void(QString)> action,
                    QWidget* parent = nullptr);
    void refresh(const QStringList& networks, std::function<void(QString)> action);

private:
    void rebuildRows();

    QStringList networks_;
    std::function<void(QString)> action_;
    QVBoxLayout* rows_ = nullptr;
    std::vector<QToolButton*> deleteButtons_;
};

// The add button with a name field and a hidden password field. The fields
// keep what the user typed across refreshes and are cleared when the button
// is pressed, after their texts have been handed to the action.
class SettingWifiActionButton : public QWidget {
    Q_OBJECT

public:
    SettingWifiActionButton(const QString& label, std::function<void(QString, QString)> action,
                            QWidget* parent = nullptr);
    void setAction(std::function<void(QString, QString)> action);

private:
    std::function<void(QString, QString)> action_;
    QPushButton* button_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* password_ = nullptr;
};

}  // namespace quavin
