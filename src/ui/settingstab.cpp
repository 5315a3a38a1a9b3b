/*
 * Builds the Settings tab's nine cards once and keeps them in step with the shared state through
 * refresh(). Each control that starts an exchange is created with no callback and registers a
 * refresher closure in refreshers_. refresh() runs those closures, which hand each control its
 * current value and either its callback or an empty one when state_.busy. Lockable cards are
 * wrapped in a holder with a lock button whose click only toggles a state flag; refresh() reads
 * that flag through a member pointer to lock the card and swap the icon. Every launched callback
 * re-checks busy before calling MyHomePageState::launch.
 */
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
#include "messagebar.h"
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
    // Skips the repaint when the stored colour is unchanged. The isValid() test matters because an
    // unset property also reads as 0: without it, a first colour of 0 would be skipped and never
    // stored.
    void setArgb(uint32_t argb) {
        if (property("argb").toUInt() == argb && property("argb").isValid()) return;
        setProperty("argb", argb);
        update();
    }

protected:
    // Before any setArgb() the property is unset, reads as 0 and fills fully transparent. The
    // outline rectangle is shrunk by one pixel so its right and bottom edges fall inside the
    // widget.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(property("argb").toUInt()));
        painter.setPen(QColor(0, 0, 0, 40));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

// Stacks the children left-aligned with half-grid spacing and zero margins, so a nested column
// adds no padding inside a card. addWidget reparents each child to the box, which is why callers
// may pass widgets with no parent.
QWidget* column(const std::vector<QWidget*>& children, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::grid / 2);
    for (QWidget* child : children) layout->addWidget(child, 0, Qt::AlignLeft);
    return box;
}

// Lays the children side by side with full-grid spacing, vertically centred. Example: a
// colour-step button and its swatch.
QWidget* row(const std::vector<QWidget*>& children, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::grid);
    for (QWidget* child : children) layout->addWidget(child, 0, Qt::AlignVCenter);
    return box;
}

// Gives every card icon the same primaryDark tint.
QIcon cardIcon(IconKind kind) {
    return makeIcon(kind, theme::primaryDark());
}

}  // namespace

