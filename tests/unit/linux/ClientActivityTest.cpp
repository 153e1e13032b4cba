// Whether another program's process has handled its input, read from a tree laid out like the proc
// file system.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <QDeadlineTimer>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/ClientActivity.h"

namespace vocalynx::test {
namespace {

struct Thread {
    int tid;
    char state;
    std::string syscall;  // empty: no syscall file (the kernel does not show it)
};

// The line of /proc/<pid>/task/<tid>/syscall: the number, then six arguments in hexadecimal; the
// second is the descriptor count of poll and ppoll.
std::string call(long number, const char* second = "0x3") {
    return std::to_string(number) + " 0x7ffd " + second + " 0xffffffff 0x0 0x0 0x0 0x7ffc 0x7f00\n";
}

// Writes <root>/<pid>/task/<tid>/{stat,syscall}; the command name holds a ") S (" to be skipped.
void writeProcess(const QString& root, int pid, const std::vector<Thread>& threads) {
    for (const Thread& t : threads) {
        const QString dir = root + QStringLiteral("/%1/task/%2").arg(pid).arg(t.tid);
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile stat(dir + QStringLiteral("/stat"));
        ASSERT_TRUE(stat.open(QIODevice::WriteOnly));
        stat.write(QByteArray::number(t.tid) + " (odd) S (name) " + QByteArray(1, t.state) + " 1 2 3 4 5\n");
        if (t.syscall.empty()) continue;
        QFile sys(dir + QStringLiteral("/syscall"));
        ASSERT_TRUE(sys.open(QIODevice::WriteOnly));
        sys.write(QByteArray::fromStdString(t.syscall));
    }
}

TEST(ClientActivity, IdleOnlyWhenEveryThreadSleepsAndTheMainThreadWaitsForInput) {
    struct Case {
        const char* name;
        std::vector<Thread> threads;
        ClientActivity expected;
    };
    const Case cases[] = {
        {"waiting in poll", {{100, 'S', call(SYS_poll)}}, ClientActivity::idle},
        {"waiting in select", {{100, 'S', call(SYS_select)}}, ClientActivity::idle},
        {"waiting in pselect6 (xterm)", {{100, 'S', call(SYS_pselect6, "0x0")}}, ClientActivity::idle},
        {"waiting in ppoll on several", {{100, 'S', call(SYS_ppoll, "0x2")}}, ClientActivity::idle},
        {"waiting in poll on many", {{100, 'S', call(SYS_poll, "0x11")}}, ClientActivity::idle},
        // Xlib waiting for the server's reply (a keymap fetch) with read keys still queued.
        {"waiting in poll on one descriptor", {{100, 'S', call(SYS_poll, "0x1")}}, ClientActivity::busy},
        {"waiting in ppoll on one descriptor", {{100, 'S', call(SYS_ppoll, "0x1")}}, ClientActivity::busy},
        {"another thread polls on one descriptor", {{100, 'S', call(SYS_poll)}, {101, 'S', call(SYS_poll, "0x1")}}, ClientActivity::idle},
        {"a poll whose count is cut off", {{100, 'S', std::to_string(SYS_poll) + " 0x7ffd\n"}}, ClientActivity::busy},
        {"sleeping, its system call not shown", {{100, 'S', ""}}, ClientActivity::idle},
        {"running", {{100, 'R', "running\n"}}, ClientActivity::busy},
        {"stopped by a signal", {{100, 'T', call(SYS_poll)}}, ClientActivity::busy},
        {"stopped by a tracer", {{100, 't', call(SYS_poll)}}, ClientActivity::busy},
        {"waiting on a disk", {{100, 'D', call(SYS_read)}}, ClientActivity::busy},
        {"asleep writing to a full terminal", {{100, 'S', call(SYS_write)}}, ClientActivity::busy},
        {"asleep but not waiting for input", {{100, 'S', call(SYS_nanosleep)}}, ClientActivity::busy},
        {"another thread waits on a lock", {{100, 'S', call(SYS_poll)}, {101, 'S', call(SYS_futex)}}, ClientActivity::idle},
        {"another thread runs", {{100, 'S', call(SYS_poll)}, {101, 'R', "running\n"}}, ClientActivity::busy},
        {"another thread writes", {{100, 'S', call(SYS_poll)}, {101, 'S', call(SYS_writev)}}, ClientActivity::busy},
        {"a zombie", {{100, 'Z', "running\n"}}, ClientActivity::gone},
        {"an ended main thread, the others idle", {{100, 'Z', ""}, {101, 'S', call(SYS_poll)}}, ClientActivity::idle},
        {"an unreadable state", {{100, '?', ""}}, ClientActivity::busy},
    };
    for (const Case& c : cases) {
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        writeProcess(root.path(), 100, c.threads);
        EXPECT_EQ(clientActivity(root.path().toStdString(), 100), c.expected) << c.name;
    }
}

TEST(ClientActivity, AProcessThatIsNotThereIsGone) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    EXPECT_EQ(clientActivity(root.path().toStdString(), 4242), ClientActivity::gone);
    EXPECT_EQ(clientActivity(root.path().toStdString(), 0), ClientActivity::gone);
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/4242/task")));
    EXPECT_EQ(clientActivity(root.path().toStdString(), 4242), ClientActivity::gone) << "no threads left";
}

// A child whose only thread waits in poll on `count` pipes until the test closes them.
class PollingChild {
public:
    explicit PollingChild(int count) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        for (int i = 0; i < count; ++i) {
            int p[2];
            if (::pipe(p) != 0) return;
            reads_.push_back(p[0]);
            writes_.push_back(p[1]);
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<pollfd> fds;
            for (int fd : reads_) fds.push_back({fd, POLLIN, 0});
            for (int fd : writes_) ::close(fd);  // the test's closing them ends the poll
            ::close(ready[0]);
            ::close(ready[1]);  // tells the test the child is about to poll
            ::poll(fds.data(), fds.size(), -1);
            ::_exit(0);
        }
        ::close(ready[1]);
        char c;
        while (::read(ready[0], &c, 1) < 0 && errno == EINTR) {
        }
        ::close(ready[0]);
    }
    ~PollingChild() {
        for (int fd : writes_) ::close(fd);
        for (int fd : reads_) ::close(fd);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

    // Whether the child is asleep in poll, by the kernel's own account; waits for that (it is
    // about to) up to a bound that only a machine that has stopped would reach.
    bool asleepInPoll() const {
        const QString base = QStringLiteral("/proc/%1/").arg(pid_);
        QDeadlineTimer deadline(30'000);
        while (!deadline.hasExpired()) {
            QFile syscall(base + QStringLiteral("syscall")), stat(base + QStringLiteral("stat"));
            if (syscall.open(QIODevice::ReadOnly) && stat.open(QIODevice::ReadOnly)) {
                const long number = syscall.readAll().split(' ').value(0).toLong();
                const QByteArray state = stat.readAll();
                const qsizetype close = state.lastIndexOf(')');
                if ((number == SYS_poll || number == SYS_ppoll) && close >= 0 && state.mid(close + 2, 1) == "S")
                    return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    std::vector<int> reads_, writes_;
};

TEST(ClientActivity, ReadsTheRealProcFileSystem) {
    // This test's own process runs while it reads itself.
    EXPECT_EQ(clientActivity("/proc", ::getpid()), ClientActivity::busy);
    // The kernel's own lines for a poll on one descriptor (a round trip) and on two (an event loop).
    // A sanitizer's runtime keeps a thread of its own in the child too, which wakes now and then:
    // while it runs the child is busy whatever it polls on. So the child on two descriptors must be
    // seen idle, and the child on one never, however often it is read.
    {
        PollingChild child(2);
        ASSERT_GT(child.pid(), 0);
        ASSERT_TRUE(child.asleepInPoll());
        QDeadlineTimer deadline(30'000);
        bool idle = false;
        while (!idle && !deadline.hasExpired()) {
            idle = clientActivity("/proc", child.pid()) == ClientActivity::idle;
            if (!idle) std::this_thread::yield();
        }
        EXPECT_TRUE(idle) << "polling on two descriptors";
    }
    {
        PollingChild child(1);
        ASSERT_GT(child.pid(), 0);
        ASSERT_TRUE(child.asleepInPoll());
        for (int read = 0; read < 200; ++read)
            ASSERT_NE(clientActivity("/proc", child.pid()), ClientActivity::idle) << "polling on one descriptor";
    }
}

}  // namespace
}  // namespace vocalynx::test
