#include "settingstab.h"

#include <functional>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "icons.h"
#include "materialcolorpicker.h"
#include "myhomepagestate.h"
#include "settingcard.h"
#include "theme.h"

namespace quavin {

namespace {

// The 100 x 10 bar that shows one survey step's colour; its alpha is the
// colour's own, so a colour of 0 shows nothing but the bar's faint outline.
class ColorSwatch : public QWidget {
public:
    explicit ColorSwatch(QWidget* parent) : QWidget(parent) { setFixedSize(100, 10); }
    void setArgb(uint32_t argb) {
        if (property("argb").toUInt() == argb && property("argb").isValid()) return;
        setProperty("argb", argb);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(property("argb").toUInt()));
        painter.setPen(QColor(0, 0, 0, 40));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

QWidget* column(const std::vector<QWidget*>& children, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::grid / 2);
    for (QWidget* child : children) layout->addWidget(child, 0, Qt::AlignLeft);
    return box;
}

QWidget* row(const std::vector<QWidget*>& children, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::grid);
    for (QWidget* child : children) layout->addWidget(child, 0, Qt::AlignVCenter);
    return box;
}

QIcon cardIcon(IconKind kind) {
    return makeIcon(kind, theme::primaryDark());
}

}  // namespace

SettingsTab::SettingsTab(MyHomePageState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("settingsTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    page->setProperty("role", "page");
    auto* entries = new QVBoxLayout(page);
    entries->setContentsMargins(2 * theme::grid, 2 * theme::grid, 2 * theme::grid, 2 * theme::grid);
    entries->setSpacing(2 * theme::grid);
    for (QWidget* entry : {buildDateTime(), buildWifi(), buildColorScheme(), buildStabilization(),
                           buildSliderButton(), buildBasicMode(), buildSafetySwitch(),
                           buildDoubleTap(), buildCompass()}) {
        entry->setParent(page);
        entries->addWidget(entry);
    }
    entries->addStretch(1);
    scroll->setWidget(page);
    refresh();
}

void SettingsTab::refresh() {
    for (const auto& refresher : refreshers_) refresher();
    for (const Lockable& entry : lockables_) {
        const bool locked = state_.*entry.flag;
        entry.card->setLocked(locked);
        static const QIcon closed = makeIcon(IconKind::LockClosed, theme::textSecondary());
        static const QIcon open = makeIcon(IconKind::LockOpen, theme::primaryDark());
        if (entry.lock->property("locked") != QVariant(locked)) {
            entry.lock->setIcon(locked ? closed : open);
        }
        entry.lock->setProperty("locked", locked);
        entry.lock->setToolTip(locked ? QStringLiteral("Unlock") : QStringLiteral("Lock"));
    }
}

QWidget* SettingsTab::actionButton(const QString& label, std::function<void()> task,
                                   const QString& name, qreal width) {
    auto* button = new SettingActionButton(label, nullptr, width);
    button->setObjectName(name);
    refreshers_.push_back(
        [this, button, task] { button->setAction(state_.busy ? std::function<void()>() : task); });
    return button;
}

QWidget* SettingsTab::radioList(const std::vector<std::pair<QString, int64_t>>& options,
                                int64_t MyHomePageState::*field, std::function<void(int64_t)> set,
                                const QString& name) {
    auto* list = new SettingActionRadioList(options, nullptr, state_.*field);
    list->setObjectName(name);
    refreshers_.push_back([this, list, field, set] {
        list->refresh(state_.*field, state_.busy ? std::function<void(int64_t)>() : set);
    });
    return list;
}

QWidget* SettingsTab::lockable(SettingCard* card, bool MyHomePageState::*flag,
                               const QString& name) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("entry.") + name);
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(card, 0, 0);
    card->setLeadingSpace(3 * theme::grid);
    auto* lock = new QToolButton(holder);
    lock->setObjectName(QStringLiteral("lock.") + name);
    lock->setIconSize(QSize(20, 20));
    lock->setFixedSize(32, 32);
    grid->addWidget(lock, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    lock->raise();
    connect(lock, &QToolButton::clicked, this,
            [this, flag] { state_.setState([this, flag] { state_.*flag = !(state_.*flag); }); });
    lockables_.push_back({card, lock, flag});
    return holder;
}

