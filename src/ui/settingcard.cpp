/*
 * Builds the cards of a settings page and the controls placed in them. SettingCard lays out an
 * icon, a title and a subtitle above a wrapping row of action widgets. While locked, it swaps that
 * row for a hint label and restyles the content through a dynamic "locked" property. Each control
 * holds a std::function. A null function disables the control, and refresh or setAction may
 * replace the function at any time. Click handlers copy the function before calling it, so the
 * call still completes if the callback replaces the function.
 */
#include "settingcard.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include "flowlayout.h"

#include "icons.h"
#include "theme.h"

namespace quavin {

namespace {

// The effect is parented to the widget, so the widget owns it.
void addSoftShadow(QWidget* widget) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    widget->setGraphicsEffect(shadow);
}

// Re-applies the stylesheet after a dynamic property changed.
void repolish(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

}  // namespace

// ---- SettingCard ----

SettingCard::SettingCard(const QIcon& icon, const QString& title, const QString& subtitle,
                         const std::vector<QWidget*>& actions, bool locked, QWidget* parent)
    : QFrame(parent) {
    // The role properties are the hooks the style sheet selects on.
    setProperty("role", "settingCard");
    addSoftShadow(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    content_ = new QWidget(this);
    content_->setProperty("role", "cardContent");
    // Without WA_StyledBackground, a plain QWidget would not paint the style sheet background of
    // cardContent.
    content_->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    // column_ is kept so setLeadingSpace can change the left margin later.
    column_ = column;
    column->setContentsMargins(2 * theme::grid, theme::grid, 2 * theme::grid, theme::grid);
    column->setSpacing(theme::grid);

    auto* header = new QHBoxLayout;
    header->setSpacing(2 * theme::grid);
    auto* iconLabel = new QLabel(content_);
    iconLabel->setObjectName(QStringLiteral("cardIcon"));
    iconLabel->setPixmap(icon.pixmap(24, 24));
    iconLabel->setFixedSize(40, 40);
    iconLabel->setAlignment(Qt::AlignCenter);
    header->addWidget(iconLabel);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, content_);
    titleLabel->setObjectName(QStringLiteral("cardTitle"));
    titleLabel->setProperty("role", "cardTitle");
    titleLabel->setFont(theme::font(12, QFont::Medium));
    auto* subtitleLabel = new QLabel(subtitle, content_);
    subtitleLabel->setObjectName(QStringLiteral("cardSubtitle"));
    subtitleLabel->setProperty("role", "cardSubtitle");
    subtitleLabel->setFont(theme::font(10));
    subtitleLabel->setWordWrap(true);
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    header->addLayout(texts, 1);
    column->addLayout(header);

    actionRow_ = new QWidget(content_);
    actionRow_->setObjectName(QStringLiteral("cardActions"));
    // The controls wrap onto further lines in a narrow window.
    auto* row = new FlowLayout(actionRow_, 2 * theme::grid, theme::grid);
    for (QWidget* action : actions) row->addWidget(action);
    column->addWidget(actionRow_);

    lockedPlaceholder_ = new QLabel(QString(), content_);
    lockedPlaceholder_->setObjectName(QStringLiteral("lockedHint"));
    lockedPlaceholder_->setProperty("role", "cardSubtitle");
    lockedPlaceholder_->setFont(theme::font(10));
    lockedPlaceholder_->setWordWrap(true);
    // Under the title, not under the icon.
    lockedPlaceholder_->setContentsMargins(40 + 2 * theme::grid, 0, 0, 0);
    column->addWidget(lockedPlaceholder_);

    // locked_ starts as the opposite of locked, so setLocked passes its equality check and sets
    // visibility and style on the first call.
    locked_ = !locked;  // force the first setLocked to apply
    setLocked(locked);
}

void SettingCard::setLocked(bool locked) {
    // A repeated value returns early, which skips a needless repolish.
    if (locked == locked_) return;
    locked_ = locked;
    actionRow_->setVisible(!locked);
    lockedPlaceholder_->setVisible(locked);
    content_->setProperty("locked", locked);
    // The property only changes styling after repolish.
    repolish(content_);
}

void SettingCard::setLockedHint(const QString& text) {
    lockedPlaceholder_->setText(text);
}

QString SettingCard::lockedHint() const {
    return lockedPlaceholder_->text();
}

void SettingCard::setLeadingSpace(int pixels) {
    QMargins margins = column_->contentsMargins();
    // The margin is always computed from the base 2 × grid plus pixels, so repeated calls replace
    // each other rather than add up.
    margins.setLeft(2 * theme::grid + pixels);
    column_->setContentsMargins(margins);
}

// ---- SettingActionButton ----

SettingActionButton::SettingActionButton(const QString& label, std::function<void()> action,
                                         qreal width, QWidget* parent)
    : QPushButton(label, parent) {
    // A non-zero width fixes the button's width and left-aligns its label. With width 0, the
    // button keeps its natural size.
    if (width != 0) {
        setFixedWidth(static_cast<int>(width));
        setStyleSheet(QStringLiteral("text-align: left; padding-left: 8px;"));
    } else {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The action may refresh this button (and replace action_) while it runs.
    connect(this, &QPushButton::clicked, this, [this] {
        // The copy keeps the function alive while it runs, even if it calls setAction on this
        // button.
        if (const auto action = action_) action();
    });
    setAction(std::move(action));
}

void SettingActionButton::setAction(std::function<void()> action) {
    action_ = std::move(action);
    // An empty function disables the button.
    setEnabled(static_cast<bool>(action_));
}

// ---- SettingActionRadioList ----

SettingActionRadioList::SettingActionRadioList(RadioOptions options,
                                               std::function<void(int64_t)> action, int64_t value,
                                               QWidget* parent)
    : QWidget(parent), options_(std::move(options)), value_(value) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    for (std::size_t i = 0; i < options_.size(); ++i) {
        auto* button = new QRadioButton(options_[i].first, this);
        // Not exclusive: the selection shows value_, never the last click.
        button->setAutoExclusive(false);
        // Each button captures its option's index.
        connect(button, &QRadioButton::clicked, this, [this, i] { choose(i); });
        column->addWidget(button, 0, Qt::AlignLeft);
        buttons_.push_back(button);
    }
    refresh(value, std::move(action));
}

void SettingActionRadioList::refresh(int64_t value, std::function<void(int64_t)> action) {
    value_ = value;
    action_ = std::move(action);
    // Without an action, every option is disabled while still showing the value.
    for (QRadioButton* button : buttons_) button->setEnabled(static_cast<bool>(action_));
    showValue();
}

void SettingActionRadioList::showValue() {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        // Every option whose number equals value_ is checked; when none matches, nothing is
        // checked.
        buttons_[i]->setChecked(options_[i].second == value_);
    }
}

