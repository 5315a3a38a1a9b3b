// The file dialogs as the state sees them: a title (and for saving a filter
// and a suffix) in, the chosen path or nothing out; the question before a file
// is replaced; the files to open. The window implements them with QFileDialog
// and QMessageBox; tests replace them with a scripted one.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace quavin {

// What a save dialog offers: its title, a name filter ("Survex (*.svx)"), the
// suffix the state adds to a name typed without it (".svx") and the file name
// it suggests ("2026-12-17 CAVE1.dmp"; empty: none).
struct SaveRequest {
    QString title;
    QString filter;
    QString suffix;
    QString suggestedName;
};

// `stem` + `suffix` as a file name: characters that no file name may hold
// (a slash, a control character, those Windows refuses) become "_".
inline QString suggestedFileName(QString stem, const QString& suffix) {
    for (QChar& c : stem) {
        if (c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    }
    stem = stem.trimmed();
    return stem.isEmpty() ? QString() : stem + suffix;
}

class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    // Shows the dialog and completes when the user chose a path or cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(const QString& title) = 0;
    // The same with the format's filter; the dialog itself adds no suffix.
    virtual QCoro::Task<std::optional<QString>> chooseSaveFile(SaveRequest request) {
        co_return co_await chooseSavePath(request.title);
    }
    // Asked when the path chosen became `path` by the added suffix and that
    // file exists: the dialog asked only about the name as typed. True: replace it.
    virtual QCoro::Task<bool> confirmReplace(QString path) {
        (void)path;
        co_return false;
    }
    // Existing files to open, in the order chosen; empty when cancelled.
    virtual QCoro::Task<QStringList> chooseOpenFiles(QString title, QString filter) {
        (void)title;
        (void)filter;
        co_return QStringList();
    }
};

}  // namespace quavin