SettingsTab::SettingsTab(MyHomePageState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("settingsTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The end of every setting change is said here, as the Data tab says its
    // files' ("Stabilization set to LOW").
    message_ = new MessageBar(this);
    // The message row sits above the scroll area, so the latest message stays visible while the
    // cards scroll.
    message_->setObjectName(QStringLiteral("settingsMessage"));
    auto* messageRow = new QHBoxLayout;
    messageRow->setContentsMargins(2 * theme::grid, theme::grid, 2 * theme::grid, 0);
    messageRow->addWidget(message_);
    outer->addLayout(messageRow);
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
    // The order of this list is the order of the cards on the page. Some builders return widgets
    // without a parent, for example the holder made by lockable(), so each entry is reparented to
    // the page here.
    for (QWidget* entry : {buildDateTime(), buildWifi(), buildColorScheme(), buildStabilization(),
                           buildSliderButton(), buildBasicMode(), buildSafetySwitch(),
                           buildDoubleTap(), buildCompass()}) {
        entry->setParent(page);
        entries->addWidget(entry);
    }
    // The trailing stretch keeps the cards packed at the top when the viewport is taller than the
    // content.
    entries->addStretch(1);
    scroll->setWidget(page);
    // Runs last because every control was built with a null callback and a placeholder value. This
    // first pass fills in values, enables the idle controls and applies each lock flag.
    refresh();
}

// Runs in a fixed order: the message first, then the refreshers in the order the builders
// registered them, then the lock state of each lockable card.
void SettingsTab::refresh() {
    message_->display(state_.message);
    for (const auto& refresher : refreshers_) refresher();
    for (const Lockable& entry : lockables_) {
        const bool locked = state_.*entry.flag;
        entry.card->setLocked(locked);
        // Both icons are made once, on the first call, and shared by every lock button. Their
        // colours are the theme's colours at that moment.
        static const QIcon closed = makeIcon(IconKind::LockClosed, theme::textSecondary());
        static const QIcon open = makeIcon(IconKind::LockOpen, theme::primaryDark());
        // The icon is replaced only when the lock state changes. On the first refresh the property
        // is unset, and an invalid QVariant never equals a bool, so the icon is always set then.
        // Example: property false, flag now true, so the icon switches to closed.
        if (entry.lock->property("locked") != QVariant(locked)) {
            entry.lock->setIcon(locked ? closed : open);
        }
        entry.lock->setProperty("locked", locked);
        entry.lock->setToolTip(locked ? QStringLiteral("Unlock to change this setting")
                                      : QStringLiteral("Lock"));
    }
}

QWidget* SettingsTab::actionButton(const QString& label, std::function<void()> task,
                                   const QString& name, qreal width) {
    // The button starts with no action and is therefore disabled until the first refresh. The
    // refresher copies task and hands the button either task or an empty function depending on
    // busy. A width of 0 sizes the button to its label; the colour card passes 150 so its buttons
    // line up.
    auto* button = new SettingActionButton(label, nullptr, width);
    button->setObjectName(name);
    refreshers_.push_back(
        [this, button, task] { button->setAction(state_.busy ? std::function<void()>() : task); });
    return button;
}

QWidget* SettingsTab::radioList(SettingId id, const QString& name) {
    const InstrumentSetting& setting = instrumentSetting(id);
    RadioOptions options;
    // The labels are converted from UTF-8 by pointer and length. The options keep the setting's
    // own order, which is the order of the radio buttons.
    for (const SettingOption& option : setting.options) {
        options.emplace_back(
            QString::fromUtf8(option.label.data(), static_cast<qsizetype>(option.label.size())),
            option.value);
    }
    // The list shows the state's current field value, read through the setting's member pointer,
    // before any refresh has run.
    auto* list = new SettingActionRadioList(std::move(options), nullptr,
                                            state_.instrumentValues().*setting.field);
    list->setObjectName(name);
    // Each click checks busy itself: the refresh that disables the list comes
    // a turn later, and a second exchange started in that gap would find the
    // port taken.
    const auto write = [this, &setting](int64_t value) {
        if (!state_.busy) MyHomePageState::launch(state_.writeSetting(setting, value));
    };
    // On each refresh the list receives the freshly read field value, so a confirmed write moves
    // the selection here and not on the click itself.
    refreshers_.push_back([this, list, &setting, write] {
        list->refresh(state_.instrumentValues().*setting.field,
                      state_.busy ? std::function<void(int64_t)>() : write);
    });
    return list;
}

QWidget* SettingsTab::readButton(SettingId id, const QString& label, const QString& name) {
    const InstrumentSetting& setting = instrumentSetting(id);
    // Works like actionButton: the button is disabled while busy, and the click also checks busy
    // itself for the same gap.
    return actionButton(
        label,
        [this, &setting] {
            if (!state_.busy) MyHomePageState::launch(state_.readSetting(setting));
        },
        name);
}

QWidget* SettingsTab::lockable(SettingCard* card, bool MyHomePageState::*flag, const QString& name,
                               const QString& what) {
    // Example hint for the compass card: "Locked so that it is not changed by accident: the
    // compass axes are factory settings, … Press the lock at the top left to unlock it."
    card->setLockedHint(QStringLiteral("Locked so that it is not changed by accident: ") + what +
                        QStringLiteral(". Press the lock at the top left to unlock it."));
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("entry.") + name);
    auto* grid = new QGridLayout(holder);
    grid->setContentsMargins(0, 0, 0, 0);
    // The card and the lock share grid cell 0,0. The lock is pinned to the top-left corner and
    // raised so it is drawn above the card. The card's leading space keeps its icon clear of the
    // button.
    grid->addWidget(card, 0, 0);
    card->setLeadingSpace(3 * theme::grid);
    auto* lock = new QToolButton(holder);
    lock->setObjectName(QStringLiteral("lock.") + name);
    lock->setIconSize(QSize(20, 20));
    lock->setFixedSize(32, 32);
    grid->addWidget(lock, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    lock->raise();
    // The click only flips the flag in the state and has no busy check, so locks stay usable
    // during an exchange. The icon, tooltip and card only change on the next refresh().
    connect(lock, &QToolButton::clicked, this, [this, flag] { state_.toggleLock(flag); });
    // Registers the card so that refresh() applies its flag.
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

QWidget* SettingsTab::buildDateTime() {
    // This card has no lock and is built unlocked. Each of the two formats pairs a read button
    // with a radio list on the same setting id.
    auto* card =
        new SettingCard(cardIcon(IconKind::Timer), QStringLiteral("Date & Time"),
                        QStringLiteral("Synchronize date and time with the computer"),
                        {actionButton(QStringLiteral("SYNC NOW"), QV_LAUNCH(onSyncDateTime()),
                                      QStringLiteral("syncNow")),
                         readButton(SettingId::TimeFormat, QStringLiteral("GET TIME FORMAT"),
                                    QStringLiteral("getTimeFormat")),
                         radioList(SettingId::TimeFormat, QStringLiteral("radio.timeFormat")),
                         readButton(SettingId::DateFormat, QStringLiteral("GET DATE FORMAT"),
                                    QStringLiteral("getDateFormat")),
                         radioList(SettingId::DateFormat, QStringLiteral("radio.dateFormat"))},
                        false);
    card->setObjectName(QStringLiteral("card.dateTime"));
    return card;
}

QWidget* SettingsTab::buildWifi() {
    // The list starts empty and with no action; its refresher supplies state_.wifiList and the
    // remove callback.
    auto* list = new SettingWifiList({}, nullptr);
    list->setObjectName(QStringLiteral("wifiList"));
    const auto remove = [this](QString name) {
        if (!state_.busy) MyHomePageState::launch(state_.removeFromWifiList(std::move(name)));
    };
    refreshers_.push_back([this, list, remove] {
        list->refresh(state_.wifiList, state_.busy ? std::function<void(QString)>() : remove);
    });
    // The add row's fields keep what the user typed across refreshes; only its action is swapped,
    // to an empty one while busy.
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
    // Each step ties together a button label, an object-name suffix, the state's setter coroutine
    // for that step and the instrument field that holds its colour.
    struct Step {
        const char* label;
        const char* name;
        QCoro::Task<> (MyHomePageState::*set)();
        uint32_t InstrumentValues::*colour;
    };
    const Step steps[] = {
        {"SET READINGA", "READINGA", &MyHomePageState::setCurrentColorSchemeReadingA,
         &InstrumentValues::colorReadingA},
        {"SET READINGB", "READINGB", &MyHomePageState::setCurrentColorSchemeReadingB,
         &InstrumentValues::colorReadingB},
        {"SET STANDBY", "STANDBY", &MyHomePageState::setCurrentColorSchemeStandBy,
         &InstrumentValues::colorStandBy},
        {"SET READY", "READY", &MyHomePageState::setCurrentColorSchemeReady,
         &InstrumentValues::colorReady},
        {"SET STABILIZE", "STABILIZE", &MyHomePageState::setCurrentColorSchemeStabilize,
         &InstrumentValues::colorStabilize},
    };
    // The reset button opens the column; each step row below it holds a set button and its swatch.
    std::vector<QWidget*> rows{actionButton(QStringLiteral("RESET TO DEFAULT"),
                                            QV_LAUNCH(resetColorScheme()),
                                            QStringLiteral("resetColors"), 150)};
    for (const Step& step : steps) {
        auto* swatch = new ColorSwatch(nullptr);
        swatch->setObjectName(QStringLiteral("swatch.") + QLatin1String(step.name));
        const auto colour = step.colour;
        // Each swatch is redrawn from its own colour field on every refresh. The setArgb() check
        // keeps an unchanged colour from repainting.
        refreshers_.push_back(
            [this, swatch, colour] { swatch->setArgb(state_.instrumentValues().*colour); });
        // The set button invokes the setter through its member-function pointer on the state. It
        // captures a pointer to the state instead of this.
        QWidget* button = actionButton(
            QLatin1String(step.label),
            [state = &state_, set = step.set] {
                if (!state->busy) MyHomePageState::launch(std::invoke(set, *state));
            },
            QStringLiteral("set.") + QLatin1String(step.name), 150);
        rows.push_back(row({button, swatch}, nullptr));
    }
    // The picker's callback has no busy check and its refresher only sets the current colour. The
    // picker therefore stays live during an exchange.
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
    // Lockable cards are built locked, so they start greyed. The first refresh() then applies the
    // real flag.
    auto* card = new SettingCard(
        cardIcon(IconKind::Vibration), QStringLiteral("Stabilization"),
        QStringLiteral("How much stability is required to get a compass reading"),
        {readButton(SettingId::Stabilization, QStringLiteral("GET CURRENT"),
                    QStringLiteral("getStabilization")),
         radioList(SettingId::Stabilization, QStringLiteral("radio.stabilization"))},
        true);
    card->setObjectName(QStringLiteral("card.stabilization"));
    return lockable(
        card, &MyHomePageState::stabilizationLocked, QStringLiteral("stabilization"),
        QStringLiteral("it sets how steady the Quavin must be held to take a compass reading"));
}

QWidget* SettingsTab::buildSliderButton() {
    // The radio list's object name is radio.clickThreshold, not one derived from the card's name.
    auto* card = new SettingCard(
        cardIcon(IconKind::PushButton), QStringLiteral("Slider Button"),
        QStringLiteral("Adjust the sensitivity of the slider button"),
        {readButton(SettingId::SliderButton, QStringLiteral("GET CURRENT"),
                    QStringLiteral("getSliderButton")),
         radioList(SettingId::SliderButton, QStringLiteral("radio.clickThreshold"))},
        true);
    card->setObjectName(QStringLiteral("card.sliderButton"));
    return lockable(card, &MyHomePageState::sliderButtonLocked, QStringLiteral("sliderButton"),
                    QStringLiteral("it sets how readily the slider button responds"));
}

QWidget* SettingsTab::buildBasicMode() {
    // Shares the PushButton icon with the slider, safety and double-tap cards.
    auto* card = new SettingCard(
        cardIcon(IconKind::PushButton), QStringLiteral("Basic Mode"),
        QStringLiteral("Adjust the duration required to validate a command with the slider button"),
        {readButton(SettingId::BasicMode, QStringLiteral("GET CURRENT"),
                    QStringLiteral("getBasicMode")),
         radioList(SettingId::BasicMode, QStringLiteral("radio.basicMode"))},
        true);
    card->setObjectName(QStringLiteral("card.basicMode"));
    return lockable(
        card, &MyHomePageState::basicModeLocked, QStringLiteral("basicMode"),
        QStringLiteral("it sets how long the slider button takes to validate a command"));
}

QWidget* SettingsTab::buildSafetySwitch() {
    auto* card =
        new SettingCard(cardIcon(IconKind::PushButton), QStringLiteral("Switch ON Safety"),
                        QStringLiteral("Require to click right before switching on the device"),
                        {readButton(SettingId::SafetySwitch, QStringLiteral("GET CURRENT"),
                                    QStringLiteral("getSafetySwitch")),
                         radioList(SettingId::SafetySwitch, QStringLiteral("radio.safetySwitch"))},
                        true);
    card->setObjectName(QStringLiteral("card.safetySwitch"));
    return lockable(card, &MyHomePageState::safetySwitchLocked, QStringLiteral("safetySwitch"),
                    QStringLiteral("it sets how the Quavin is switched on"));
}

QWidget* SettingsTab::buildDoubleTap() {
    auto* card =
        new SettingCard(cardIcon(IconKind::PushButton), QStringLiteral("Double Tap"),
                        QStringLiteral("Double tap the Quavin to display the current survey"),
                        {readButton(SettingId::DoubleTap, QStringLiteral("GET CURRENT"),
                                    QStringLiteral("getDoubleTap")),
                         radioList(SettingId::DoubleTap, QStringLiteral("radio.doubleTap"))},
                        true);
    card->setObjectName(QStringLiteral("card.doubleTap"));
    return lockable(card, &MyHomePageState::doubleTapLocked, QStringLiteral("doubleTap"),
                    QStringLiteral("it sets what a double tap on the Quavin does"));
}

QWidget* SettingsTab::buildCompass() {
    // Holds four read-button and radio-list pairs: the X, Y and Z axes and the calibration mode,
    // all behind one lock.
    auto* card = new SettingCard(
        cardIcon(IconKind::Hardware), QStringLiteral("Compass HW parameter"),
        QStringLiteral("Set Compass Orientation (Factory Settings)"),
        {readButton(SettingId::XCompass, QStringLiteral("GET X"), QStringLiteral("getX")),
         radioList(SettingId::XCompass, QStringLiteral("radio.xCompass")),
         readButton(SettingId::YCompass, QStringLiteral("GET Y"), QStringLiteral("getY")),
         radioList(SettingId::YCompass, QStringLiteral("radio.yCompass")),
         readButton(SettingId::ZCompass, QStringLiteral("GET Z"), QStringLiteral("getZ")),
         radioList(SettingId::ZCompass, QStringLiteral("radio.zCompass")),
         readButton(SettingId::CalMode, QStringLiteral("GET CAL. MODE"),
                    QStringLiteral("getCalMode")),
         radioList(SettingId::CalMode, QStringLiteral("radio.calMode"))},
        true);
    card->setObjectName(QStringLiteral("card.compass"));
    return lockable(card, &MyHomePageState::compassLocked, QStringLiteral("compass"),
                    QStringLiteral("the compass axes are factory settings, and a wrong one makes "
                                   "every compass reading wrong"));
}

#undef QV_LAUNCH

}  // namespace quavin
