// A file dialog that answers from a script and remembers what it was asked.
#pragma once

#include <QStringList>
#include <deque>

#include "savedialog.h"

namespace quavin::test {

class ScriptedDialog : public SaveDialog {
public:
    std::deque<std::optional<QString>> answers;  // nothing left: cancelled
    QStringList titles;
    QStringList filters;                  // of every save request with a filter
    QStringList suggestedNames;           // of every save request with a filter
    std::deque<bool> replaceAnswers;      // nothing left: do not replace
    QStringList replaceAsked;             // the paths of every replace question
    std::deque<QStringList> openAnswers;  // nothing left: cancelled

    QCoro::Task<std::optional<QString>> chooseSavePath(const QString& title) override {
        titles.append(title);
        if (answers.empty()) co_return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        co_return answer;
    }

    QCoro::Task<std::optional<QString>> chooseSaveFile(SaveRequest request) override {
        filters.append(request.filter);
        suggestedNames.append(request.suggestedName);
        co_return co_await chooseSavePath(request.title);
    }

    QCoro::Task<bool> confirmReplace(QString path) override {
        replaceAsked.append(path);
        if (replaceAnswers.empty()) co_return false;
        const bool answer = replaceAnswers.front();
        replaceAnswers.pop_front();
        co_return answer;
    }

    QCoro::Task<QStringList> chooseOpenFiles(QString title, QString filter) override {
        titles.append(title);
        filters.append(filter);
        if (openAnswers.empty()) co_return QStringList();
        QStringList answer = openAnswers.front();
        openAnswers.pop_front();
        co_return answer;
    }
};

}  // namespace quavin::test
