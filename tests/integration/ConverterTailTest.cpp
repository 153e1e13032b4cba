// The converter's tail at a stop, with the audio queue on a thread of its own: a buffer that is
// still being converted when the user stops must not let the converter's reset overtake the flush
// of what its filter still holds, and the buffers the queue has not reached by the stop are still
// sent before it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "FakeProcesses.h"
#include "StandInRig.h"
#include "engine/ColiPid.h"

namespace vocalynx::test {
namespace {

// The real converter; on request the next buffer it converts takes a while, as a busy machine
// makes it, and the test learns when that conversion has begun.
class SlowOnceConverters final : public AudioConverterFactory {
public:
    std::unique_ptr<AudioConverter> makeConverter(const AudioInputFormat& input) override {
        auto inner = real_.makeConverter(input);
        if (!inner) return nullptr;
        return std::make_unique<Slow>(*this, std::move(inner));
    }
    void holdNextConversion() {
        entered.store(false);
        holdNext_.store(true);
    }
    std::atomic<int> converted{0};
    std::atomic<bool> entered{false};

private:
    struct Slow final : AudioConverter {
        Slow(SlowOnceConverters& owner, std::unique_ptr<AudioConverter> inner) : owner_(owner), inner_(std::move(inner)) {}
        AudioInputFormat inputFormat() const override { return inner_->inputFormat(); }
        std::optional<QByteArray> convert(const SampleBuffer& buffer) override {
            if (owner_.holdNext_.exchange(false)) {
                owner_.entered.store(true);
                // Long enough for the stop on the main thread to reach the converter's lock.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            auto out = inner_->convert(buffer);
            owner_.converted.fetch_add(1);
            return out;
        }
        std::optional<QByteArray> flush() override { return inner_->flush(); }
        SlowOnceConverters& owner_;
        std::unique_ptr<AudioConverter> inner_;
    };
    SampleRateConverterFactory real_;
    std::atomic<bool> holdNext_{false};
};

// The engine on the real clock and queues (the audio queue on a thread of its own), with the given
// converters, a fake microphone and a fake speech process.
struct Rig {
    explicit Rig(AudioConverterFactory& converters)
        : engine{{rt.runtime, config, sounds, nullptr, nullptr, &capture, &converters, &launcher}} {
        homeReady = installPlaceholderSpeechProgram(rt.paths.home) && installSpeechModel(rt.paths.home);
    }
    ~Rig() {
        engine.shutdown();
        persistentColiPid.store(0);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Starts a dictation and waits until its microphone runs; null when none ran.
    std::shared_ptr<FakeCaptureSession> startDictation() {
        engine.startRecording([](const QString&) {});
        std::shared_ptr<FakeCaptureSession> microphone;
        waitFor([&] { return (microphone = capture.running()) != nullptr; });
        return microphone;
    }
    bool idle() {
        return waitFor([&] { return engine.state() == RecordingState::idle; });
    }

    RealRuntime rt;
    ConfigStore config{rt.runtime};
    FakeSoundOutput soundOutput;
    SoundFeedback sounds{config, soundOutput};
    FakeCaptureSystem capture;
    FakeProcessLauncher launcher;
    WhisperEngine engine;
    bool homeReady = false;
};

TEST(ConverterTail, AStopDuringAConversionStillSendsTheFiltersTail) {
    guiApplication();
    SlowOnceConverters converters;
    Rig rig{converters};
    ASSERT_TRUE(rig.homeReady);

    // Each dictation is 101 buffers of 10 ms at 48 kHz: 1.01 s, 32,320 bytes of 16 kHz s16 once
    // the filter's tail is sent. The stop comes while the last buffer is being converted.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::shared_ptr<FakeCaptureSession> microphone = rig.startDictation();
        ASSERT_NE(microphone, nullptr);
        const int before = converters.converted.load();
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(microphone->deliver(constantBuffer(0.1f)));
        ASSERT_TRUE(waitFor([&] { return converters.converted.load() == before + 100; }));
        const std::shared_ptr<FakeChildProcess> process = rig.launcher.last();
        ASSERT_NE(process, nullptr);
        ASSERT_TRUE(waitFor([&] { return !process->in->all().isEmpty(); })) << "the speech process hears the audio";

        converters.holdNextConversion();
        ASSERT_TRUE(microphone->deliver(constantBuffer(0.1f)));
        ASSERT_TRUE(waitFor([&] { return converters.entered.load(); }));
        rig.engine.stopRecording();
        ASSERT_TRUE(waitFor([&] { return process->in->closed(); }));
        EXPECT_EQ(process->in->all().size(), 32320) << "the last buffer and the filter's tail reach the recogniser";
        ASSERT_TRUE(rig.idle());
    }
}

// Holds a queue up: a task that waits until it is let go (for at most 20 s, so that a failing test
// never hangs).
class QueueHold {
public:
    Task task() const {
        return [state = state_] {
            std::unique_lock lock(state->mutex);
            state->held = true;
            state->changed.notify_all();
            state->changed.wait_for(lock, std::chrono::seconds(20), [&] { return state->released; });
        };
    }
    bool waitHeld() const {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state_->held; });
    }
    void release() const {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// One dictation's audio as the speech process must hear it: every buffer through one converter,
// in order, then the filter's tail.
QByteArray speechFormatOf(const std::vector<SampleBuffer>& buffers) {
    SampleRateConverterFactory factory;
    std::unique_ptr<AudioConverter> converter = factory.makeConverter(AudioInputFormat::of(buffers.front()));
    QByteArray out;
    if (!converter) return out;
    for (const SampleBuffer& buffer : buffers)
        if (std::optional<QByteArray> bytes = converter->convert(buffer)) out += *bytes;
    if (std::optional<QByteArray> tail = converter->flush()) out += *tail;
    return out;
}

// A stop while the audio queue is a second of audio behind (held up by a task until the stop has
// been made, so the backlog is certain): every buffer is still converted and sent, in order, then
// the filter's tail, and only then does the speech process see the end of its input. A queue held
// up past the stop's bounded wait does not hold the stop: it ends with what was sent, and the audio
// held up never reaches the next dictation.
TEST(ConverterTail, AStopSendsEveryBufferTheQueueStillHoldsThenTheTail) {
    struct Case {
        const char* name;
        bool releasedAtTheStop;  // else only after the stop has ended its speech input
    };
    for (const Case c : {Case{"released at the stop", true}, Case{"held past the stop's wait", false}}) {
        SCOPED_TRACE(c.name);
        guiApplication();
        SampleRateConverterFactory converters;
        Rig rig{converters};
        ASSERT_TRUE(rig.homeReady);
        WhisperEngine& engine = rig.engine;

        std::shared_ptr<FakeCaptureSession> microphone = rig.startDictation();
        ASSERT_NE(microphone, nullptr);
        const std::shared_ptr<FakeChildProcess> heard = rig.launcher.last();
        ASSERT_NE(heard, nullptr);
        QueueHold hold;
        ASSERT_TRUE(microphone->runOnHandlerQueue(hold.task()));
        ASSERT_TRUE(hold.waitHeld());
        const std::vector<SampleBuffer> speech = microphoneSine(440, 1.0);
        for (const SampleBuffer& buffer : speech) ASSERT_TRUE(microphone->deliver(buffer));
        engine.stopRecording();
        EXPECT_EQ(engine.state(), RecordingState::transcribing);
        if (c.releasedAtTheStop) hold.release();
        ASSERT_TRUE(waitFor([&] { return heard->in->closed(); })) << "the stop ends the speech input";
        const QByteArray expected = c.releasedAtTheStop ? speechFormatOf(speech) : QByteArray();
        EXPECT_EQ(heard->in->all().size(), expected.size());
        EXPECT_TRUE(heard->in->all() == expected) << "every buffer in order, then the tail";
        EXPECT_TRUE(rig.rt.log.contains(
            QStringLiteral("[Vocalynx] Recording stopped. Total PCM sent: %1 bytes, buffered: 0 bytes").arg(expected.size())))
            << rig.rt.log.lines().join(u'\n').toStdString();
        ASSERT_TRUE(rig.idle());

        // The next dictation, with the audio held up still ahead of it on the queue when the stop
        // did not wait for it: it hears its own audio only.
        microphone = rig.startDictation();
        ASSERT_NE(microphone, nullptr);
        const std::shared_ptr<FakeChildProcess> next = rig.launcher.last();
        ASSERT_NE(next, heard);
        const std::vector<SampleBuffer> nextSpeech = microphoneSine(880, 0.3);
        for (const SampleBuffer& buffer : nextSpeech) ASSERT_TRUE(microphone->deliver(buffer));
        hold.release();
        engine.stopRecording();
        ASSERT_TRUE(waitFor([&] { return next->in->closed(); }));
        EXPECT_TRUE(next->in->all() == speechFormatOf(nextSpeech)) << next->in->all().size() << " bytes";
        ASSERT_TRUE(rig.idle());
    }
}

}  // namespace
}  // namespace vocalynx::test
