/*
 * Plays short 16-bit PCM cues through the shared sound-server connection and mixes overlapping
 * cues itself. prepare parses a WAV once and keeps its whole frames under a new id; play adds a
 * voice (an id and a byte position) to the mix for that sound's sample format, and each mix has at
 * most one playback stream. The stream's write requests call fill, which sums the voices with
 * clamping; once no voice is left, the stream is drained and released, and a later play makes it
 * again. All of this state is touched under the connection's lock, both from callers' threads and
 * from the loop's callbacks.
 */
#include "platform/linux/PulseSoundOutput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>

#include "platform/linux/WavImage.h"

namespace vocalynx {

PulseSoundOutput::PulseSoundOutput(PulseConnection& connection) : connection_(connection) { connection_.addUser(this); }

PulseSoundOutput::~PulseSoundOutput() {
    // Removed before the streams are let go, so that no contextLost reaches this object while it
    // is being destroyed.
    connection_.removeUser(this);
    PulseConnection::Lock lock(connection_);
    for (auto& mix : mixes_) dropStream(*mix);
}

std::optional<SoundOutput::SoundId> PulseSoundOutput::prepare(const QByteArray& wav) {
    const auto parsed = parseWav(wav);
    // The mixer sums int16 samples, so float files are refused.
    if (!parsed || parsed->floatSamples) return std::nullopt;
    Sound sound;
    sound.spec.format = PA_SAMPLE_S16LE;
    sound.spec.rate = uint32_t(parsed->sampleRate);
    sound.spec.channels = uint8_t(std::clamp(parsed->channels, 0, 255));
    // The clamp only keeps the uint8_t cast in range; a count above PA_CHANNELS_MAX is rejected
    // here.
    if (parsed->channels > int(PA_CHANNELS_MAX) || !pa_sample_spec_valid(&sound.spec)) return std::nullopt;
    const qsizetype frameBytes = qsizetype(pa_frame_size(&sound.spec));
    // Drops a trailing partial frame: with stereo 4-byte frames, 10 bytes become 8.
    sound.pcm = parsed->data.left(parsed->data.size() - parsed->data.size() % frameBytes);
    if (sound.pcm.isEmpty()) return std::nullopt;
    PulseConnection::Lock lock(connection_);
    const SoundId id = next_++;
    sounds_.emplace(id, std::move(sound));
    return id;
}

void PulseSoundOutput::stop(SoundId id) {
    PulseConnection::Lock lock(connection_);
    for (auto& mix : mixes_) std::erase_if(mix->voices, [id](const Voice& v) { return v.id == id; });
}

void PulseSoundOutput::play(SoundId id) {
    // Right after the program started, the server's first answer is worth a short wait.
    connection_.waitForFirstListing(kFirstAnswerWaitMs);
    PulseConnection::Lock lock(connection_);
    const auto sound = sounds_.find(id);
    pa_context* context = connection_.readyContext();
    if (sound == sounds_.end() || !context) return;
    Mix& mix = mixFor(sound->second.spec);
    // A cue played again while still sounding restarts from its start instead of sounding twice.
    std::erase_if(mix.voices, [id](const Voice& v) { return v.id == id; });
    mix.voices.push_back({id, 0});
    if (!mix.stream) {
        makeStream(mix, context);
        return;
    }
    // A stream that was playing out its last voice takes the new one instead of going.
    if (mix.drain) {
        pa_operation_cancel(mix.drain);
        pa_operation_unref(mix.drain);
        mix.drain = nullptr;
    }
    // A stream that is not ready yet gets its sound at its first write request.
    if (pa_stream_get_state(mix.stream) == PA_STREAM_READY) fill(mix, pa_stream_writable_size(mix.stream));
}

PulseSoundOutput::Mix& PulseSoundOutput::mixFor(const pa_sample_spec& spec) {
    for (auto& mix : mixes_)
        if (pa_sample_spec_equal(&mix->spec, &spec)) return *mix;
    auto mix = std::make_unique<Mix>();
    mix->owner = this;
    mix->spec = spec;
    mixes_.push_back(std::move(mix));
    return *mixes_.back();
}

void PulseSoundOutput::makeStream(Mix& mix, pa_context* context) {
    mix.stream = pa_stream_new(context, "Vocalynx sound cue", &mix.spec, nullptr);
    if (!mix.stream) {
        mix.voices.clear();
        return;
    }
    pa_stream_set_state_callback(mix.stream, &PulseSoundOutput::onStreamState, &mix);
    pa_stream_set_write_callback(mix.stream, &PulseSoundOutput::onWrite, &mix);
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    // The target length is kBufferMilliseconds of this format, turned into bytes.
    attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(kBufferMilliseconds) * PA_USEC_PER_MSEC, &mix.spec));
    // Playback begins with the first frame written: a cue shorter than the buffer is not held back.
    attr.prebuf = uint32_t(pa_frame_size(&mix.spec));
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(-1);
    // ADJUST_LATENCY lets the server match its output latency to this buffer.
    if (pa_stream_connect_playback(mix.stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
        dropStream(mix);
        mix.voices.clear();
    }
}

