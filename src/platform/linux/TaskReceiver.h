#pragma once
#include <QObject>
#include <deque>
#include <mutex>

#include "platform/Executor.h"

namespace vocalynx {

// Runs tasks handed to it from any thread on the thread it lives on, in the order they were handed,
// one task per event among that thread's other Qt events.
//
// A task waits in a queue of the receiver's under a mutex of ours, and a bare event posted with it
// has the receiving thread take the oldest one and run it; the task is destroyed there too.
// (Carried inside the event, a task's hand-over would be ordered only by Qt's own event-queue lock,
// which a thread sanitizer does not see. A queued functor call instead drops its last reference on
// whichever thread finishes last, so a task and what it holds could be destroyed on the posting
// thread while the receiving thread had just run it.) Tasks not yet run when the receiver is
// deleted are destroyed with it.
class TaskReceiver final : public QObject {
public:
    TaskReceiver() = default;
    // From any thread.
    void post(Task task);

protected:
    // Only the events posted with a task reach here; the event itself is not looked at.
    void customEvent(QEvent*) override;

private:
    std::mutex mutex_;
    std::deque<Task> tasks_;
};

}  // namespace vocalynx
