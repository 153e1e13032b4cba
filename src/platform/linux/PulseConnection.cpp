#include "platform/linux/PulseConnection.h"

#include <pulse/pulseaudio.h>

#include <QtGlobal>
#include <algorithm>

namespace vocalynx {

namespace {
// A lost context is made again at once; an attempt that fails is tried again after this long: often
// while a restarted server is probably on its way back, less often as the wait grows, so that a
// desktop without a sound server costs one wake-up a second.
pa_usec_t retryDelay(int failedAttempts) {
    if (failedAttempts <= 100) return 50 * PA_USEC_PER_MSEC;    // the first five seconds
    if (failedAttempts <= 300) return 250 * PA_USEC_PER_MSEC;   // the next fifty
    return PA_USEC_PER_SEC;
}
// A connection attempt that has neither succeeded nor failed by then (a server that accepts and never
// answers, or a wait on the session bus for a server that never says it is there) is made anew.
constexpr pa_usec_t kConnectTimeout = 5 * PA_USEC_PER_SEC;

timeval after(pa_usec_t delay) {
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, delay);
    return tv;
}
}  // namespace

// The loop's thread as a serial queue: tasks wait in a list that a deferred event of the loop
// empties on its next turn.
class PulseConnection::Sequence final : public SerialQueue {
public:
    explicit Sequence(PulseConnection& connection) : connection_(&connection) {
        defer_ = connection.api()->defer_new(connection.api(), &Sequence::onDefer, this);
        connection.api()->defer_enable(defer_, 0);
    }
    // Lock held: no task runs or is taken any more.
    void close() {
        if (!connection_) return;
        connection_->api()->defer_free(defer_);
        tasks_.clear();
        connection_ = nullptr;
    }
    void post(Task task) override {
        if (!connection_) return;
        Lock lock(*connection_);
        tasks_.push_back(std::move(task));
        connection_->api()->defer_enable(defer_, 1);
    }
    TaskHandle postAfter(Duration delay, Task task) override {
        auto [handle, guarded] = TaskHandle::wrap(std::move(task));
        if (!connection_) return handle;
        Lock lock(*connection_);
        pa_mainloop_api* api = connection_->api();
        const timeval at = after(pa_usec_t(std::max(0.0, delay.count()) * double(PA_USEC_PER_SEC)));
        pa_time_event* event = api->time_new(
            api, &at,
            [](pa_mainloop_api* a, pa_time_event* e, const struct timeval*, void* userdata) {
                (*static_cast<Task*>(userdata))();
                a->time_free(e);
            },
            new Task(std::move(guarded)));
        api->time_set_destroy(event, [](pa_mainloop_api*, pa_time_event*, void* userdata) { delete static_cast<Task*>(userdata); });
        return handle;
    }
    bool isCurrent() const override { return connection_ && pa_threaded_mainloop_in_thread(connection_->loop_); }
    std::string label() const override { return "pulse"; }

private:
    static void onDefer(pa_mainloop_api* api, pa_defer_event* event, void* self) {
        auto* sequence = static_cast<Sequence*>(self);
        api->defer_enable(event, 0);
        // What is posted while these run waits for the next turn of the loop.
        std::deque<Task> tasks;
        tasks.swap(sequence->tasks_);
        for (Task& task : tasks) {
            if (!sequence->connection_) return;
            task();
        }
    }

    PulseConnection* connection_;  // null once closed
    pa_defer_event* defer_ = nullptr;
    std::deque<Task> tasks_;
};

void releaseStream(pa_stream*& stream) {
    if (!stream) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

std::shared_ptr<SerialQueue> PulseConnection::sequence() const { return sequence_; }

PulseConnection::Lock::Lock(const PulseConnection& connection) {
    if (connection.loop_ && !pa_threaded_mainloop_in_thread(connection.loop_)) {
        loop_ = connection.loop_;
        pa_threaded_mainloop_lock(loop_);
    }
}

PulseConnection::Lock::~Lock() {
    if (loop_) pa_threaded_mainloop_unlock(loop_);
}

PulseConnection::PulseConnection() {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
        firstAttemptOver_ = true;
        return;
    }
    pa_threaded_mainloop_set_name(loop_, "pulse");
    pa_threaded_mainloop_lock(loop_);
    sequence_ = std::make_shared<Sequence>(*this);
    connect();
    if (pa_threaded_mainloop_start(loop_) < 0) {
        dropContext();
        firstAttemptOver_ = true;
    }
    pa_threaded_mainloop_unlock(loop_);
}

