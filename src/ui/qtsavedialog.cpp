/*
 * Implements the window's save, open and replace prompts as coroutines. Each one builds its dialog
 * on the heap, shows it with open() and suspends on its finished signal, so the event loop keeps
 * running while the user chooses. A QPointer guards each dialog, because it may be destroyed while
 * the coroutine waits; the answer is read only if the dialog still exists, and deleteLater()
 * follows. The folder memory is read before a dialog opens and written only after an accepted
 * choice.
 */
#include "qtsavedialog.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "windowmemory.h"

namespace quavin {

// The request carries only a title, with no filter and no suggested name, so the starting folder
// is whatever is remembered for the kind fileKind() derives from such a request.
QCoro::Task<std::optional<QString>> QtSaveDialog::chooseSavePath(const QString& title) {
    // A named request, not a braced temporary in the co_await: GCC 12 destroys
    // such temporaries twice.
    const SaveRequest request{title, QString(), QString(), QString()};
    co_return co_await chooseSaveFile(request);
}

QCoro::Task<std::optional<QString>> QtSaveDialog::chooseSaveFile(SaveRequest request) {
    if (windowGone()) co_return std::nullopt;
    QPointer<QFileDialog> dialog = new QFileDialog(window_, request.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The state adds the suffix and asks before replacing the file it names;
    // the dialog adds none of its own.
    if (!request.filter.isEmpty()) dialog->setNameFilter(request.filter);
    const QString kind = fileKind(request);
    if (memory_ && !memory_->folder(kind).isEmpty()) dialog->setDirectory(memory_->folder(kind));
    if (!request.suggestedName.isEmpty()) dialog->selectFile(request.suggestedName);
    dialog->open();
    // Suspends until the dialog closes; result is Accepted only when the user confirmed a file.
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // If the dialog was destroyed with its parent while waiting, the list stays empty and the
    // check below answers nullopt.
    const QStringList chosen = dialog ? dialog->selectedFiles() : QStringList();
    if (dialog) dialog->deleteLater();
    // An accepted dialog that hands back an empty first entry is treated as a cancel as well.
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.constFirst().isEmpty())
        co_return std::nullopt;
    // Only the folder of the first choice is stored, under the same kind that picked the starting
    // folder, so the next save of this kind opens there.
    if (memory_) memory_->rememberFolder(kind, QFileInfo(chosen.constFirst()).absolutePath());
    co_return chosen.constFirst();
}

QCoro::Task<bool> QtSaveDialog::confirmReplace(QString path) {
    if (windowGone()) co_return false;
    QPointer<QMessageBox> box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Replace file?"),
        QStringLiteral("%1 already exists. Replace it?").arg(QFileInfo(path).fileName()),
        QMessageBox::Yes | QMessageBox::Cancel, window_);
    // Cancel is the default button, so pressing Enter keeps the existing file.
    box->setDefaultButton(QMessageBox::Cancel);
    box->setInformativeText(path);
    box->open();
    const int answer = co_await qCoro(box.data(), &QMessageBox::finished);
    if (box) box->deleteLater();
    // Any answer other than Yes, including closing the box, counts as a refusal.
    co_return answer == QMessageBox::Yes;
}

QCoro::Task<QStringList> QtSaveDialog::chooseOpenFiles(QString title, QString filter) {
    if (windowGone()) co_return QStringList();
    QPointer<QFileDialog> dialog = new QFileDialog(window_, title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(filter);
    // Saved downloads are opened from where they were last saved or opened.
    const QString kind = QStringLiteral("dmp");
    if (memory_ && !memory_->folder(kind).isEmpty()) dialog->setDirectory(memory_->folder(kind));
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    const QStringList chosen = dialog ? dialog->selectedFiles() : QStringList();
    if (dialog) dialog->deleteLater();
    // A rejected dialog yields an empty list, even if files were selected before it was cancelled.
    if (result != QDialog::Accepted) co_return QStringList();
    // An accepted but empty selection stores no folder.
    if (memory_ && !chosen.isEmpty())
        memory_->rememberFolder(kind, QFileInfo(chosen.constFirst()).absolutePath());
    co_return chosen;
}

}  // namespace quavin
