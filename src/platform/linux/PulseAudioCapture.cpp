#include "platform/linux/PulseAudioCapture.h"

#include <pulse/pulseaudio.h>

namespace vocalynx {

namespace {

// How long a question about the devices waits for the server's first answer after the program
// started (a server that is there answers within milliseconds; one that is not fails at once).
constexpr int kFirstListingWaitMs = 1000;

AudioInputDevice describe(const PulseSource& source) { return {QString::fromUtf8(source.name), source.description, true}; }

// One record stream on one source, made when the session starts (and again when a session waiting
// for the server sees it come back), and read in its read callback.
class PulseCaptureSession final : public CaptureSession, private PulseConnection::User {
public:
    PulseCaptureSession(PulseConnection& connection, const PulseSource& source)
        : connection_(connection), source_(source.name), description_(source.description) {
        spec_.format = PA_SAMPLE_FLOAT32LE;
        spec_.rate = source.spec.rate;
        spec_.channels = source.spec.channels;
        channelMap_ = source.channelMap;
        if (!pa_channel_map_valid(&channelMap_) || channelMap_.channels != spec_.channels)
            pa_channel_map_init_auto(&channelMap_, spec_.channels, PA_CHANNEL_MAP_DEFAULT);
        connection_.addUser(this);
    }
    ~PulseCaptureSession() override {
        connection_.removeUser(this);
        PulseConnection::Lock lock(connection_);
        dropStream();
    }

    void startRunning() override {
        PulseConnection::Lock lock(connection_);
        wanted_ = true;
        failed_ = false;
        recording_ = false;
        lost_ = false;
        partial_.clear();
        makeStreamIfListed();
    }
    // A session waiting for the server (or for its source to be listed again) counts as running.
    bool isRunning() const override {
        PulseConnection::Lock lock(connection_);
        return wanted_ && !failed_;
    }
    void stopRunning() override {
        PulseConnection::Lock lock(connection_);
        wanted_ = false;
        dropStream();
    }
    void tearDown() override {
        PulseConnection::Lock lock(connection_);
        wanted_ = false;
        dropStream();
        sampleHandler_ = nullptr;
        sampleQueue_ = nullptr;
        eventHandler_ = nullptr;
    }
    // Buffers are posted under the connection's lock, so once this has returned no buffer of this
    // session follows onto the queue.
    void setSampleBufferHandler(std::function<void(const SampleBuffer&)> handler, Executor* queue) override {
        PulseConnection::Lock lock(connection_);
        sampleHandler_ = std::move(handler);
        sampleQueue_ = sampleHandler_ ? queue : nullptr;
    }
    void setEventHandler(std::function<void(const CaptureSessionEvent&)> handler) override {
        PulseConnection::Lock lock(connection_);
        eventHandler_ = std::move(handler);
    }

private:
    // ---- the connection's thread, or the caller's under the lock ----
    void contextReady(pa_context*) override { makeStreamIfListed(); }
    void contextLost() override {
        const bool wasRecording = stream_ && recording_;
        dropStream();
        if (wasRecording && wanted_) fail(QStringLiteral("The connection to the sound server was lost"));
    }
    void listingChanged() override {
        const bool listed = connection_.source(source_) != nullptr;
        if (streamFailed_) {
            // The stream failed while the server stayed: because its source went away, or for a
            // reason of the server's own.
            streamFailed_ = false;
            if (listed) {
                fail(failure_);
                return;
            }
            loseSource();
            return;
        }
        if (recording_ && !listed) {
            loseSource();
        } else if (lost_ && listed) {
            lost_ = false;
            raise({CaptureSessionEvent::Kind::interruptionEnded, {}, std::nullopt});
        }
        makeStreamIfListed();
    }

