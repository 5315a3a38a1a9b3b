#include "qtsavedialog.h"

#include <QCoroSignal>
#include <QFileDialog>

namespace quavin {

QCoro::Task<std::optional<QString>> QtSaveDialog::chooseSavePath(const QString& title) {
    QPointer<QFileDialog> dialog = new QFileDialog(window_, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // A rejected dialog never sends fileSelected: end the wait on finished too.
    QObject::connect(dialog, &QFileDialog::rejected, dialog,
                     [d = dialog.data()] { emit d->fileSelected(QString()); });
    dialog->open();
    const QString path = co_await qCoro(dialog.data(), &QFileDialog::fileSelected);
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

}  // namespace quavin
