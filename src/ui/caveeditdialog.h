// The dialogs of the cave page that change the cave (a fixed point, a trip,
// a name): each gathers what the caver typed into one edit, runs it on the
// library's worker when the caver confirms, and stays open with the
// library's refusal in its own red line, or closes once the edit is stored.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "caveshelf.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quavin {

class LibraryService;

class CaveEditDialog : public QDialog {
    Q_OBJECT

public:
    CaveEditDialog(const QString& title, const QString& name, QWidget* parent);

    // Where the edit is stored; without one the dialog refuses ("no library").
    void setService(LibraryService* service) { service_ = service; }
    // The library's refusal or what the dialog found wrong; empty when none.
    QString problem() const;
    // True while the edit runs on the library's worker.
    bool storing() const { return storing_; }
    // What the confirm button does: checks, stores, closes or says why not.
    void confirm();

signals:
    // The edit is in the library.
    void stored();

protected:
    // The edit from what was typed; nothing (after showProblem) when it cannot be made.
    virtual std::optional<CaveEdit> makeEdit() = 0;
    void showProblem(const QString& text);
    QVBoxLayout* body() const { return body_; }

private:
    QCoro::Task<> store(CaveEdit edit);

    LibraryService* service_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QLabel* problem_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    bool storing_ = false;
};

// One line of text: a station's name, the cave's new name.
class CaveTextDialog : public CaveEditDialog {
    Q_OBJECT

public:
    CaveTextDialog(const QString& title, const QString& name, const QString& question,
                   const QString& text, std::function<CaveEdit(const std::string&)> edit,
                   QWidget* parent);
    QLineEdit* field() const { return field_; }

protected:
    std::optional<CaveEdit> makeEdit() override;

private:
    QLineEdit* field_ = nullptr;
    std::function<CaveEdit(const std::string&)> edit_;
};

}  // namespace quavin
