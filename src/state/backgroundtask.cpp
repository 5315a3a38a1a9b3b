/*
 * Implements TaskControl: the owner's destruction requests a stop, progress from worker threads is
 * coalesced into one queued call run on the relay's thread, and the end of the task decides
 * whether the outcome is dropped. The stop source and the atomics are touched from any thread;
 * owner_ and onProgress_ are used on the owner's thread.
 */
#include "backgroundtask.h"

#include <QMetaObject>
#include <QThread>
#include <QtDebug>
#include <algorithm>

namespace quavin {
namespace {

// Deleted on its own thread: at once there, else when that thread's loop runs.
void dropRelay(QObject* relay) {
    // The last reference can be released on a pool thread that holds the control.
    if (relay->thread() == QThread::currentThread()) {
        delete relay;
    } else {
        relay->deleteLater();
    }
}

}  // namespace

std::shared_ptr<TaskControl> TaskControl::make(QObject* owner) {
    std::shared_ptr<TaskControl> control(new TaskControl);
    // The relay is made on the calling thread, so queued calls posted to it run there.
    control->relay_ = std::shared_ptr<QObject>(new QObject, dropRelay);
    if (owner) {
        control->owned_ = true;
        control->owner_ = owner;
        std::weak_ptr<TaskControl> weak = control;
        // The capture is weak so the connection does not keep the control alive; only a stop is
        // requested, not cancelled_, so work not yet started still runs.
        control->ownerWatch_ = QObject::connect(owner, &QObject::destroyed, [weak] {
            if (auto alive = weak.lock()) alive->stop_.request_stop();
        });
    }
    return control;
}

TaskControl::~TaskControl() {
    QObject::disconnect(ownerWatch_);
}

void TaskControl::setProgress(double fraction) {
    progress_.store(std::clamp(fraction, 0.0, 1.0));
    // exchange returns the old flag: three calls before the relay runs post once, and that one
    // reads the latest value.
    if (progressPosted_.exchange(true)) return;  // the one on its way reads the latest
    std::weak_ptr<TaskControl> weak = weak_from_this();
    QMetaObject::invokeMethod(
        relay_.get(),
        [weak] {
            if (auto alive = weak.lock()) alive->relayProgress();
        },
        Qt::QueuedConnection);
}

void TaskControl::relayProgress() {
    // Cleared before reading, so a setProgress that comes after this posts again.
    progressPosted_.store(false);
    // owner_ is a QPointer, null once the owner is destroyed.
    if (owned_ && !owner_) return;
    if (onProgress_) onProgress_(progress_.load());
}

void TaskControl::cancel() noexcept {
    cancelled_.store(true);
    stop_.request_stop();
}

void TaskControl::onProgress(std::function<void(double)> f) {
    onProgress_ = std::move(f);
}

void TaskControl::throwIfCancelled() const {
    if (cancelled_.load()) throw TaskCancelled();
}

bool TaskControl::finishAndAskOwnerGone() {
    QObject::disconnect(ownerWatch_);
    return owned_ && !owner_;
}

void TaskControl::logDropped(std::exception_ptr failure) noexcept {
    if (!failure) return;
    try {
        std::rethrow_exception(failure);
    } catch (const TaskCancelled&) {
    } catch (const OwnerGone&) {
    } catch (const std::exception& error) {
        qWarning() << "quavin-link: work ended after its page closed:" << error.what();
    } catch (...) {
        qWarning() << "quavin-link: work ended after its page closed with an unknown error";
    }
}

}  // namespace quavin
