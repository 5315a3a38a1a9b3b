#include "clitab.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QVBoxLayout>

#include "clientrydelegate.h"
#include "clilogmodel.h"
#include "myhomepagestate.h"
#include "theme.h"

namespace quavin {

CliTab::CliTab(MyHomePageState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("cliTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = theme::makeToolbar(this);
    auto* fieldColumn = new QVBoxLayout(toolbar);
    fieldColumn->setContentsMargins(2 * theme::grid, theme::grid, 2 * theme::grid, theme::grid);
    fieldColumn->setSpacing(2);
    auto* label = new QLabel(QStringLiteral("Command"), toolbar);
    label->setProperty("role", "fieldLabel");
    command_ = new QLineEdit(toolbar);
    command_->setObjectName(QStringLiteral("commandField"));
    command_->setPlaceholderText(QStringLiteral("[Enter Command or type listcommands]"));
    label->setBuddy(command_);
    fieldColumn->addWidget(label);
    fieldColumn->addWidget(command_);
    column->addWidget(toolbar);

    model_ = new CliLogModel(state_.cliLog, this);
    log_ = new QListView(this);
    log_->setObjectName(QStringLiteral("cliLog"));
    log_->setModel(model_);
    log_->setItemDelegate(new CliEntryDelegate(log_));
    log_->setWordWrap(true);
    log_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    log_->setResizeMode(QListView::Adjust);
    log_->setSelectionMode(QAbstractItemView::NoSelection);
    log_->setFocusPolicy(Qt::NoFocus);
    column->addWidget(log_, 1);

    connect(command_, &QLineEdit::returnPressed, this, &CliTab::submit);
    command_->installEventFilter(this);

    // The list is the scroll position the controller drives.
    QListView* log = log_;
    state_.cliScrollController.attach([log] { log->scrollToBottom(); });
    const auto notify = [this] { state_.cliScrollController.notifyPositionChanged(); };
    QScrollBar* bar = log_->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, notify);
    connect(bar, &QScrollBar::rangeChanged, this, notify);
    // A list that shows its end keeps showing it when its rows are laid out
    // again (new rows, a narrower window wrapping every answer anew); one the
    // user scrolled away from stays where it was left. The range changes
    // before the value follows it, so followsEnd_ still tells where it was.
    connect(bar, &QScrollBar::valueChanged, this,
            [this, bar](int value) { followsEnd_ = value == bar->maximum(); });
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (followsEnd_) bar->setValue(maximum);
    });
}

CliTab::~CliTab() {
    state_.cliScrollController.detach();
}

void CliTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!focusedOnce_) {
        focusedOnce_ = true;
        command_->setFocus(Qt::OtherFocusReason);
    }
}

void CliTab::submit() {
    // While an exchange runs the field has no submit handler: Enter does nothing.
    if (state_.busy) return;
    const QString command = command_->text();
    if (!command.trimmed().isEmpty() && (history_.isEmpty() || history_.last() != command))
        history_.append(command);
    historyIndex_ = history_.size();
    draft_.clear();
    sent_ = command;
    state_.onExecuteCLICommand(command);
    // The command stays, selected: the next one typed replaces it.
    command_->selectAll();
}

bool CliTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == command_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            recall(key == Qt::Key_Up ? -1 : 1);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CliTab::recall(int step) {
    const qsizetype next = historyIndex_ + step;
    if (next > history_.size()) {
        // Down past the newest: the command just sent, kept in the field,
        // gives way to an empty field; a command being typed stays.
        if (command_->text() == sent_) command_->clear();
        return;
    }
    if (next < 0) return;
    // What the field holds before the history is entered is kept as the
    // draft, unless it is only the command just sent.
    if (historyIndex_ == history_.size()) {
        draft_ = command_->text() == sent_ ? QString() : command_->text();
    }
    historyIndex_ = next;
    command_->setText(next == history_.size() ? draft_ : history_.at(next));
}

void CliTab::refresh() {
    model_->refresh();
    // Appending is a change of the scroll range, reported at once: the end of
    // an exchange brings the newest entry into view even when the list is
    // still short enough to need no scrolling, and no stale request is left
    // to yank the list to its end at the user's next scroll.
    if (state_.scrollToEnd) state_.cliScrollController.notifyPositionChanged();
}

}  // namespace quavin
