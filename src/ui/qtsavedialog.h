// The save-file dialog of the window: a QFileDialog in save mode, opened
// without blocking the event loop; cancelling gives nothing.
#pragma once

#include <QPointer>
#include <QWidget>

#include "savedialog.h"

namespace quavin {

class QtSaveDialog : public SaveDialog {
public:
    // Dialogs are parented to `window` once it is set.
    void setWindow(QWidget* window) { window_ = window; }
    QCoro::Task<std::optional<QString>> chooseSavePath(const QString& title) override;

private:
    QPointer<QWidget> window_;
};

}  // namespace quavin
