/*
 * Runs the application as a child process under a home of its own and gathers its merged output
 * for tests to search. The constructor builds the environment once and start applies it, so
 * changes made through environment() before start reach the child. Output piles up in output_ each
 * time a wait reads it, and every wait counts matches across all of it, so a line printed before
 * the wait was called still counts.
 */
#include "AppProcess.h"

#include <QDeadlineTimer>
#include <QDir>

#include "RecordingLogger.h"
#include "core/PreferencesDomain.h"

namespace vocalynx::test {

AppProcess::AppProcess(QString home) : env_(QProcessEnvironment::systemEnvironment()) {
    // With no home given, a temporary directory is made and held in dir_, and QTemporaryDir
    // removes it when this object goes.
    if (home.isEmpty()) {
        dir_ = std::make_unique<QTemporaryDir>();
        home = dir_->path();
    }
    home_ = home;
    env_.insert(QStringLiteral("HOME"), home_);
    env_.insert(QStringLiteral("XDG_CONFIG_HOME"), home_ + QStringLiteral("/.config"));
    env_.insert(QStringLiteral("XDG_DATA_HOME"), home_ + QStringLiteral("/.local/share"));
    env_.insert(QStringLiteral("XDG_STATE_HOME"), home_ + QStringLiteral("/.local/state"));
    // The screenshot variables are dropped so the child does not inherit them from the test's own
    // environment.
    env_.remove(QStringLiteral("VOCALYNX_SCREENSHOT_MODE"));
    env_.remove(QStringLiteral("VOCALYNX_SCREENSHOT_OUTPUT_DIR"));
    process_ = std::make_unique<ForkedProcess>();
    // Standard error is merged into standard output, so the waits see lines from either stream.
    process_->setProcessChannelMode(QProcess::MergedChannels);
}

AppProcess::~AppProcess() {
    // A child still running is killed and reaped so it does not outlive the test.
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

void AppProcess::start(const QString& binary, const QStringList& arguments) {
    process_->setProcessEnvironment(env_);
    process_->start(binary, arguments);
    process_->waitForStarted(10000);
}

void AppProcess::finishOnboarding() {
    RecordingLogger log;
    // This is the same folder the child reads its settings from, since XDG_CONFIG_HOME is home_
    // plus /.config.
    StandardDefaults(home_ + QStringLiteral("/.config/vocalynx"), log).setOnboardingComplete(true);
}

void AppProcess::readAvailable() { output_ += QString::fromUtf8(process_->readAll()); }

bool AppProcess::waitForLine(const QString& part, int timeoutMs) { return waitForLines(part, 1, timeoutMs); }

bool AppProcess::waitForLines(const QString& part, qsizetype count, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readAvailable();
        // Counts occurrences of part, not lines: one line holding part twice counts as two.
        if (output_.count(part) >= count) return true;
        if (deadline.hasExpired()) return false;
        // After exit, one last read collects what the child left in the pipe before deciding.
        if (process_->state() == QProcess::NotRunning) {
            readAvailable();
            return output_.count(part) >= count;
        }
        // Waits at most 200 ms at a time, so the deadline and the child's exit are checked again
        // between reads.
        process_->waitForReadyRead(static_cast<int>(std::min<qint64>(200, deadline.remainingTime())));
    }
}

bool AppProcess::waitForExit(int timeoutMs) {
    // An already finished child returns true at once without waiting.
    const bool finished = process_->state() == QProcess::NotRunning || process_->waitForFinished(timeoutMs);
    readAvailable();
    return finished;
}

}  // namespace vocalynx::test
