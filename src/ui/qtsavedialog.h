// The file dialogs of the window: QFileDialog in save or open mode and a
// question box before a replace, each opened without blocking the event loop;
// cancelling gives nothing. A save dialog suggests the request's file name in
// the folder last used for its kind of file (when a WindowMemory is set).
#pragma once

#include <QPointer>
#include <QWidget>

#include "savedialog.h"

namespace quavin {

class WindowMemory;

class QtSaveDialog : public SaveDialog {
public:
    // Dialogs are parented to `window` once it is set.
    void setWindow(QWidget* window) { window_ = window; }
    // Where the last folders are kept; it must outlive the dialogs.
    void setMemory(WindowMemory* memory) { memory_ = memory; }
    QCoro::Task<std::optional<QString>> chooseSavePath(const QString& title) override;
    QCoro::Task<std::optional<QString>> chooseSaveFile(SaveRequest request) override;
    QCoro::Task<bool> confirmReplace(QString path) override;
    QCoro::Task<QStringList> chooseOpenFiles(QString title, QString filter) override;

private:
    QPointer<QWidget> window_;
    WindowMemory* memory_ = nullptr;
};

}  // namespace quavin
