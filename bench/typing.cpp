// Types 1,000 characters with 300 distinct Chinese characters into a Qt text field that runs in a
// process of its own, and prints the time, how many characters arrived right and the longest stretch
// the main thread spent away from its event loop, beside `xdotool type` on the same text into the
// same kind of window. With `--busy-loops N` it types once more beside N processes that spin on the
// processor. Run it under an X server with XTest (scripts/test-services.sh starts one) with the test
// tools built.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "LiveInjection.h"

#include <X11/Xlib.h>
#include "TestPaths.h"

using namespace vocalynx;

namespace {

QString benchmarkText() {
    std::vector<QChar> distinct;
    for (int i = 0; i < 300; ++i) distinct.emplace_back(static_cast<char16_t>(0x4E00 + i * 53));
    QString text;
    for (QChar c : distinct) text += c;
    uint32_t seed = 12345;
    while (text.size() < 1000) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t pick = (seed >> 8) % 320;
        text += pick < 300 ? distinct[pick] : (pick % 2 ? QChar(u'，') : QChar(u'。'));
    }
    return text;
}

// Characters that arrived right: the longest common subsequence of sent and received text.
int charactersRight(const QString& sent, const QString& received) {
    std::vector<int> previous(static_cast<size_t>(received.size()) + 1, 0), row(previous.size(), 0);
    for (QChar s : sent) {
        for (qsizetype j = 1; j <= received.size(); ++j) {
            const auto u = static_cast<size_t>(j);
            row[u] = s == received[j - 1] ? previous[u - 1] + 1 : std::max(previous[u], row[u - 1]);
        }
        std::swap(previous, row);
    }
    return previous.back();
}

class Receiver {
public:
    Receiver(Display* display, const QString& file) : display_(display), file_(file) {}
    ~Receiver() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool start() {
        QFile::remove(file_);
        process_.start(vocalynx::test::toolPath(QStringLiteral("text_receiver")), {file_});
        if (!process_.waitForStarted(10000)) return false;
        QByteArray out;
        unsigned long window = 0;
        if (!test::processEventsUntil([&] {
                out += process_.readAllStandardOutput();
                if (!out.contains('\n')) return false;
                window = out.left(out.indexOf('\n')).trimmed().toULong();
                return true;
            }))
            return false;
        if (!test::processEventsUntil([&] {
                XWindowAttributes attributes{};
                return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
            }))
            return false;
        XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
        return true;
    }
    QString text() const {
        QFile file(file_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Waits until the text stops changing for half a second (or equals the expected text).
    QString settled(const QString& expected, int timeoutMs) {
        QString last = text();
        QElapsedTimer quiet;
        quiet.start();
        test::processEventsUntil(
            [&] {
                const QString now = text();
                if (now == expected) return true;
                if (now != last) {
                    last = now;
                    quiet.restart();
                }
                return quiet.elapsed() > 500 && !now.isEmpty();
            },
            timeoutMs);
        return text();
    }

private:
    Display* display_;
    QString file_;
    QProcess process_;
};

// What the calling thread has spent, in nanoseconds: running, and waiting for a processor while
// ready to run (the kernel's scheduler statistics).
struct ThreadTimes {
    qint64 ran = 0;
    qint64 waited = 0;
};
ThreadTimes threadTimes() {
    ThreadTimes times;
    if (std::FILE* file = std::fopen("/proc/thread-self/schedstat", "r")) {
        long long ran = 0, waited = 0;
        if (std::fscanf(file, "%lld %lld", &ran, &waited) == 2) times = {ran, waited};
        std::fclose(file);
    }
    return times;
}

void report(const char* who, double ms, int right, qsizetype total) {
    std::printf("%-22s %8.1f ms  %4d of %lld characters right\n", who, ms, right, static_cast<long long>(total));
}

// Types the text with our injection into a fresh receiver and prints the report lines; false when
// the receiver does not start.
bool typeOurs(const char* who, Display* display, const QString& file, const QString& text, test::LiveInjection& live) {
    Receiver receiver(display, file);
    if (!receiver.start()) return false;
    // The longest stretch the main thread spends away from its event loop while typing, and how much
    // of it the thread ran and how much it waited, ready, for a processor.
    QElapsedTimer sinceTick;
    qint64 longestStretchNs = 0;
    ThreadTimes atTick, inLongest;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const ThreadTimes now = threadTimes();
        if (sinceTick.nsecsElapsed() > longestStretchNs) {
            longestStretchNs = sinceTick.nsecsElapsed();
            inLongest = {now.ran - atTick.ran, now.waited - atTick.waited};
        }
        atTick = threadTimes();
        sinceTick.restart();
    });
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    atTick = threadTimes();
    ticker.start();
    live.injector.injectText(text, InjectionMode::keyboard);
    test::processEventsUntil([&] { return receiver.text() == text; }, 60000);
    const double ms = timer.nsecsElapsed() / 1e6;
    ticker.stop();
    report(who, ms, charactersRight(text, receiver.settled(text, 5000)), text.size());
    std::printf("  longest main-thread stretch while typing: %.1f ms (watchdog limit 50 ms)\n", longestStretchNs / 1e6);
    std::printf("  of which the main thread ran %.1f ms and waited for a processor %.1f ms\n", inLongest.ran / 1e6,
                inLongest.waited / 1e6);
    test::processEventsUntil([&] { return live.keys.idle(); }, 10000);
    return true;
}

// Shell loops that spin on the processor until they are ended.
class BusyLoops {
public:
    explicit BusyLoops(int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::execl("/bin/sh", "sh", "-c", "while :; do :; done", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

}  // namespace

int main(int argc, char** argv) {
    int busyLoops = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--busy-loops") == 0) busyLoops = std::atoi(argv[i + 1]);
    test::guiApplication();
    test::LiveRuntime rt;
    test::LiveInjection live{rt};
    Display* display = XOpenDisplay(nullptr);
    if (!live.ready() || !display) return 1;
    QTemporaryDir dir;
    const QString text = benchmarkText();
    std::printf("text: %lld characters, 300 distinct Chinese characters, into a Qt text field in another process\n",
                static_cast<long long>(text.size()));

    if (!typeOurs("keyboard mode", display, dir.path() + QStringLiteral("/ours"), text, live)) return 1;
    if (busyLoops > 0) {
        BusyLoops busy(busyLoops);
        const QByteArray who = "keyboard mode, " + QByteArray::number(busyLoops) + " busy";
        if (!typeOurs(who.constData(), display, dir.path() + QStringLiteral("/ours-busy"), text, live)) return 1;
    }
    {
        Receiver receiver(display, dir.path() + QStringLiteral("/xdotool"));
        if (!receiver.start()) return 1;
        QElapsedTimer timer;
        timer.start();
        QProcess xdotool;
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--"), text});
        if (!xdotool.waitForStarted(10000)) {
            std::printf("xdotool type: not available\n");
            return 0;
        }
        test::processEventsUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 120000);
        const QString received = receiver.settled(text, 10000);
        const double ms = timer.nsecsElapsed() / 1e6;
        report("xdotool type", ms, charactersRight(text, received), text.size());
    }
    XCloseDisplay(display);
    return 0;
}
