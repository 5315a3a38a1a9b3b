/*
 * Shows one UserMessage at a time, for its own place, in a dark bar with a DISMISS button. display
 * is called with the current message, or none, and uses the message's serial to tell whether it is
 * new, already shown or dismissed. putAway records the shown serial as dismissed, so later calls
 * with that same message keep the bar hidden. A single-shot timer puts success and info messages
 * away after fadeMs_.
 */
#include "messagebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include "theme.h"

namespace quavin {
namespace {

// Only the colour of the left edge differs by kind; a kind not listed gets the Info colour.
QString styleFor(UserMessage::Kind kind) {
    // Dark bars with a coloured edge, as the material look's snackbars.
    const char* edge = kind == UserMessage::Kind::Success   ? "#66BB6A"
                       : kind == UserMessage::Kind::Error   ? "#EF5350"
                       : kind == UserMessage::Kind::Warning ? "#FFB74D"
                                                            : "#64B5F6";
    return QStringLiteral(
               "QFrame[role=\"messageBar\"] { background: #323232; border-left: 6px solid %1; "
               "border-radius: "
               "4px; }"
               "QLabel { color: white; background: transparent; }"
               "QToolButton { color: #BBDEFB; background: transparent; border: none; font-weight: "
               "600; }")
        .arg(QLatin1String(edge));
}

}  // namespace

// Info, and any value outside the enum, gives "info".
QString kindName(UserMessage::Kind kind) {
    switch (kind) {
        case UserMessage::Kind::Success:
            return QStringLiteral("success");
        case UserMessage::Kind::Error:
            return QStringLiteral("error");
        case UserMessage::Kind::Warning:
            return QStringLiteral("warning");
        case UserMessage::Kind::Info:
            break;
    }
    return QStringLiteral("info");
}

MessageBar::MessageBar(QWidget* parent, UserMessage::Place place) : QFrame(parent), place_(place) {
    setObjectName(QStringLiteral("messageBar"));
    // styleFor's sheet selects QFrame[role="messageBar"], so the bar keeps its look even if its
    // object name changes.
    setProperty("role", "messageBar");  // the style follows the role, whatever the name
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2 * theme::grid, theme::grid, theme::grid, theme::grid);
    row->setSpacing(theme::grid);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("messageText"));
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setFont(theme::font(10.5));
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("messageClose"));
    close_->setText(QStringLiteral("DISMISS"));
    close_->setCursor(Qt::PointingHandCursor);
    row->addWidget(text_, 1);
    row->addWidget(close_, 0, Qt::AlignVCenter);
    connect(close_, &QToolButton::clicked, this, &MessageBar::putAway);
    fade_ = new QTimer(this);
    fade_->setSingleShot(true);
    connect(fade_, &QTimer::timeout, this, &MessageBar::putAway);
    // Hidden until display gets a message for this place.
    setVisible(false);
}

void MessageBar::putAway() {
    fade_->stop();
    // Remembers the dismissed serial: display hides any message carrying it, so repeating the call
    // for the same message cannot bring the bar back.
    closed_ = shown_;
    setVisible(false);
}

void MessageBar::display(const std::optional<UserMessage>& message) {
    // No message, a message for another place, or the dismissed one hides the bar and stops any
    // pending fade.
    if (!message || message->place != place_ || message->serial == closed_) {
        fade_->stop();
        setVisible(false);
        return;
    }
    // The same serial again only keeps the bar shown: the timer is not restarted, so repeated
    // calls do not put off the fade.
    if (message->serial != shown_) {
        shown_ = message->serial;
        // An error or a warning waits for the caver; the rest is seen and goes.
        const bool stays = message->kind == UserMessage::Kind::Error ||
                           message->kind == UserMessage::Kind::Warning;
        if (stays) {
            fade_->stop();
        } else {
            // Starting the running single-shot timer restarts it from fadeMs_, so a newer message
            // gets its full time.
            fade_->start(fadeMs_);
        }
        text_->setText(message->text);
        setProperty("kind", static_cast<int>(message->kind));
        setProperty("kindName", kindName(message->kind));
        // Read out with the text: a warning is not a success.
        text_->setAccessibleName(kindName(message->kind) + QStringLiteral(": ") + message->text);
        // Each new message replaces the bar's whole sheet with the one for its kind.
        setStyleSheet(styleFor(message->kind));
    }
    setVisible(true);
}

QString MessageBar::text() const {
    return text_->text();
}

}  // namespace quavin