// Runs an exchange the window does not wait for. Each click checks busy
// itself: the refresh that disables the controls comes a turn later, and a
// second exchange started in that gap would find the port taken.
#define QV_LAUNCH(call)                                         \
    [this] {                                                    \
        if (!state_.busy) MyHomePageState::launch(state_.call); \
    }
#define QV_LAUNCH_N(method)                                          \
    [this](int64_t n) {                                              \
        if (!state_.busy) MyHomePageState::launch(state_.method(n)); \
    }

QWidget* SettingsTab::buildDateTime() {
    auto* card = new SettingCard(
        cardIcon(IconKind::Timer), QStringLiteral("Date & Time"),
        QStringLiteral("Synchronize date and time with the computer"),
        {actionButton(QStringLiteral("SYNC NOW"), QV_LAUNCH(onSyncDateTime()),
                      QStringLiteral("syncNow")),
         actionButton(QStringLiteral("GET TIME FORMAT"), QV_LAUNCH(getCurrentTimeFormat()),
                      QStringLiteral("getTimeFormat")),
         radioList({{"24H", 0}, {"12AM/12PM", 1}}, &MyHomePageState::timeFormat,
                   QV_LAUNCH_N(setTimeFormat), QStringLiteral("radio.timeFormat")),
         actionButton(QStringLiteral("GET DATE FORMAT"), QV_LAUNCH(getCurrentDateFormat()),
                      QStringLiteral("getDateFormat")),
         radioList({{"DD/MM", 0}, {"MM/DD", 1}}, &MyHomePageState::dateFormat,
                   QV_LAUNCH_N(setDateFormat), QStringLiteral("radio.dateFormat"))},
        false);
    card->setObjectName(QStringLiteral("card.dateTime"));
    return card;
}

QWidget* SettingsTab::buildWifi() {
    auto* list = new SettingWifiList({}, nullptr);
    list->setObjectName(QStringLiteral("wifiList"));
    const auto remove = [this](QString name) {
        if (!state_.busy) MyHomePageState::launch(state_.removeFromWifiList(std::move(name)));
    };
    refreshers_.push_back([this, list, remove] {
        list->refresh(state_.wifiList, state_.busy ? std::function<void(QString)>() : remove);
    });
    auto* add = new SettingWifiActionButton(QStringLiteral("ADD NEW"), nullptr);
    add->setObjectName(QStringLiteral("wifiAddRow"));
    const auto addNetwork = [this](QString name, QString password) {
        if (!state_.busy)
            MyHomePageState::launch(state_.addToWifiList(std::move(name), std::move(password)));
    };
    refreshers_.push_back([this, add, addNetwork] {
        add->setAction(state_.busy ? std::function<void(QString, QString)>() : addNetwork);
    });
    auto* card =
        new SettingCard(cardIcon(IconKind::Wifi), QStringLiteral("WIFI"),
                        QStringLiteral("Manage known WIFI networks"),
                        {actionButton(QStringLiteral("GET CURRENT"),
                                      QV_LAUNCH(getCurrentWifiList()), QStringLiteral("getWifi")),
                         list, add},
                        false);
    card->setObjectName(QStringLiteral("card.wifi"));
    return card;
}