PulseConnection::~PulseConnection() {
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    users_.clear();
    sequence_->close();
    if (retry_) {
        api()->time_free(retry_);
        retry_ = nullptr;
    }
    dropContext();
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

pa_mainloop_api* PulseConnection::api() const { return pa_threaded_mainloop_get_api(loop_); }

void PulseConnection::wait() const { pa_threaded_mainloop_wait(loop_); }

void PulseConnection::signal() const { pa_threaded_mainloop_signal(loop_, 0); }

void PulseConnection::addUser(User* user) {
    Lock lock(*this);
    users_.push_back(user);
    if (ready_) user->contextReady(context_);
}

void PulseConnection::removeUser(User* user) {
    Lock lock(*this);
    std::erase(users_, user);
}

template <typename Call>
void PulseConnection::forEachUser(Call call) {
    // A user may add or remove users from its callback: go over a copy, skipping the removed.
    const std::vector<User*> users = users_;
    for (User* user : users)
        if (std::find(users_.begin(), users_.end(), user) != users_.end()) call(user);
}

// Lock held: begins a connection attempt on a new context.
void PulseConnection::connect() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Vocalynx");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.vocalynx.app");
    context_ = pa_context_new_with_proplist(api(), "Vocalynx", props);
    pa_proplist_free(props);
    if (!context_) {
        scheduleRetry();
        return;
    }
    pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* self) {
            onSubscription(c, int(type), index, self);
        },
        this);
    // Without a server named, libpulse waits for one to appear on the session bus; a named one is
    // tried again on our own timer.
    const pa_context_flags_t flags =
        pa_context_flags_t(PA_CONTEXT_NOAUTOSPAWN | (qEnvironmentVariableIsSet("PULSE_SERVER") ? 0 : PA_CONTEXT_NOFAIL));
    if (pa_context_connect(context_, nullptr, flags, nullptr) < 0) {
        dropContext();
        ++failedAttempts_;
        firstAttemptOver_ = true;
        signal();
        scheduleRetry();
        return;
    }
    // The deadline of this attempt; a ready context cancels it.
    if (retry_) api()->time_free(retry_);
    const timeval at = after(kConnectTimeout);
    retry_ = api()->time_new(api(), &at, &PulseConnection::onRetry, this);
}

// Lock held: lets go of the context without hearing from it again.
void PulseConnection::dropContext() {
    if (!context_) return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    listingAnswersDue_ = 0;
    listingAgain_ = false;
}

void PulseConnection::scheduleRetry() {
    if (retry_) api()->time_free(retry_);
    const timeval at = after(retryDelay(failedAttempts_));
    retry_ = api()->time_new(api(), &at, &PulseConnection::onRetry, this);
}

void PulseConnection::onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    connection->api()->time_free(connection->retry_);
    connection->retry_ = nullptr;
    // A context still connecting when its deadline comes is given up.
    if (connection->context_) {
        connection->dropContext();
        ++connection->failedAttempts_;
        connection->firstAttemptOver_ = true;
        connection->signal();
    }
    connection->connect();
}

void PulseConnection::onContextState(pa_context* context, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            if (connection->retry_) {
                connection->api()->time_free(connection->retry_);
                connection->retry_ = nullptr;
            }
            connection->failedAttempts_ = 0;
            pa_operation* subscribe = pa_context_subscribe(
                context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                nullptr, nullptr);
            if (subscribe) pa_operation_unref(subscribe);
            connection->refreshListing();
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: {
            const bool wasReady = connection->ready_;
            connection->ready_ = false;
            connection->dropContext();
            connection->firstAttemptOver_ = true;
            if (wasReady) {
                // The server went away: every stream is gone with the context. A new context at once.
                connection->forEachUser([](User* user) { user->contextLost(); });
                connection->connect();
            } else {
                ++connection->failedAttempts_;
                connection->scheduleRetry();
            }
            connection->signal();
            break;
        }
        default:
            break;
    }
}

void PulseConnection::onSubscription(pa_context*, int type, uint32_t, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A sink's changes (its volume, its state) matter only when it comes or goes.
    if (facility == PA_SUBSCRIPTION_EVENT_SINK && kind == PA_SUBSCRIPTION_EVENT_CHANGE) return;
    connection->refreshListing();
}

