// A message bar (the material look's snackbar, kept in place): the state's
// latest message when it belongs to the bar's place (the Data tab, the Caves
// tab, the cave page), coloured by its kind, until the user closes it, a
// newer one replaces it or a later action clears it. A success or a note
// fades after a few seconds; an error or a warning stays until then.
#pragma once

#include <QFrame>
#include <optional>

#include "usermessage.h"

class QLabel;
class QTimer;
class QToolButton;

namespace quavin {

// "success", "error", "warning", "info": the bar's kindName property and the
// start of what a screen reader says.
QString kindName(UserMessage::Kind kind);

class MessageBar : public QFrame {
    Q_OBJECT

public:
    explicit MessageBar(QWidget* parent = nullptr,
                        UserMessage::Place place = UserMessage::Place::Data);
    // Shows the message unless it is another place's, the one the user closed
    // or one that faded; hides without one.
    void display(const std::optional<UserMessage>& message);
    QString text() const;
    // How long a success or a note stays on show (8 s unless set).
    void setFadeAfter(int ms) { fadeMs_ = ms; }

private:
    void putAway();

    UserMessage::Place place_;
    int fadeMs_ = 8000;
    QTimer* fade_ = nullptr;
    QLabel* text_ = nullptr;
    QToolButton* close_ = nullptr;
    quint64 shown_ = 0;
    quint64 closed_ = 0;
};

}  // namespace quavin