QWidget* SettingsTab::buildColorScheme() {
    struct Step {
        const char* label;
        const char* name;
        QCoro::Task<> (MyHomePageState::*set)();
        uint32_t MyHomePageState::*colour;
    };
    const Step steps[] = {
        {"SET READINGA", "READINGA", &MyHomePageState::setCurrentColorSchemeReadingA,
         &MyHomePageState::colorReadingA},
        {"SET READINGB", "READINGB", &MyHomePageState::setCurrentColorSchemeReadingB,
         &MyHomePageState::colorReadingB},
        {"SET STANDBY", "STANDBY", &MyHomePageState::setCurrentColorSchemeStandBy,
         &MyHomePageState::colorStandBy},
        {"SET READY", "READY", &MyHomePageState::setCurrentColorSchemeReady,
         &MyHomePageState::colorReady},
        {"SET STABILIZE", "STABILIZE", &MyHomePageState::setCurrentColorSchemeStabilize,
         &MyHomePageState::colorStabilize},
    };
    std::vector<QWidget*> rows{actionButton(QStringLiteral("RESET TO DEFAULT"),
                                            QV_LAUNCH(resetColorScheme()),
                                            QStringLiteral("resetColors"), 150)};
    for (const Step& step : steps) {
        auto* swatch = new ColorSwatch(nullptr);
        swatch->setObjectName(QStringLiteral("swatch.") + QLatin1String(step.name));
        const auto colour = step.colour;
        refreshers_.push_back([this, swatch, colour] { swatch->setArgb(state_.*colour); });
        QWidget* button = actionButton(
            QLatin1String(step.label),
            [state = &state_, set = step.set] {
                if (!state->busy) MyHomePageState::launch(std::invoke(set, *state));
            },
            QStringLiteral("set.") + QLatin1String(step.name), 150);
        rows.push_back(row({button, swatch}, nullptr));
    }
    auto* picker = new MaterialColorPicker([this](uint32_t argb) { state_.changeColor(argb); });
    refreshers_.push_back([this, picker] { picker->setCurrentColor(state_.pickerColor); });

    auto* card = new SettingCard(
        cardIcon(IconKind::Palette), QStringLiteral("Color Scheme"),
        QStringLiteral("Colors defining survey steps"),
        {actionButton(QStringLiteral("GET CURRENT"), QV_LAUNCH(getCurrentColorScheme()),
                      QStringLiteral("getColors"), 150),
         column(rows, nullptr), picker},
        false);
    card->setObjectName(QStringLiteral("card.colorScheme"));
    return card;
}

QWidget* SettingsTab::buildStabilization() {
    auto* card = new SettingCard(
        cardIcon(IconKind::Vibration), QStringLiteral("Stabilization"),
        QStringLiteral("How much stability is required to get a compass reading"),
        {actionButton(QStringLiteral("GET CURRENT"), QV_LAUNCH(getCurrentStabilizationFactor()),
                      QStringLiteral("getStabilization")),
         radioList({{"LOW", 5}, {"MID", 10}, {"HIGH", 20}}, &MyHomePageState::stabilizationFactor,
                   QV_LAUNCH_N(setStabilizationFactor), QStringLiteral("radio.stabilization"))},
        true);
    card->setObjectName(QStringLiteral("card.stabilization"));
    return lockable(card, &MyHomePageState::stabilizationLocked, QStringLiteral("stabilization"));
}

QWidget* SettingsTab::buildSliderButton() {
    // The numbers fall as the sensitivity rises: they are the click threshold.
    auto* card = new SettingCard(
        cardIcon(IconKind::PushButton), QStringLiteral("Slider Button"),
        QStringLiteral("Adjust the sensitivity of the slider button"),
        {actionButton(QStringLiteral("GET CURRENT"), QV_LAUNCH(getCurrentClickThreshold()),
                      QStringLiteral("getSliderButton")),
         radioList({{"LOW", 50}, {"MID", 40}, {"HIGH", 30}, {"ULTRA HIGH", 25}},
                   &MyHomePageState::clickThreshold, QV_LAUNCH_N(setClickThreshold),
                   QStringLiteral("radio.clickThreshold"))},
        true);
    card->setObjectName(QStringLiteral("card.sliderButton"));
    return lockable(card, &MyHomePageState::sliderButtonLocked, QStringLiteral("sliderButton"));
}

QWidget* SettingsTab::buildBasicMode() {
    auto* card = new SettingCard(
        cardIcon(IconKind::PushButton), QStringLiteral("Basic Mode"),
        QStringLiteral("Adjust the duration required to validate a command with the slider button"),
        {actionButton(QStringLiteral("GET CURRENT"), QV_LAUNCH(getCurrentBMClickDurationFactor()),
                      QStringLiteral("getBasicMode")),
         radioList({{"EXTRA FAST", 25}, {"FAST", 50}, {"NORMAL", 100}, {"SLOW", 150}},
                   &MyHomePageState::bmClickDurationFactor, QV_LAUNCH_N(setBMDurationFactor),
                   QStringLiteral("radio.basicMode"))},
        true);
    card->setObjectName(QStringLiteral("card.basicMode"));
    return lockable(card, &MyHomePageState::basicModeLocked, QStringLiteral("basicMode"));
}

