// The file dialogs of the window: QFileDialog in save or open mode and a
// question box before a replace, each opened without blocking the event loop;
// cancelling gives nothing. A save dialog suggests the request's file name in
// the folder last used for its kind of file (when a WindowMemory is set). A
// dialog is deleted only after its answer was taken: QCoro resumes a signal's
// waiter through a queued call on the dialog, which a dialog that deletes
// itself on close drops, leaving the caller (and the window's busy mark)
// waiting for good. Once the window they belong to is gone they open nothing
// and answer as if cancelled.
#pragma once

#include <QPointer>
#include <QWidget>

#include "savedialog.h"

namespace quavin {

class WindowMemory;

class QtSaveDialog : public SaveDialog {
public:
    // Dialogs are parented to `window` once it is set.
    void setWindow(QWidget* window) {
        window_ = window;
        hadWindow_ = window != nullptr;
    }
    // Where the last folders are kept; it must outlive the dialogs.
    void setMemory(WindowMemory* memory) { memory_ = memory; }
    QCoro::Task<std::optional<QString>> chooseSavePath(const QString& title) override;
    QCoro::Task<std::optional<QString>> chooseSaveFile(SaveRequest request) override;
    QCoro::Task<bool> confirmReplace(QString path) override;
    QCoro::Task<QStringList> chooseOpenFiles(QString title, QString filter) override;

private:
    bool windowGone() const { return hadWindow_ && window_.isNull(); }

    QPointer<QWidget> window_;
    WindowMemory* memory_ = nullptr;
    bool hadWindow_ = false;
};

}  // namespace quavin