    void makeStreamIfListed() {
        pa_context* context = connection_.readyContext();
        if (!wanted_ || failed_ || stream_ || lost_ || !context || !connection_.source(source_)) return;
        stream_ = pa_stream_new(context, "Vocalynx microphone", &spec_, &channelMap_);
        if (!stream_) {
            fail(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
            return;
        }
        pa_stream_set_state_callback(stream_, &PulseCaptureSession::onState, this);
        pa_stream_set_read_callback(stream_, &PulseCaptureSession::onRead, this);
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = uint32_t(pa_usec_to_bytes(pa_usec_t(PulseAudioCapture::kFragmentMilliseconds) * PA_USEC_PER_MSEC, &spec_));
        // Never moved to another source: a microphone that goes away ends the recording.
        if (pa_stream_connect_record(stream_, source_.constData(), &attr,
                                     pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE)) < 0) {
            const QString error = QString::fromUtf8(pa_strerror(pa_context_errno(context)));
            dropStream();
            fail(error);
        }
    }

    void dropStream() { releaseStream(stream_); }

    static void onState(pa_stream* stream, void* self) {
        auto* session = static_cast<PulseCaptureSession*>(self);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) {
            session->recording_ = true;
            return;
        }
        if (PA_STREAM_IS_GOOD(state)) return;
        // Whether the source went away is known once the listing has been read again.
        session->failure_ = QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
        session->dropStream();
        session->streamFailed_ = true;
        session->connection_.refreshListing();
    }

    static void onRead(pa_stream* stream, size_t, void* self) {
        auto* session = static_cast<PulseCaptureSession*>(self);
        QByteArray& bytes = session->partial_;
        for (;;) {
            const void* data = nullptr;
            size_t size = 0;
            if (pa_stream_peek(stream, &data, &size) < 0 || size == 0) break;
            // A hole (the server had nothing for that stretch) is heard as silence of its length.
            if (data) bytes.append(static_cast<const char*>(data), qsizetype(size));
            else bytes.append(QByteArray(qsizetype(size), '\0'));
            pa_stream_drop(stream);
        }
        session->deliver();
    }

    // Hands the whole frames read so far to the handler; a partial frame waits for the rest.
    void deliver() {
        const qsizetype frameBytes = qsizetype(pa_frame_size(&spec_));
        const qsizetype whole = partial_.size() - partial_.size() % frameBytes;
        if (whole == 0) return;
        SampleBuffer buffer;
        buffer.format = SampleFormat::float32;
        buffer.sampleRate = spec_.rate;
        buffer.channelCount = spec_.channels;
        buffer.frameCount = int(whole / frameBytes);
        if (whole == partial_.size()) {
            buffer.bytes = std::exchange(partial_, QByteArray());
        } else {
            buffer.bytes = partial_.left(whole);
            partial_.remove(0, whole);
        }
        if (!sampleHandler_) return;
        // Posted unless the queue is this thread's own.
        if (sampleQueue_ && !sampleQueue_->isCurrent()) {
            sampleQueue_->post([handler = sampleHandler_, buffer = std::move(buffer)] { handler(buffer); });
            return;
        }
        sampleHandler_(buffer);
    }

    void loseSource() {
        if (lost_) return;
        lost_ = true;
        dropStream();
        raise({CaptureSessionEvent::Kind::interrupted, {},
               std::vector<std::pair<QString, QString>>{{QStringLiteral("reason"), QStringLiteral("device-removed")},
                                                        {QStringLiteral("device"), description_}}});
    }

    void fail(const QString& error) {
        if (failed_) return;
        failed_ = true;
        dropStream();
        raise({CaptureSessionEvent::Kind::runtimeError, error, std::nullopt});
    }

    void raise(const CaptureSessionEvent& event) {
        if (eventHandler_) eventHandler_(event);
    }

    PulseConnection& connection_;
    const QByteArray source_;
    const QString description_;
    pa_sample_spec spec_{};
    pa_channel_map channelMap_{};
    // Under the connection's lock.
    pa_stream* stream_ = nullptr;
    bool wanted_ = false;         // started and not stopped
    bool recording_ = false;      // the stream has been ready since the start
    bool failed_ = false;         // a runtime error ended it
    bool lost_ = false;           // its source went away
    bool streamFailed_ = false;   // the stream failed; the fresh listing tells why
    QString failure_;
    QByteArray partial_;
    std::function<void(const SampleBuffer&)> sampleHandler_;
    Executor* sampleQueue_ = nullptr;
    std::function<void(const CaptureSessionEvent&)> eventHandler_;
};

}  // namespace

