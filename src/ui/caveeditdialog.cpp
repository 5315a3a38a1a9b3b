/*
 * The shared flow of the cave page's editing dialogs. The constructor lays out an empty body for a
 * subclass to fill, a hidden red problem line and OK/Cancel buttons. OK runs confirm, which asks
 * the subclass's makeEdit for an edit and, once a service is set, launches store as a coroutine.
 * store sets storing_ and disables the buttons while refusedCaveEdit is awaited, then either shows
 * the refusal and stays open or emits stored and accepts. CaveTextDialog makes its edit by passing
 * its trimmed line of text to the function it was given.
 */
#include "caveeditdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

#include "backgroundtask.h"
#include "libraryservice.h"
#include "myhomepagestate.h"
#include "theme.h"

namespace quavin {

CaveEditDialog::CaveEditDialog(const QString& title, const QString& name, QWidget* parent)
    : QDialog(parent) {
    setObjectName(name);
    setWindowTitle(title);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    body_ = new QVBoxLayout;
    column->addLayout(body_);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("caveDialogProblem"));
    problem_->setWordWrap(true);
    problem_->setFont(theme::font(9));
    problem_->setStyleSheet(QStringLiteral("color: #B71C1C;"));
    problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    problem_->hide();
    column->addWidget(problem_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("caveDialogOk"));
    buttons_->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("caveDialogCancel"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &CaveEditDialog::confirm);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons_);
}

QString CaveEditDialog::problem() const {
    // Text left in a hidden label does not count, so the problem is empty whenever the line is not
    // shown.
    return problem_->isHidden() ? QString() : problem_->text();
}

void CaveEditDialog::showProblem(const QString& text) {
    problem_->setText(text);
    // An empty text hides the line, so showProblem(QString()) clears an earlier problem.
    problem_->setVisible(!text.isEmpty());
}

void CaveEditDialog::confirm() {
    // A second OK while an edit is being stored is ignored, so one edit is not run twice.
    if (storing_) return;
    showProblem(QString());
    std::optional<CaveEdit> edit = makeEdit();
    // makeEdit has already shown its own problem when it returns nothing.
    if (!edit) return;
    if (!service_) {
        showProblem(QStringLiteral("There is no library to keep the change in."));
        return;
    }
    MyHomePageState::launch(store(std::move(*edit)));
}

QCoro::Task<> CaveEditDialog::store(CaveEdit edit) {
    storing_ = true;
    buttons_->setEnabled(false);
    auto storing = ownedBy(this, refusedCaveEdit(service_, std::move(edit)));
    const std::optional<QString> refused = co_await storing;
    storing_ = false;
    // The buttons come back whatever the outcome, before a refusal is shown.
    buttons_->setEnabled(true);
    // A refusal keeps the dialog open with its text; only a stored edit emits stored and then
    // closes the dialog.
    if (refused) {
        showProblem(*refused);
        co_return;
    }
    emit stored();
    accept();
}

CaveTextDialog::CaveTextDialog(const QString& title, const QString& name, const QString& question,
                               const QString& text,
                               std::function<CaveEdit(const std::string&)> edit, QWidget* parent)
    : CaveEditDialog(title, name, parent), edit_(std::move(edit)) {
    auto* label = new QLabel(question, this);
    label->setWordWrap(true);
    body()->addWidget(label);
    field_ = new QLineEdit(text, this);
    field_->setObjectName(QStringLiteral("caveDialogText"));
    // The given text starts selected, so typing replaces it.
    field_->selectAll();
    body()->addWidget(field_);
    setMinimumWidth(360);
}

std::optional<CaveEdit> CaveTextDialog::makeEdit() {
    return edit_(field_->text().trimmed().toStdString());
}

}  // namespace quavin