QWidget* SettingsTab::buildSafetySwitch() {
    auto* card = new SettingCard(
        cardIcon(IconKind::PushButton), QStringLiteral("Switch ON Safety"),
        QStringLiteral("Require to click right before switching on the device"),
        {actionButton(QStringLiteral("GET CURRENT"), QV_LAUNCH(getCurrentsafetySwitchON()),
                      QStringLiteral("getSafetySwitch")),
         radioList({{"DISABLED", 0}, {"ENABLED", 1}}, &MyHomePageState::safetySwitchOn,
                   QV_LAUNCH_N(setCurrentsafetySwitchON), QStringLiteral("radio.safetySwitch"))},
        true);
    card->setObjectName(QStringLiteral("card.safetySwitch"));
    return lockable(card, &MyHomePageState::safetySwitchLocked, QStringLiteral("safetySwitch"));
}

QWidget* SettingsTab::buildDoubleTap() {
    auto* card = new SettingCard(
        cardIcon(IconKind::PushButton), QStringLiteral("Double Tap"),
        QStringLiteral("Double tap the Quavin to display the current survey"),
        {actionButton(QStringLiteral("GET CURRENT"), QV_LAUNCH(getCurrentDoubleTap()),
                      QStringLiteral("getDoubleTap")),
         radioList({{"DISABLED", 0}, {"ENABLED", 1}}, &MyHomePageState::doubleTap,
                   QV_LAUNCH_N(setCurrentDoubleTap), QStringLiteral("radio.doubleTap"))},
        true);
    card->setObjectName(QStringLiteral("card.doubleTap"));
    return lockable(card, &MyHomePageState::doubleTapLocked, QStringLiteral("doubleTap"));
}

QWidget* SettingsTab::buildCompass() {
    // The instrument stores an inverted axis as 255, so "-1" is option 255.
    const std::vector<std::pair<QString, int64_t>> axis{{"1", 1}, {"-1", 255}};
    auto* card =
        new SettingCard(cardIcon(IconKind::Hardware), QStringLiteral("Compass HW parameter"),
                        QStringLiteral("Set Compass Orientation (Factory Settings)"),
                        {actionButton(QStringLiteral("GET X"), QV_LAUNCH(getCurrentXCompass()),
                                      QStringLiteral("getX")),
                         radioList(axis, &MyHomePageState::xCompass, QV_LAUNCH_N(setXCompass),
                                   QStringLiteral("radio.xCompass")),
                         actionButton(QStringLiteral("GET Y"), QV_LAUNCH(getCurrentYCompass()),
                                      QStringLiteral("getY")),
                         radioList(axis, &MyHomePageState::yCompass, QV_LAUNCH_N(setYCompass),
                                   QStringLiteral("radio.yCompass")),
                         actionButton(QStringLiteral("GET Z"), QV_LAUNCH(getCurrentZCompass()),
                                      QStringLiteral("getZ")),
                         radioList(axis, &MyHomePageState::zCompass, QV_LAUNCH_N(setZCompass),
                                   QStringLiteral("radio.zCompass")),
                         actionButton(QStringLiteral("GET CAL. MODE"),
                                      QV_LAUNCH(getCurrentCalMode()), QStringLiteral("getCalMode")),
                         radioList({{"SLOW", 0}, {"FAST", 1}}, &MyHomePageState::calMode,
                                   QV_LAUNCH_N(setCalMode), QStringLiteral("radio.calMode"))},
                        true);
    card->setObjectName(QStringLiteral("card.compass"));
    return lockable(card, &MyHomePageState::compassLocked, QStringLiteral("compass"));
}

#undef QV_LAUNCH
#undef QV_LAUNCH_N

}  // namespace quavin
