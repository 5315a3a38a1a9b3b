// A save dialog that answers from a script and remembers the titles it was shown with.
#pragma once

#include <QStringList>
#include <deque>

#include "savedialog.h"

namespace quavin::test {

class ScriptedDialog : public SaveDialog {
public:
    std::deque<std::optional<QString>> answers;  // nothing left: cancelled
    QStringList titles;

    QCoro::Task<std::optional<QString>> chooseSavePath(const QString& title) override {
        titles.append(title);
        if (answers.empty()) co_return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        co_return answer;
    }
};

}  // namespace quavin::test
