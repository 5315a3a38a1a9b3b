// The Settings tab: nine setting cards in a scrolling column below the
// window's latest message, built once and refreshed from the state. Six cards sit behind lock
// buttons; while an exchange runs every control that would start one is disabled, while the lock
// buttons and the colour picker stay live.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "instrumentsettings.h"

class QToolButton;

namespace quavin {

class MaterialColorPicker;
class MessageBar;
class MyHomePageState;
class SettingCard;

class SettingsTab : public QWidget {
    Q_OBJECT

public:
    explicit SettingsTab(MyHomePageState& state, QWidget* parent = nullptr);
    void refresh();

private:
    struct Lockable {
        SettingCard* card;
        QToolButton* lock;
        bool MyHomePageState::*flag;
    };

    QWidget* buildDateTime();
    QWidget* buildWifi();
    QWidget* buildColorScheme();
    QWidget* buildStabilization();
    QWidget* buildSliderButton();
    QWidget* buildBasicMode();
    QWidget* buildSafetySwitch();
    QWidget* buildDoubleTap();
    QWidget* buildCompass();

    // A button that runs `task` (an exchange) when idle; disabled while busy.
    QWidget* actionButton(const QString& label, std::function<void()> task, const QString& name,
                          qreal width = 0);
    // The setting's options as a radio list on its field; a choice writes it.
    QWidget* radioList(SettingId id, const QString& name);
    // A button that reads the setting.
    QWidget* readButton(SettingId id, const QString& label, const QString& name);
    // The card with a lock button over its top-start corner; while locked the
    // card says that `what` is why and how to unlock it.
    QWidget* lockable(SettingCard* card, bool MyHomePageState::*flag, const QString& name,
                      const QString& what);

    MyHomePageState& state_;
    MessageBar* message_ = nullptr;
    std::vector<std::function<void()>> refreshers_;
    std::vector<Lockable> lockables_;
};

}  // namespace quavin
