// The save-file dialog as the state sees it: a title in, a chosen path or
// nothing out. The window implements it with a native QFileDialog; tests
// replace it with a scripted one.
#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace quavin {

class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    // Shows the dialog and completes when the user chose a path or cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSavePath(const QString& title) = 0;
};

}  // namespace quavin
