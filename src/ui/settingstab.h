// The Settings tab: nine setting cards in a scrolling column, built once and
// refreshed from the state. Six cards sit behind lock buttons; while an
// exchange runs every control that would start one is disabled, while the
// lock buttons and the colour picker stay live.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

class QToolButton;

namespace quavin {

class MaterialColorPicker;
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
    // A radio list on `field` whose choice runs `set(number)`.
    QWidget* radioList(const std::vector<std::pair<QString, int64_t>>& options,
                       int64_t MyHomePageState::*field, std::function<void(int64_t)> set,
                       const QString& name);
    // The card with a lock button over its top-start corner.
    QWidget* lockable(SettingCard* card, bool MyHomePageState::*flag, const QString& name);

    MyHomePageState& state_;
    std::vector<std::function<void()>> refreshers_;
    std::vector<Lockable> lockables_;
};

}  // namespace quavin
