/*
 * Checks three parts of the Linux audio playback code. The embedded silent clip parses to the
 * expected format. PulseAudioPlayback::openPlayer refuses each kind of file it cannot play, giving
 * a reason, and accepts the silent clip once it is written to the same path. LoopingSampleSource
 * hands out whole frames again and again for a given count of extra loops. The PulseConnection is
 * built while PULSE_SERVER names a socket that does not exist, because opening only reads files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include "gestures/SilentPlayerKeeper.h"
#include "platform/linux/PulseAudioPlayback.h"
#include "platform/linux/WavImage.h"

using namespace vocalynx;

TEST(PulseAudioPlayback, TheSilentClipParsesAsOneSecondOfMonoFloat) {
    const auto wav = parseWav(SilentPlayerKeeper::silentClipWav());
    ASSERT_TRUE(wav);
    EXPECT_TRUE(wav->floatSamples);
    EXPECT_EQ(wav->sampleRate, 44100);
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->bitsPerSample, 32);
    // One second of mono 32-bit float at 44100 Hz is 44100 frames × 1 channel × 4 bytes = 176400
    // bytes.
    EXPECT_EQ(wav->data.size(), 44100 * 4);
}

TEST(PulseAudioPlayback, OpeningFailsWithAReasonForWhatItCannotPlay) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("vocalynx_silence.wav"));
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a wave");
    f.close();
    // A pipe would hold an open that waits for a writer; a file past the bound is never read.
    const QString pipe = dir.filePath(QStringLiteral("pipe.wav"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString huge = dir.filePath(QStringLiteral("huge.wav"));
    QFile h(huge);
    // The file is one byte past kMaxFileBytes, so the size bound alone rejects it.
    ASSERT_TRUE(h.open(QIODevice::WriteOnly) && h.resize(PulseAudioPlayback::kMaxFileBytes + 1));
    h.close();
    // Opening reads the file only; the connection is never asked, so it is pointed at no server.
    const QByteArray server = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:" + dir.filePath(QStringLiteral("no-server")).toUtf8());
    PulseConnection pulse;
    // The variable is set back as soon as the connection exists, so only its construction sees the
    // unreachable address.
    qputenv("PULSE_SERVER", server);
    PulseAudioPlayback playback{pulse};
    struct Case {
        QString path;
        const char* reasonPart;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing.wav")), "\u201cmissing.wav\u201d couldn\u2019t be opened"},
        {garbage, "not a supported WAV file"},
        {pipe, "not a regular file"},
        {huge, "larger than"}};
    for (const auto& c : cases) {
        QString error;
        EXPECT_EQ(playback.openPlayer(c.path, &error), nullptr);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reasonPart))) << error.toStdString();
    }
    QString error;
    // The same path that failed as garbage is rewritten with a valid clip, so the last check
    // proves that the contents decide the outcome.
    ASSERT_TRUE(QFile(garbage).remove());
    QFile clip(garbage);
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    clip.write(SilentPlayerKeeper::silentClipWav());
    clip.close();
    EXPECT_NE(playback.openPlayer(garbage, &error), nullptr) << error.toStdString();
}

TEST(LoopingSampleSource, RepeatsWholeFramesForTheNumberOfLoops) {
    struct Case {
        const char* name;
        QByteArray samples;
        int loops;
        int bytesPerFrame;
        int readSize;
        // The 24-byte cap is what stops the endless case.
        QByteArray expected;  // everything read until the source runs dry (at most 24 bytes)
    };
    const Case cases[] = {
        {"play once", "abcd", 0, 2, 3, "abcd"},
        {"two more loops across reads", "abcd", 2, 2, 3, "abcdabcdabcd"},
        {"endless", "abcd", -1, 2, 5, "abcdabcdabcdabcdabcdabcd"},
        {"a trailing partial frame is dropped", "abcde", 1, 2, 4, "abcdabcd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopingSampleSource source(c.samples, c.loops, c.bytesPerFrame);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QByteArray got;
        while (got.size() < 24) {
            // Reads are cut so the total never passes 24: in the endless case, reads of 5 stop at
            // six copies of "abcd".
            const QByteArray chunk = source.read(std::min<qint64>(c.readSize, 24 - got.size()));
            if (chunk.isEmpty()) break;
            got += chunk;
        }
        EXPECT_EQ(got, c.expected);
        // Only a finite source must report nothing left once it is drained, because an endless one
        // always has more.
        if (c.loops >= 0) { EXPECT_EQ(source.bytesAvailable(), 0); }
    }
}