void PulseConnection::refreshListing() {
    if (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY) return;
    if (listingAnswersDue_ > 0) {
        listingAgain_ = true;  // once the one under way is complete
        return;
    }
    newSources_.clear();
    newSinks_.clear();
    newDefaultSource_.clear();
    newDefaultSink_.clear();
    pa_operation* operations[] = {
        pa_context_get_server_info(context_, &PulseConnection::onServerInfo, this),
        pa_context_get_source_info_list(context_, &PulseConnection::onSourceInfo, this),
        pa_context_get_sink_info_list(context_, &PulseConnection::onSinkInfo, this),
    };
    for (pa_operation* operation : operations)
        if (operation) {
            ++listingAnswersDue_;
            pa_operation_unref(operation);
        }
}

void PulseConnection::onServerInfo(pa_context*, const pa_server_info* info, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    if (info) {
        connection->newDefaultSource_ = info->default_source_name ? QByteArray(info->default_source_name) : QByteArray();
        connection->newDefaultSink_ = info->default_sink_name ? QByteArray(info->default_sink_name) : QByteArray();
    }
    connection->listingAnswered();
}

void PulseConnection::onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    if (eol) {
        connection->listingAnswered();
        return;
    }
    if (!info || !info->name) return;
    PulseSource source;
    source.name = info->name;
    source.description = QString::fromUtf8(info->description ? info->description : info->name);
    source.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    if (source.monitor && info->monitor_of_sink_name) source.monitorOfSink = info->monitor_of_sink_name;
    if (const char* master = info->proplist ? pa_proplist_gets(info->proplist, PA_PROP_DEVICE_MASTER_DEVICE) : nullptr)
        source.master = master;
    source.spec = info->sample_spec;
    source.channelMap = info->channel_map;
    connection->newSources_.push_back(std::move(source));
}

void PulseConnection::onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    if (eol) {
        connection->listingAnswered();
        return;
    }
    if (info && info->name) connection->newSinks_.emplace_back(info->name);
}

// One answer of the listing is in; once all three are, the listing is taken over and the users hear
// of it.
void PulseConnection::listingAnswered() {
    if (listingAnswersDue_ == 0 || --listingAnswersDue_ > 0) return;
    if (listingAgain_) {
        listingAgain_ = false;
        refreshListing();
        return;
    }
    sources_ = std::move(newSources_);
    sinks_ = std::move(newSinks_);
    defaultSource_ = std::move(newDefaultSource_);
    defaultSink_ = std::move(newDefaultSink_);
    listed_ = true;
    firstAttemptOver_ = true;
    signal();
    if (!ready_) {
        ready_ = true;
        forEachUser([this](User* user) { user->contextReady(context_); });
    } else {
        forEachUser([](User* user) { user->listingChanged(); });
    }
}

bool PulseConnection::hasSink(const QByteArray& name) const {
    return std::find(sinks_.begin(), sinks_.end(), name) != sinks_.end();
}

const PulseSource* PulseConnection::source(const QByteArray& name) const {
    for (const PulseSource& s : sources_)
        if (s.name == name) return &s;
    return nullptr;
}

QByteArray PulseConnection::sinkFeeding(const QByteArray& sourceName) const {
    QByteArray name = sourceName;
    // A chain of a few remapped sources covers every set-up of virtual microphones seen in practice,
    // and a loop of them cannot hold the caller.
    for (int step = 0; step < 4 && !name.isEmpty(); ++step) {
        const PulseSource* s = source(name);
        if (!s) return {};
        if (s->monitor) return s->monitorOfSink;
        name = s->master;
    }
    return {};
}

void PulseConnection::onFirstListingDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    connection->waitTimedOut_ = true;
    connection->signal();
}

void PulseConnection::waitForFirstListing(int timeoutMs) {
    if (!loop_) return;
    Lock lock(*this);
    if (listed_ || firstAttemptOver_) return;
    waitTimedOut_ = false;
    const timeval at = after(pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event* deadline = api()->time_new(api(), &at, &PulseConnection::onFirstListingDeadline, this);
    while (!listed_ && !firstAttemptOver_ && !waitTimedOut_) wait();
    api()->time_free(deadline);
}

}  // namespace vocalynx
