// Whether another program's process has handled its input, read from a tree laid out like the proc
// file system.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/ClientActivity.h"

namespace vocalynx::test {
namespace {

struct Thread {
    int tid;
    char state;
    std::string syscall;  // empty: no syscall file (the kernel does not show it)
};

std::string call(long number) { return std::to_string(number) + " 0x7ffd 0x1 0xffffffff 0x0 0x0 0x0 0x7ffc 0x7f00\n"; }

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

TEST(ClientActivity, ReadsTheRealProcFileSystem) {
    // This test's own process runs while it reads itself.
    EXPECT_EQ(clientActivity("/proc", ::getpid()), ClientActivity::busy);
}

}  // namespace
}  // namespace vocalynx::test
