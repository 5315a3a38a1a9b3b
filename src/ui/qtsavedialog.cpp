#include "qtsavedialog.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "windowmemory.h"

namespace quavin {

QCoro::Task<std::optional<QString>> QtSaveDialog::chooseSavePath(const QString& title) {
    // A named request, not a braced temporary in the co_await: GCC 12 destroys
    // such temporaries twice.
    const SaveRequest request{title, QString(), QString(), QString()};
    co_return co_await chooseSaveFile(request);
}

QCoro::Task<std::optional<QString>> QtSaveDialog::chooseSaveFile(SaveRequest request) {
    QPointer<QFileDialog> dialog = new QFileDialog(window_, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The state adds the suffix and asks before replacing the file it names;
    // the dialog adds none of its own.
    if (!request.filter.isEmpty()) dialog->setNameFilter(request.filter);
    const QString kind = fileKind(request);
    if (memory_ && !memory_->folder(kind).isEmpty()) dialog->setDirectory(memory_->folder(kind));
    if (!request.suggestedName.isEmpty()) dialog->selectFile(request.suggestedName);
    // A rejected dialog never sends fileSelected: end the wait on rejected too.
    QObject::connect(dialog, &QFileDialog::rejected, dialog,
                     [d = dialog.data()] { emit d->fileSelected(QString()); });
    dialog->open();
    const QString path = co_await qCoro(dialog.data(), &QFileDialog::fileSelected);
    if (path.isEmpty()) co_return std::nullopt;
    if (memory_) memory_->rememberFolder(kind, QFileInfo(path).absolutePath());
    co_return path;
}

QCoro::Task<bool> QtSaveDialog::confirmReplace(QString path) {
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Replace file?"),
        QStringLiteral("%1 already exists. Replace it?").arg(QFileInfo(path).fileName()),
        QMessageBox::Yes | QMessageBox::Cancel, window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setInformativeText(path);
    box->open();
    const int answer = co_await qCoro(box.data(), &QMessageBox::finished);
    co_return answer == QMessageBox::Yes;
}

QCoro::Task<QStringList> QtSaveDialog::chooseOpenFiles(QString title, QString filter) {
    QPointer<QFileDialog> dialog = new QFileDialog(window_, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(filter);
    // Saved downloads are opened from where they were last saved or opened.
    const QString kind = QStringLiteral("dmp");
    if (memory_ && !memory_->folder(kind).isEmpty()) dialog->setDirectory(memory_->folder(kind));
    // A rejected dialog never sends filesSelected: end the wait on rejected too.
    QObject::connect(dialog, &QFileDialog::rejected, dialog,
                     [d = dialog.data()] { emit d->filesSelected(QStringList()); });
    dialog->open();
    const QStringList files = co_await qCoro(dialog.data(), &QFileDialog::filesSelected);
    if (memory_ && !files.isEmpty())
        memory_->rememberFolder(kind, QFileInfo(files.front()).absolutePath());
    co_return files;
}

}  // namespace quavin