void SettingActionRadioList::choose(std::size_t index) {
    // A click has just toggled the button, so showValue first restores the checks to value_. The
    // selection only moves when the caller refreshes with the new value.
    showValue();
    const int64_t number = options_[index].second;
    // The action runs only for a different number, and only if one is set.
    if (const auto action = action_; number != value_ && action) action(number);
}

// ---- SettingWifiList ----

SettingWifiList::SettingWifiList(QStringList networks, std::function<void(QString)> action,
                                 QWidget* parent)
    : QWidget(parent), networks_(std::move(networks)), action_(std::move(action)) {
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    rebuildRows();
}

void SettingWifiList::refresh(const QStringList& networks, std::function<void(QString)> action) {
    action_ = std::move(action);
    // Rows are rebuilt only when the list changes, so a plain refresh keeps the existing buttons.
    if (networks != networks_) {
        networks_ = networks;
        rebuildRows();
    }
    for (QToolButton* button : deleteButtons_) button->setEnabled(static_cast<bool>(action_));
}

void SettingWifiList::rebuildRows() {
    // takeAt(0) drains the layout until it returns null.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        // A row may be the one whose button is being pressed: let it finish.
        if (QWidget* widget = item->widget()) {
            // The row disappears and leaves this widget at once. deleteLater defers the deletion
            // until control returns to the event loop.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    deleteButtons_.clear();
    // The icon is made once and shared by every row.
    const QIcon deleteIcon = makeIcon(IconKind::Delete, theme::textSecondary());
    for (const QString& network : networks_) {
        auto* row = new QWidget(this);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(theme::grid);
        auto* remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("wifiDelete"));
        remove->setIcon(deleteIcon);
        remove->setIconSize(QSize(20, 20));
        remove->setToolTip(QStringLiteral("Delete"));
        remove->setEnabled(static_cast<bool>(action_));
        // The network name is captured by value, so a row's button still names its own network
        // after networks_ changes.
        connect(remove, &QToolButton::clicked, this, [this, network] {
            if (const auto action = action_) action(network);
        });
        auto* text = new QLabel(network, row);
        text->setObjectName(QStringLiteral("wifiNetwork"));
        layout->addWidget(remove);
        layout->addWidget(text);
        layout->addStretch(1);
        rows_->addWidget(row);
        deleteButtons_.push_back(remove);
    }
}

// ---- SettingWifiActionButton ----

namespace {

// A labelled text field in a 200 x 80 box.
QWidget* labelledField(const QString& label, QLineEdit*& field, QWidget* parent) {
    // field is an out-parameter: the caller receives the line edit created here.
    auto* box = new QWidget(parent);
    box->setFixedSize(200, 80);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, theme::grid, 0, theme::grid);
    column->setSpacing(2);
    column->addStretch(1);
    auto* caption = new QLabel(label, box);
    caption->setProperty("role", "fieldLabel");
    // The placeholder repeats the caption inside the empty field.
    field = new QLineEdit(box);
    field->setPlaceholderText(label);
    column->addWidget(caption);
    column->addWidget(field);
    column->addStretch(1);
    return box;
}

}  // namespace

SettingWifiActionButton::SettingWifiActionButton(const QString& label,
                                                 std::function<void(QString, QString)> action,
                                                 QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2 * theme::grid);
    button_ = new QPushButton(label, this);
    button_->setObjectName(QStringLiteral("wifiAdd"));
    QWidget* nameBox = labelledField(QStringLiteral("Name"), name_, this);
    QWidget* passwordBox = labelledField(QStringLiteral("Password"), password_, this);
    name_->setObjectName(QStringLiteral("wifiName"));
    password_->setObjectName(QStringLiteral("wifiPassword"));
    password_->setEchoMode(QLineEdit::Password);
    row->addWidget(button_);
    row->addWidget(nameBox);
    row->addWidget(passwordBox);
    // The texts are read and the fields cleared before the action runs, so the password does not
    // stay in the field after it has been submitted.
    connect(button_, &QPushButton::clicked, this, [this] {
        const auto action = action_;
        if (!action) return;
        const QString name = name_->text();
        const QString password = password_->text();
        name_->clear();
        password_->clear();
        action(name, password);
    });
    setAction(std::move(action));
}

void SettingWifiActionButton::setAction(std::function<void(QString, QString)> action) {
    action_ = std::move(action);
    // Without an action, only the button is disabled; the fields can still be typed in.
    button_->setEnabled(static_cast<bool>(action_));
}

}  // namespace quavin