void PulseSoundOutput::dropStream(Mix& mix) {
    if (mix.drain) {
        pa_operation_cancel(mix.drain);
        pa_operation_unref(mix.drain);
        mix.drain = nullptr;
    }
    releaseStream(mix.stream);
}

void PulseSoundOutput::contextLost() {
    for (auto& mix : mixes_) {
        dropStream(*mix);
        mix->voices.clear();
    }
}

void PulseSoundOutput::onStreamState(pa_stream* stream, void* self) {
    auto* mix = static_cast<Mix*>(self);
    // Creating and ready streams count as good; only a failed or terminated stream is dropped.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
    // No output (its sink went away, the server refused it): the cues of this stream are not heard.
    mix->owner->dropStream(*mix);
    mix->voices.clear();
}

void PulseSoundOutput::onWrite(pa_stream*, size_t bytes, void* self) {
    auto* mix = static_cast<Mix*>(self);
    mix->owner->fill(*mix, bytes);
}

// Mixes what the voices have left into the stream, up to the bytes asked for, and once the last voice
// has been written, lets the stream play out and go.
void PulseSoundOutput::fill(Mix& mix, size_t bytes) {
    const size_t frameBytes = pa_frame_size(&mix.spec);
    while (bytes >= frameBytes && !mix.voices.empty()) {
        qsizetype longest = 0;
        for (const Voice& voice : mix.voices)
            longest = std::max(longest, sounds_.at(voice.id).pcm.size() - voice.position);
        void* data = nullptr;
        size_t size = std::min(bytes, size_t(longest));
        // The server may hand out a buffer of a different size, so the size is limited again and
        // cut to whole frames.
        if (pa_stream_begin_write(mix.stream, &data, &size) < 0 || !data) return;
        size = std::min({size, bytes, size_t(longest)});
        size -= size % frameBytes;
        // Less than one frame remains, so the write is cancelled instead of sending nothing.
        if (size == 0) {
            pa_stream_cancel_write(mix.stream);
            return;
        }
        const size_t samples = size / sizeof(int16_t);
        sum_.assign(samples, 0);
        for (Voice& voice : mix.voices) {
            const QByteArray& pcm = sounds_.at(voice.id).pcm;
            // A shorter voice adds only what it has left; its share of the rest of the buffer
            // stays zero.
            const size_t take = std::min(samples, size_t(pcm.size() - voice.position) / sizeof(int16_t));
            const char* from = pcm.constData() + voice.position;
            for (size_t i = 0; i < take; ++i) {
                int16_t s;
                // memcpy reads samples that may not be aligned in the QByteArray.
                std::memcpy(&s, from + i * sizeof(int16_t), sizeof s);
                sum_[i] += s;
            }
            voice.position += qsizetype(take * sizeof(int16_t));
        }
        auto* out = static_cast<int16_t*>(data);
        // Summing in 32 bits and clamping avoids wrap-around: two voices at 20000 give 40000,
        // which is written as 32767.
        for (size_t i = 0; i < samples; ++i) out[i] = int16_t(std::clamp<int32_t>(sum_[i], -32768, 32767));
        pa_stream_write(mix.stream, data, size, nullptr, 0, PA_SEEK_RELATIVE);
        std::erase_if(mix.voices, [this](const Voice& v) { return v.position >= sounds_.at(v.id).pcm.size(); });
        bytes -= size;
    }
    // At most one drain is under way; play cancels it if a new voice arrives first.
    if (mix.voices.empty() && !mix.drain) mix.drain = pa_stream_drain(mix.stream, &PulseSoundOutput::onDrained, &mix);
}

void PulseSoundOutput::onDrained(pa_stream*, int, void* self) {
    auto* mix = static_cast<Mix*>(self);
    pa_operation_unref(mix->drain);
    mix->drain = nullptr;
    // A cue that started meanwhile cancelled the drain; this one is still the last.
    if (mix->voices.empty()) mix->owner->dropStream(*mix);
}

}  // namespace vocalynx
