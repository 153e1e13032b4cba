// The running program's one connection to the sound server, through the real server: one client
// however many streams it plays, and the same again at once after the server restarts.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include "AppProcess.h"
#include "SoundServerClients.h"

using namespace vocalynx::test;

namespace {

template <typename Condition>
bool waitUntil(Condition condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(10);
    }
    return true;
}

}  // namespace

// At idle the program holds one connection, which carries its silent player's stream (and the
// microphone's latency hold). When the server restarts, the program is connected again, and its
// silent player plays again, within a second of the server's return, with one connection still.
TEST(SoundServerConnection, OneConnectionAtIdleMadeAgainAtOnceAfterARestart) {
    struct Restore {
        ~Restore() {
            if (!soundServerAnswers()) startSoundServer();
        }
    } restore;
    AppProcess app;
    app.finishOnboarding();
    app.start(QStringLiteral(VOCALYNX_APP_BINARY));
    const qint64 pid = app.process().processId();
    ASSERT_TRUE(waitUntil([&] { return playbackStreamsOf(pid).contains(QStringLiteral("Vocalynx silent loop")); }, 15000))
        << app.output().toStdString();
    // Settled: nothing the launch does is still under way.
    QThread::msleep(1000);
    std::printf("at idle: %d connection(s), streams: %s\n", serverClientsOf(pid),
                qPrintable(playbackStreamsOf(pid).join(QStringLiteral(", "))));
    EXPECT_EQ(serverClientsOf(pid), 1);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(killSoundServer());
        ASSERT_TRUE(startSoundServer());
        QElapsedTimer back;
        back.start();
        ASSERT_TRUE(waitUntil([&] { return serverClientsOf(pid) >= 1; }, 5000));
        const qint64 connectedAfter = back.elapsed();
        ASSERT_TRUE(waitUntil([&] { return playbackStreamsOf(pid).contains(QStringLiteral("Vocalynx silent loop")); }, 5000));
        const qint64 playingAfter = back.elapsed();
        std::printf("after a restart: connected %lld ms, the silent loop playing %lld ms after the server answered\n",
                    static_cast<long long>(connectedAfter), static_cast<long long>(playingAfter));
        EXPECT_LT(connectedAfter, 1000);
        EXPECT_LT(playingAfter, 1000);
        QThread::msleep(500);
        EXPECT_EQ(serverClientsOf(pid), 1);
        ASSERT_EQ(app.process().state(), QProcess::Running);
    }
    app.process().terminate();
    EXPECT_TRUE(app.waitForExit());
}
