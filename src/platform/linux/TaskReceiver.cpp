#include "platform/linux/TaskReceiver.h"

#include <QCoreApplication>
#include <QEvent>

namespace vocalynx {

namespace {
const QEvent::Type kTaskEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

void TaskReceiver::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    QCoreApplication::postEvent(this, new QEvent(kTaskEvent));
}

void TaskReceiver::customEvent(QEvent*) {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    task();
}

}  // namespace vocalynx
