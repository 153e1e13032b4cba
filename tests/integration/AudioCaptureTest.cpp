// Microphone capture through the private sound server: the test microphone is the monitor of a null
// sink remapped into a source, so what the test plays into the sink is what the microphone hears.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>

#include "FakeSoundOutput.h"
#include "LiveRuntime.h"
#include "MicrophoneRemoval.h"
#include "SpeechHome.h"
#include "TestSoundServer.h"
#include "ToneAnalysis.h"
#include "core/ConfigStore.h"
#include "core/SoundFeedback.h"
#include "engine/WhisperEngine.h"
#include "platform/linux/PulseAudioCapture.h"
#include "platform/linux/SampleRateConverter.h"

namespace vocalynx::test {
namespace {

const QString kMicName = QStringLiteral("VocalynxTestMic");

bool micListed(AudioCaptureSystem& capture) {
    for (const auto& d : capture.inputDevices())
        if (d.name == kMicName) return true;
    return false;
}

// Plays a tone into the null sink as 48 kHz stereo float, in real time.
class TonePlayer {
public:
    // latencyMs 0 leaves the latency to the server, as most players do (about two seconds).
    void play(double frequency, double secondsValue, int latencyMs = 50) {
        QStringList args{QStringLiteral("--playback"),        QStringLiteral("--device=vocalynx_sink"),
                         QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                         QStringLiteral("--channels=2"),       QStringLiteral("--raw")};
        if (latencyMs > 0) args << QStringLiteral("--latency-msec=%1").arg(latencyMs);
        process_.start(QStringLiteral("pacat"), args);
        ASSERT_TRUE(process_.waitForStarted(5000));
        const int frames = static_cast<int>(48000 * secondsValue);
        process_.write(toneBuffer(frequency, frames, 48000, 2, SampleFormat::float32).bytes);
        process_.closeWriteChannel();
    }
    ~TonePlayer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    ForkedProcess process_;
};

// Collects what a session delivers, on a serial queue as the engine's audio queue would.
struct Collector {
    std::mutex mutex;
    std::vector<SampleBuffer> buffers;
    std::vector<CaptureSessionEvent> events;
    double loudSeconds() {
        std::lock_guard lock(mutex);
        double s = 0;
        for (const auto& b : buffers)
            if (WhisperEngine::sampleBufferRMS(b) > 0.01f) s += b.frameCount / b.sampleRate;
        return s;
    }
    size_t eventCount() {
        std::lock_guard lock(mutex);
        return events.size();
    }
};

// Returns once the queue has run everything posted to it before: a buffer posted before a session
// was torn down still arrives after it.
void drain(Executor& queue) {
    std::atomic<bool> drained{false};
    queue.post([&drained] { drained = true; });
    processEventsUntil([&] { return drained.load(); });
}

class AudioCaptureTest : public ::testing::Test {
protected:
    AudioCaptureTest() { guiApplication(); }
    // A model file big enough for the engine's check and a speech program where it is looked for
    // (never run: these engines launch nothing), so that a dictation starts.
    void installSpeechModel() {
        ASSERT_TRUE(test::installSpeechModel(rt.runtime().paths.home));
        ASSERT_TRUE(test::installPlaceholderSpeechProgram(rt.runtime().paths.home));
    }
    LiveRuntime rt;
    PulseConnection pulse;
    PulseAudioCapture capture{pulse};
};

}  // namespace

TEST_F(AudioCaptureTest, TheRemappedMonitorIsListedAsTheDefaultMicrophone) {
    ASSERT_TRUE(processEventsUntil([&] { return micListed(capture); }));
    for (const auto& d : capture.inputDevices()) {
        EXPECT_TRUE(d.connected);
        EXPECT_FALSE(d.name.contains(QStringLiteral("Monitor")))
            << d.name.toStdString() << ": a monitor is not a microphone";
    }
    const auto def = capture.defaultInputDevice();
    ASSERT_TRUE(def.has_value());
    EXPECT_EQ(def->name, kMicName);
}

TEST_F(AudioCaptureTest, APlayedToneArrivesAsFloatBuffersAndConvertsToTheSamePitch) {
    const auto device = capture.defaultInputDevice();
    ASSERT_TRUE(device.has_value());
    QString error;
    auto session = capture.makeSession(*device, error);
    ASSERT_NE(session, nullptr) << error.toStdString();
    EXPECT_FALSE(session->isRunning());

    auto queue = rt.runtime().queues.makeSerialQueue("com.vocalynx.audiodata");
    Collector got;
    session->setSampleBufferHandler(
        [&got, queue](const SampleBuffer& b) {
            EXPECT_TRUE(queue->isCurrent());
            std::lock_guard lock(got.mutex);
            got.buffers.push_back(b);
        },
        queue.get());
    session->startRunning();
    ASSERT_TRUE(session->isRunning());

    TonePlayer player;
    player.play(1000, 2.0);
    ASSERT_TRUE(processEventsUntil([&] { return got.loudSeconds() >= 1.5; }, 15000));
    session->tearDown();
    drain(*queue);
    EXPECT_FALSE(session->isRunning());

    std::lock_guard lock(got.mutex);
    auto converter = SampleRateConverter::make({SampleFormat::float32, 48000, 2});
    QByteArray converted;
    for (const auto& b : got.buffers) {
        EXPECT_EQ(b.format, SampleFormat::float32);
        EXPECT_EQ(b.sampleRate, 48000);
        EXPECT_EQ(b.channelCount, 2);
        EXPECT_EQ(b.bytes.size(), b.frameCount * 8);
        if (WhisperEngine::sampleBufferRMS(b) > 0.01f)
            if (auto out = converter->convert(b)) converted += *out;
    }
    const std::vector<float> samples = samplesFromS16(converted);
    ASSERT_GE(samples.size(), 16000u);
    EXPECT_NEAR(dominantFrequency(samples, 16000), 1000, 20);
}

TEST_F(AudioCaptureTest, LosingTheMicrophoneInterruptsTheSessionAndStopsItsRecording) {
    ConfigStore config{rt.runtime()};
    FakeSoundOutput soundOutput;
    SoundFeedback sounds{config, soundOutput};
    SampleRateConverterFactory converters;
    WhisperEngine engine{{rt.runtime(), config, sounds, nullptr, nullptr, &capture, &converters}};
    installSpeechModel();

    engine.startRecording([](const QString&) {});
    ASSERT_TRUE(processEventsUntil([&] { return rt.log.contains("[Vocalynx] Recording started"); }))
        << rt.log.lines().join(u'\n').toStdString();

    std::optional<MicrophonesRemoved> removal(std::in_place);
    ASSERT_TRUE(removal->any());
    ASSERT_TRUE(processEventsUntil(
        [&] {
            return rt.log.contains(
                "[Vocalynx] Microphone went away during recording, stopping: reason=device-removed, device=VocalynxTestMic");
        },
        10000));
    EXPECT_TRUE(rt.log.containsPart("state recording -> transcribing reason=stopRecording"));
    EXPECT_TRUE(rt.log.containsPart("captureSession interrupted details=reason=device-removed, device=VocalynxTestMic"));
    EXPECT_TRUE(rt.log.containsPart("AUTO_DUMP trigger=capture-interrupted"));
    ASSERT_TRUE(processEventsUntil([&] { return engine.state() == RecordingState::idle; }, 5000));

    // With no microphone left, no session can be built.
    ASSERT_TRUE(processEventsUntil([&] { return !micListed(capture); }));
    rt.log.clear();
    engine.startRecording([](const QString&) { ADD_FAILURE() << "a failed start calls no completion"; });
    EXPECT_TRUE(rt.log.contains("[Vocalynx] No microphone available"));
    EXPECT_EQ(engine.state(), RecordingState::idle);
}

TEST_F(AudioCaptureTest, TheEngineJudgesTheRealMicrophoneReady) {
    ConfigStore config{rt.runtime()};
    FakeSoundOutput soundOutput;
    SoundFeedback sounds{config, soundOutput};
    SampleRateConverterFactory converters;
    WhisperEngine engine{{rt.runtime(), config, sounds, nullptr, nullptr, &capture, &converters}};
    installSpeechModel();
    engine.startRecording([](const QString&) {});
    ASSERT_TRUE(processEventsUntil([&] { return rt.log.contains("[Vocalynx] Recording started"); }))
        << rt.log.lines().join(u'\n').toStdString();

    TonePlayer player;
    player.play(440, 1.0);
    ASSERT_TRUE(processEventsUntil([&] { return engine.micReady(); }, 10000));
    EXPECT_TRUE(rt.log.containsPart("micReady rms="));
    engine.stopRecording();
    EXPECT_TRUE(processEventsUntil([&] { return engine.state() == RecordingState::idle; }, 10000));
}

// The devices come from the connection's listing. Right after the program starts, the first question
// waits for the server's first answer, bounded: a server that is not there, or accepts the connection
// and never answers, gives no microphone within that bound instead of holding the caller.
TEST_F(AudioCaptureTest, TheFirstQuestionWaitsForTheServersAnswerWithinATimeLimit) {
    QTemporaryDir dir;
    QLocalServer silent;  // accepts connections and never says a word
    ASSERT_TRUE(silent.listen(dir.path() + QStringLiteral("/silent.sock")));
    const QByteArray realServer = qgetenv("PULSE_SERVER");
    struct Case {
        const char* name;
        QByteArray server;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"the test server", realServer, kMicName},
        {"no server at that address", "unix:" + dir.path().toUtf8() + "/none.sock", std::nullopt},
        {"a server that never answers", "unix:" + silent.fullServerName().toUtf8(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("PULSE_SERVER", c.server);
        QElapsedTimer clock;
        clock.start();
        PulseConnection connection;
        PulseAudioCapture fresh{connection};
        const auto device = fresh.defaultInputDevice();
        EXPECT_LT(clock.elapsed(), 2500) << "bounded by the time limit, not by the server";
        EXPECT_EQ(device ? std::optional<QString>(device->name) : std::nullopt, c.expected);
    }
    qputenv("PULSE_SERVER", realServer);
}

// A player that leaves its latency to the server makes the test sink mix up to two seconds ahead, and
// its monitor, which the test microphone records, then hands sound over in blocks that far apart: a
// recording opened in between heard nothing for up to two seconds. The capture keeps that sink at a
// short latency, so a one-second recording made after the session was prepared hears at least 0.85 s.
TEST_F(AudioCaptureTest, AMicrophoneFedByASinkThatMixesFarAheadHearsFromTheStart) {
    TonePlayer player;
    player.play(440, 60.0, 0);
    // Not asserted: a test running beside this one may hold the shared sink at a short latency.
    processEventsUntil([] { return testSinkLatency().configuredMs > 500; }, 5000);
    std::printf("the sink mixes %.0f ms ahead before the session is made\n", testSinkLatency().aheadMs);

    const auto device = capture.defaultInputDevice();
    ASSERT_TRUE(device.has_value());
    QString error;
    auto session = capture.makeSession(*device, error);
    ASSERT_NE(session, nullptr) << error.toStdString();
    // What the sink mixed before is still under way; a dictation follows its prepared session after
    // at least that long. (Without the hold this wait runs out, and the recording starts wherever
    // the sink is between two blocks.)
    processEventsUntil([] { return testSinkLatency().drained(); }, 5000);
    const SinkLatency settled = testSinkLatency();
    std::printf("the sink mixes %.0f ms ahead (%.0f ms asked) once the session is prepared\n", settled.aheadMs,
                settled.configuredMs);

    auto queue = rt.runtime().queues.makeSerialQueue("com.vocalynx.audiodata");
    Collector got;
    QElapsedTimer clock;
    std::atomic<qint64> firstAfterMs{-1};
    session->setSampleBufferHandler(
        [&](const SampleBuffer& b) {
            qint64 none = -1;
            firstAfterMs.compare_exchange_strong(none, clock.elapsed());
            std::lock_guard lock(got.mutex);
            got.buffers.push_back(b);
        },
        queue.get());
    clock.start();
    session->startRunning();
    processEventsUntil([] { return false; }, 1000);
    session->tearDown();
    drain(*queue);

    std::lock_guard lock(got.mutex);
    double seconds = 0;
    for (const auto& b : got.buffers) seconds += double(b.frameCount) / b.sampleRate;
    std::printf("a 1 s recording heard %.3f s, the first buffer %lld ms after the start\n", seconds,
                static_cast<long long>(firstAfterMs.load()));
    EXPECT_GE(seconds, 0.85);
}

}  // namespace vocalynx::test

namespace vocalynx::test {
namespace {

const QString kClockedMicName = QStringLiteral("VocalynxClockedMic");

// What one session on a microphone delivered: the seconds of audio, and when the first buffer came.
struct Recording {
    double seconds = 0;
    qint64 firstBufferMs = -1;  // after the start
    qint64 firstBufferAt = -1;  // on the recorder's clock
    qint64 openMs = 0;          // how long the session was open
    size_t events = 0;
};

class SessionRecorder {
public:
    SessionRecorder(LiveRuntime& rt, AudioCaptureSystem& capture, const QString& name)
        : queue_(rt.runtime().queues.makeSerialQueue("com.vocalynx.audiodata")) {
        clock_.start();
        std::optional<AudioInputDevice> device;
        processEventsUntil([&] {
            for (const auto& d : capture.inputDevices())
                if (d.name == name) device = d;
            return device.has_value();
        });
        if (!device) return;
        QString error;
        session_ = capture.makeSession(*device, error);
        if (!session_) return;
        session_->setSampleBufferHandler(
            [this](const SampleBuffer& b) {
                std::lock_guard lock(mutex_);
                if (result_.firstBufferAt < 0) result_.firstBufferAt = clock_.elapsed();
                result_.seconds += double(b.frameCount) / b.sampleRate;
            },
            queue_.get());
        session_->setEventHandler([this](const CaptureSessionEvent&) {
            std::lock_guard lock(mutex_);
            ++result_.events;
        });
    }
    bool made() const { return session_ != nullptr; }
    // Milliseconds on the recorder's clock, which started with it.
    qint64 now() const { return clock_.elapsed(); }
    void start() {
        startedAt_ = now();
        session_->startRunning();
    }
    bool running() const { return session_->isRunning(); }
    Recording stop() {
        session_->setSampleBufferHandler(nullptr, nullptr);
        const qint64 open = now() - startedAt_;
        session_->tearDown();
        // What was posted before the detach has arrived once the queue has run a task posted after.
        drain(*queue_);
        std::lock_guard lock(mutex_);
        Recording r = result_;
        r.openMs = open;
        if (r.firstBufferAt >= 0) r.firstBufferMs = r.firstBufferAt - startedAt_;
        return r;
    }

private:
    std::shared_ptr<SerialQueue> queue_;
    std::shared_ptr<CaptureSession> session_;
    std::mutex mutex_;
    QElapsedTimer clock_;
    qint64 startedAt_ = 0;
    Recording result_;
};

void waitMs(qint64 ms) { processEventsUntil([] { return false; }, static_cast<int>(ms)); }

// Keeps the test server's clocked source recorded at a short latency by another program, as a device
// runs once opened: the test server's clocked source, when nobody has recorded it for a while, hands
// the next recording all the time since at once (up to two seconds), which no device does.
class ClockedSourceKept {
public:
    ClockedSourceKept() { start(); }
    ~ClockedSourceKept() { end(); }
    // After the server restarted: the recorder ended with it.
    void start() {
        end();
        parec_ = std::make_unique<ForkedProcess>();
        parec_->start(QStringLiteral("parec"), {QStringLiteral("--device=vocalynx_clocked"), QStringLiteral("--raw"),
                                                QStringLiteral("--latency-msec=20")});
        parec_->waitForStarted(5000);
        parec_->waitForReadyRead(2000);
    }

private:
    void end() {
        if (!parec_) return;
        parec_->kill();
        parec_->waitForFinished(5000);
        parec_.reset();
    }
    std::unique_ptr<ForkedProcess> parec_;
};

}  // namespace

// A microphone that hands the server its audio at the latency its client asks for, as a device does:
// each session hears it from its start to its stop, never audio from before its start, never cut to
// blocks of seconds.
TEST_F(AudioCaptureTest, AClockedMicrophoneIsHeardFromTheStartToTheStop) {
    ClockedSourceKept kept;
    for (const double length : {0.5, 1.0, 2.0}) {
        SCOPED_TRACE(length);
        SessionRecorder recorder(rt, capture, kClockedMicName);
        ASSERT_TRUE(recorder.made());
        recorder.start();
        waitMs(static_cast<qint64>(length * 1000));
        const Recording r = recorder.stop();
        std::printf("a %.1f s session on the clocked microphone: %.3f s of audio in %lld ms, the first after %lld ms\n",
                    length, r.seconds, static_cast<long long>(r.openMs), static_cast<long long>(r.firstBufferMs));
        EXPECT_GE(r.firstBufferMs, 0);
        EXPECT_LT(r.firstBufferMs, 200);
        EXPECT_NEAR(r.seconds, double(r.openMs) / 1000.0, 0.12);
        EXPECT_EQ(r.events, 0u);
    }
}

// The sound server restarts under the program. A session started while it is down waits (it counts
// as running and raises nothing) and records from the moment it is back; sessions started 0.5, 1 and
// 2 s after it is back hear their whole length.
TEST_F(AudioCaptureTest, AfterTheSoundServerRestartsSessionsRecordFromTheMomentItIsBack) {
    struct Restore {
        ~Restore() {
            if (!soundServerAnswers()) startSoundServer();
        }
    } restore;
    ClockedSourceKept kept;
    {
        SessionRecorder recorder(rt, capture, kClockedMicName);
        ASSERT_TRUE(recorder.made()) << "the microphone as last listed";
        ASSERT_TRUE(killSoundServer());
        recorder.start();
        EXPECT_TRUE(recorder.running()) << "a session waiting for the server counts as running";
        waitMs(500);
        ASSERT_TRUE(startSoundServer());
        const qint64 backAt = recorder.now();
        kept.start();
        waitMs(2000);
        const Recording r = recorder.stop();
        const qint64 firstAfterBack = r.firstBufferAt - backAt;
        std::printf("started while the server was down: the first audio %lld ms after the server answered, "
                    "%.3f s of audio in the 2 s after\n",
                    static_cast<long long>(firstAfterBack), r.seconds);
        EXPECT_GE(r.firstBufferAt, 0);
        EXPECT_LT(firstAfterBack, 500);
        // From its first buffer to the stop, the whole of it.
        EXPECT_NEAR(r.seconds, double(r.openMs - r.firstBufferMs) / 1000.0, 0.12);
        EXPECT_EQ(r.events, 0u);
    }
    for (const int pressAfterMs : {500, 1000, 2000}) {
        SCOPED_TRACE(pressAfterMs);
        ASSERT_TRUE(killSoundServer());
        ASSERT_TRUE(startSoundServer());
        QElapsedTimer back;
        back.start();
        kept.start();
        SessionRecorder recorder(rt, capture, kClockedMicName);
        ASSERT_TRUE(recorder.made());
        waitMs(pressAfterMs - back.elapsed());
        recorder.start();
        waitMs(1000);
        const Recording r = recorder.stop();
        std::printf("a 1 s session %d ms after the server was back: %.3f s of audio, the first after %lld ms\n",
                    pressAfterMs, r.seconds, static_cast<long long>(r.firstBufferMs));
        EXPECT_NEAR(r.seconds, double(r.openMs) / 1000.0, 0.12);
        EXPECT_EQ(r.events, 0u);
    }
}

}  // namespace vocalynx::test
