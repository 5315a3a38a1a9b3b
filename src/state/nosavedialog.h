// The save dialog of a caller that never asks where to save (the quavin tool,
// tests that save nothing): every request is answered "cancelled".
#pragma once

#include "savedialog.h"

namespace quavin {

class NoSaveDialog : public SaveDialog {
public:
    QCoro::Task<std::optional<QString>> chooseSavePath(const QString&) override {
        co_return std::nullopt;
    }
};

}  // namespace quavin
