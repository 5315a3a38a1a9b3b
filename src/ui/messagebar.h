// The message bar of the Data tab (the material look's snackbar, kept in
// place): the state's latest message about an open, save or export, coloured
// by its kind, until the user closes it or a newer one replaces it.
#pragma once

#include <QFrame>
#include <optional>

#include "usermessage.h"

class QLabel;
class QToolButton;

namespace quavin {

// "success", "error", "warning", "info": the bar's kindName property and the
// start of what a screen reader says.
QString kindName(UserMessage::Kind kind);

class MessageBar : public QFrame {
    Q_OBJECT

public:
    explicit MessageBar(QWidget* parent = nullptr);
    // Shows the message unless it is the one the user closed; hides without one.
    void display(const std::optional<UserMessage>& message);
    QString text() const;

private:
    QLabel* text_ = nullptr;
    QToolButton* close_ = nullptr;
    quint64 shown_ = 0;
    quint64 closed_ = 0;
};

}  // namespace quavin
