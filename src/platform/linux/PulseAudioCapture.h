#pragma once
// Microphone capture on the shared sound-server connection.
//
// The devices are the server's sources that are not monitors (name = description, connected = still
// listed); the default is the server's default source. A session is a record stream on the source in
// its own rate and channel map as 32-bit float, with a 20 ms fragment and latency adjustment, so that
// a source whose latency follows its clients (as a device does) hands over 20 ms at a time from the
// moment the stream starts. Each fragment is read in the stream's read callback and posted to the
// session's queue at once. A session started while the server is away waits for it (it counts as
// running) and records from the moment it is back; once recording, the source going away becomes an
// interruption, and the server going away (or any other failure of the stream) a runtime error.
//
// When the microphone records a sink's sound (a monitor, or a virtual microphone remapped from one),
// that sink is held at a short latency by a corked playback stream ("Vocalynx microphone latency"),
// which plays nothing: a sink that a player with a large buffer plays into otherwise mixes, and hands
// its monitor, up to two seconds at a time, and a recording opened in between hears nothing that long.
// The hold follows the microphone last recorded (before the first session: the default source), and
// is made again whenever the server or the sink comes back.

#include <memory>

#include "platform/AudioCapture.h"
#include "platform/linux/PulseConnection.h"

struct pa_stream;

namespace vocalynx {

class PulseAudioCapture final : public AudioCaptureSystem, private PulseConnection::User {
public:
    explicit PulseAudioCapture(PulseConnection& connection);
    ~PulseAudioCapture() override;

    std::vector<AudioInputDevice> inputDevices() override;
    std::optional<AudioInputDevice> defaultInputDevice() override;
    std::shared_ptr<CaptureSession> makeSession(const AudioInputDevice& device, QString& error) override;
    // The connection's own thread, where each fragment is read.
    std::shared_ptr<SerialQueue> bufferQueue() override { return connection_.sequence(); }

    // The buffer the latency hold's corked stream asks for; the server then mixes in blocks of about
    // 30 ms.
    static constexpr int kHoldBufferMilliseconds = 100;
    static constexpr int kFragmentMilliseconds = 20;

private:
    void contextReady(pa_context* context) override;
    void contextLost() override;
    void listingChanged() override;
    // Lock held: makes the hold on the sink that feeds the microphone, or lets go of one no longer
    // needed.
    void updateLatencyHold();
    void dropLatencyHold();
    static void onHoldState(pa_stream* stream, void* self);

    PulseConnection& connection_;
    // Under the connection's lock.
    QByteArray microphone_;     // the source last recorded; empty: the default source
    QByteArray heldSink_;       // the sink the hold stream plays into
    pa_stream* hold_ = nullptr;
};

}  // namespace vocalynx
