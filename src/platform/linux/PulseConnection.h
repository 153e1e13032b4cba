#pragma once
// The program's one connection to the sound server (PulseAudio, or PipeWire's pulse service): one
// libpulse threaded main loop and one context for the life of the program, shared by the microphone
// capture, the sound cues and the silent player.
//
// What uses the connection registers as a user. Once the context is ready and the server's sources,
// sinks and defaults have been listed, every user is told so and makes its streams on it; when the
// context fails (the server went away or restarted), every user is told that its streams are gone,
// and a new context is made at once. A server that is not there yet is tried again on a short timer
// (libpulse itself waits for a server it finds on the session bus). What changes on the server
// (sources and sinks coming and going, other defaults) arrives as subscription events, after which
// the listing is read again and the users are told; nothing is polled.
//
// All of it runs on the loop's thread under the loop's lock: every callback of a user is called with
// that lock held, and everything a user does with libpulse from another thread is done under it
// (`Lock`). Nothing of ours blocks inside a libpulse callback.

#include <pulse/channelmap.h>
#include <pulse/sample.h>

#include <QByteArray>
#include <QString>
#include <deque>
#include <memory>
#include <vector>

#include "platform/Executor.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_mainloop_api;
struct pa_time_event;
struct pa_operation;
struct pa_defer_event;
struct pa_stream;
struct pa_server_info;
struct pa_source_info;
struct pa_sink_info;
struct timeval;

namespace vocalynx {

// Lock held: lets go of a stream (made on the connection's context) without hearing from it again, and
// empties the pointer; nothing for an empty one.
void releaseStream(pa_stream*& stream);

// One source as the server lists it.
struct PulseSource {
    QByteArray name;
    QString description;
    bool monitor = false;       // a sink's monitor, never a microphone
    QByteArray monitorOfSink;   // for a monitor: the sink it records
    QByteArray master;          // for a remapped (virtual) source: the source it takes its sound from
    pa_sample_spec spec{};
    pa_channel_map channelMap{};
};

class PulseConnection {
public:
    class User {
    public:
        virtual ~User() = default;
        // The context is ready and the listing is fresh: make the streams that are wanted.
        virtual void contextReady(pa_context* context) = 0;
        // The context failed: every stream made on it has failed too. Drop them (they are made
        // again at the next contextReady).
        virtual void contextLost() = 0;
        // A fresh listing while the context stays ready (a source or sink came or went, a default
        // changed).
        virtual void listingChanged() {}
    };

    // Holds the loop's lock for a scope; on the loop's own thread, where every callback already
    // holds it, it does nothing.
    class Lock {
    public:
        explicit Lock(const PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_ = nullptr;
    };

    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Any thread but the loop's; both take the lock. A user added while the context is ready is told
    // so at once, on the caller's thread, with the lock held. Once removeUser has returned the user
    // hears nothing more.
    void addUser(User* user);
    void removeUser(User* user);

    // ---- under the lock ----
    // The context while it is ready, else null.
    pa_context* readyContext() const { return ready_ ? context_ : nullptr; }
    // Whether the server's sources and defaults are known: from the ready context, or, while the
    // server is away, as they were last listed.
    bool listed() const { return listed_; }
    const std::vector<PulseSource>& sources() const { return sources_; }
    const QByteArray& defaultSource() const { return defaultSource_; }
    const QByteArray& defaultSink() const { return defaultSink_; }
    bool hasSink(const QByteArray& name) const;
    const PulseSource* source(const QByteArray& name) const;
    // The sink whose sound the source records: for a monitor, its sink; for a source remapped from
    // another, the sink behind its master, followed a few steps. Empty for a source that records a
    // device.
    QByteArray sinkFeeding(const QByteArray& sourceName) const;
    // Reads the listing again (after which the users hear listingChanged).
    void refreshListing();
    pa_mainloop_api* api() const;
    // Waits for a signal from the loop's thread (never call it on that thread).
    void wait() const;
    // Wakes the threads waiting in wait().
    void signal() const;

    // Any thread but the loop's: waits, at most the time given, for the first listing while the first
    // attempt to reach the server is under way; returns at once once that attempt has ended either
    // way. Only the first answer of a new program is worth waiting for.
    void waitForFirstListing(int timeoutMs);

    // A serial queue whose tasks run on the loop's thread, under its lock, in the order posted. Work
    // done there on what a stream's callback hands over needs no wake-up of another thread. Its
    // tasks must be short and must never wait for another thread; it must not be used once the
    // connection is gone (tasks still queued then are dropped).
    std::shared_ptr<SerialQueue> sequence() const;

private:
    static void onContextState(pa_context* context, void* self);
    static void onSubscription(pa_context* context, int type, uint32_t index, void* self);
    static void onServerInfo(pa_context* context, const pa_server_info* info, void* self);
    static void onSourceInfo(pa_context* context, const pa_source_info* info, int eol, void* self);
    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* at, void* self);
    static void onFirstListingDeadline(pa_mainloop_api* api, pa_time_event* event, const struct timeval* at, void* self);

    // Loop thread (or the constructor), lock held.
    void connect();
    void dropContext();
    void scheduleRetry();
    void listingAnswered();
    template <typename Call>
    void forEachUser(Call call);

    class Sequence;

    pa_threaded_mainloop* loop_ = nullptr;
    std::shared_ptr<Sequence> sequence_;
    pa_context* context_ = nullptr;
    pa_time_event* retry_ = nullptr;
    bool ready_ = false;          // the context is ready and listed; the users have been told
    bool listed_ = false;         // sources_, defaultSource_ and the rest are filled
    bool firstAttemptOver_ = false;
    int failedAttempts_ = 0;      // connection attempts that failed since the last ready context
    int listingAnswersDue_ = 0;   // answers still to come for the listing under way
    bool listingAgain_ = false;   // an event came while a listing was under way
    bool waitTimedOut_ = false;
    std::vector<User*> users_;
    // The listing under way, taken over once complete.
    std::vector<PulseSource> sources_, newSources_;
    std::vector<QByteArray> sinks_, newSinks_;
    QByteArray defaultSource_, defaultSink_, newDefaultSource_, newDefaultSink_;
};

}  // namespace vocalynx