PulseAudioCapture::PulseAudioCapture(PulseConnection& connection) : connection_(connection) { connection_.addUser(this); }

PulseAudioCapture::~PulseAudioCapture() {
    connection_.removeUser(this);
    PulseConnection::Lock lock(connection_);
    dropLatencyHold();
}

std::vector<AudioInputDevice> PulseAudioCapture::inputDevices() {
    connection_.waitForFirstListing(kFirstListingWaitMs);
    PulseConnection::Lock lock(connection_);
    std::vector<AudioInputDevice> devices;
    for (const PulseSource& source : connection_.sources())
        if (!source.monitor) devices.push_back(describe(source));
    return devices;
}

std::optional<AudioInputDevice> PulseAudioCapture::defaultInputDevice() {
    connection_.waitForFirstListing(kFirstListingWaitMs);
    PulseConnection::Lock lock(connection_);
    if (const PulseSource* source = connection_.source(connection_.defaultSource()); source && !source->monitor)
        return describe(*source);
    // A monitor (or nothing) as the default: the first microphone the server lists.
    for (const PulseSource& source : connection_.sources())
        if (!source.monitor) return describe(source);
    return std::nullopt;
}

std::shared_ptr<CaptureSession> PulseAudioCapture::makeSession(const AudioInputDevice& device, QString& error) {
    std::optional<PulseSource> source;
    {
        PulseConnection::Lock lock(connection_);
        if (const PulseSource* listed = connection_.source(device.id.toUtf8()); listed && !listed->monitor) source = *listed;
    }
    if (!source) {
        error = QStringLiteral("The audio input device %1 is no longer available").arg(device.name);
        return nullptr;
    }
    if (!pa_sample_spec_valid(&source->spec)) {
        error = QStringLiteral("The audio input device %1 offers no usable sample format").arg(device.name);
        return nullptr;
    }
    auto session = std::make_shared<PulseCaptureSession>(connection_, *source);
    PulseConnection::Lock lock(connection_);
    microphone_ = source->name;
    updateLatencyHold();
    return session;
}

void PulseAudioCapture::contextReady(pa_context*) { updateLatencyHold(); }

void PulseAudioCapture::contextLost() { dropLatencyHold(); }

void PulseAudioCapture::listingChanged() { updateLatencyHold(); }

void PulseAudioCapture::updateLatencyHold() {
    pa_context* context = connection_.readyContext();
    if (!context) return;
    const QByteArray sink = connection_.sinkFeeding(microphone_.isEmpty() ? connection_.defaultSource() : microphone_);
    if (sink.isEmpty() || !connection_.hasSink(sink)) {
        dropLatencyHold();
        return;
    }
    if (hold_ && heldSink_ == sink) return;
    dropLatencyHold();
    // The format matters little (the stream never plays); a common one spares the server a
    // conversion set-up.
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = 48000;
    spec.channels = 2;
    hold_ = pa_stream_new(context, "Vocalynx microphone latency", &spec, nullptr);
    if (!hold_) return;
    heldSink_ = sink;
    // The stream fails when its sink goes away (it is never moved to another one); the sink's
    // return brings a fresh listing, and with it a new hold.
    pa_stream_set_state_callback(hold_, &PulseAudioCapture::onHoldState, this);
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(kHoldBufferMilliseconds) * PA_USEC_PER_MSEC, &spec));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    if (pa_stream_connect_playback(hold_, sink.constData(), &attr,
                                   pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE),
                                   nullptr, nullptr) < 0)
        dropLatencyHold();
}

void PulseAudioCapture::dropLatencyHold() {
    releaseStream(hold_);
    heldSink_.clear();
}

void PulseAudioCapture::onHoldState(pa_stream* stream, void* self) {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) static_cast<PulseAudioCapture*>(self)->dropLatencyHold();
}

}  // namespace vocalynx
