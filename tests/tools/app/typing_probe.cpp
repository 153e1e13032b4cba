// Types its first argument into the focused window with the application's key injection and with
// the application's fatal-signal handlers installed, prints "typed" once the last key went out and
// "idle" once typing has settled (the spare codes put back, the keys the user holds pressed again),
// and then waits, so that a test can end it by a signal at either moment.

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "app/SignalHandlers.h"
#include "platform/linux/X11Session.h"
#include "platform/linux/XTestKeyInjection.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: typing_probe TEXT\n");
        return 2;
    }
    vocalynx::installFatalSignalHandlers();
    vocalynx::X11Session session;
    vocalynx::XTestKeyInjection keys{session};
    if (!keys.canInjectKeys()) {
        std::fprintf(stderr, "no X server with XTest\n");
        return 2;
    }
    QTimer settled;
    settled.setInterval(10);
    QObject::connect(&settled, &QTimer::timeout, [&] {
        if (!keys.idle()) return;
        settled.stop();
        std::printf("idle\n");
        std::fflush(stdout);
    });
    keys.typeText(QString::fromUtf8(argv[1]), [&](bool complete) {
        std::printf(complete ? "typed\n" : "incomplete\n");
        std::fflush(stdout);
        settled.start();
    });
    return app.exec();
}
