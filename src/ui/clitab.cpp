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
    connect(log_->verticalScrollBar(), &QScrollBar::valueChanged, this, notify);
    connect(log_->verticalScrollBar(), &QScrollBar::rangeChanged, this, notify);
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
    state_.onExecuteCLICommand(command);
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
    if (next < 0 || next > history_.size()) return;
    if (historyIndex_ == history_.size()) draft_ = command_->text();
    historyIndex_ = next;
    command_->setText(next == history_.size() ? draft_ : history_.at(next));
}

void CliTab::refresh() {
    model_->refresh();
}

}  // namespace quavin
