#pragma once
// The sound cues, played on the shared sound-server connection.
//
// Cues are 16-bit PCM WAV images, held in memory once prepared. Every cue that plays is a voice in a
// small mixer of ours, and the mixer plays through one playback stream per sample format (the
// program's cues share one): a cue that starts while another plays joins the same stream, and a
// burst of cues costs that one stream, which is never torn down under a voice still playing. The
// stream is made when a cue starts and nothing plays, and let go once its last voice has played out
// (drained), so that no stream stays on the server between cues. Playing a cue that already plays
// starts it again from its beginning. Without a ready connection (no server) a cue is not heard.

#include <QByteArray>
#include <map>
#include <memory>
#include <vector>

#include "platform/SoundOutput.h"
#include "platform/linux/PulseConnection.h"

struct pa_stream;
struct pa_operation;

namespace vocalynx {

class PulseSoundOutput final : public SoundOutput, private PulseConnection::User {
public:
    explicit PulseSoundOutput(PulseConnection& connection);
    ~PulseSoundOutput() override;
    std::optional<SoundId> prepare(const QByteArray& wav) override;
    void stop(SoundId id) override;
    void play(SoundId id) override;

    // How much the mixer keeps queued on the server: a cue begins within about this long.
    static constexpr int kBufferMilliseconds = 60;
    static constexpr int kFirstAnswerWaitMs = 1000;

private:
    struct Sound {
        pa_sample_spec spec{};
        QByteArray pcm;  // interleaved signed 16-bit samples
    };
    struct Voice {
        SoundId id;
        qsizetype position;  // in bytes
    };
    struct Mix {
        PulseSoundOutput* owner = nullptr;
        pa_sample_spec spec{};
        pa_stream* stream = nullptr;
        std::vector<Voice> voices;
        pa_operation* drain = nullptr;  // the last voice has been written; waiting for it to play out
    };

    void contextReady(pa_context*) override {}
    void contextLost() override;
    // Lock held.
    Mix& mixFor(const pa_sample_spec& spec);
    void makeStream(Mix& mix, pa_context* context);
    void dropStream(Mix& mix);
    void fill(Mix& mix, size_t bytes);
    static void onStreamState(pa_stream* stream, void* mix);
    static void onWrite(pa_stream* stream, size_t bytes, void* mix);
    static void onDrained(pa_stream* stream, int success, void* mix);

    PulseConnection& connection_;
    // Under the connection's lock.
    std::map<SoundId, Sound> sounds_;
    std::vector<std::unique_ptr<Mix>> mixes_;
    std::vector<int32_t> sum_;  // the mixer's scratch buffer
    SoundId next_ = 1;
};

}  // namespace vocalynx
