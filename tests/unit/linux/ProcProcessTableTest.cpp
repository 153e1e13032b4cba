// Which desktop session a process belongs to, read from its environment block; and the process
// table read from a folder laid out as /proc is.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <string>

#include "platform/linux/ProcProcessTable.h"

namespace vocalynx::test {
namespace {

using Session = ProcProcessTable::Session;

std::string block(std::initializer_list<const char*> entries) {
    std::string out;
    for (const char* e : entries) {
        out += e;
        out += '\0';
    }
    return out;
}

TEST(ProcProcessTableSession, ReadsDisplayAndBusFromTheEnvironmentBlock) {
    struct Case {
        const char* name;
        std::string environ;
        Session expected;
    };
    const Case cases[] = {
        {"both", block({"HOME=/h", "DISPLAY=:1", "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1/bus"}),
         {":1", "unix:path=/run/user/1/bus"}},
        {"the screen number is dropped", block({"DISPLAY=:1.0"}), {":1", ""}},
        {"a host name keeps its dots", block({"DISPLAY=host.example:2.1"}), {"host.example:2", ""}},
        {"look-alike names do not count", block({"XDISPLAY=:5", "DISPLAY_X=:6", "DBUS_SESSION_BUS_ADDRESSX=y"}), {}},
        {"a last entry without its terminator", std::string("A=1") + '\0' + "DISPLAY=:3", {":3", ""}},
        {"nothing", std::string(), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ProcProcessTable::sessionFromEnvironment(c.environ), c.expected) << c.name;
}

TEST(ProcProcessTableSession, ASharedDisplayOrBusMakesOneSession) {
    struct Case {
        const char* name;
        Session a, b;
        bool same;
    };
    const Case cases[] = {
        {"same display and bus", {":0", "bus-a"}, {":0", "bus-a"}, true},
        {"same display, other bus", {":0", "bus-a"}, {":0", "bus-b"}, true},
        {"other display, same bus", {":0", "bus-a"}, {":1", "bus-a"}, true},
        {"other display and bus", {":0", "bus-a"}, {":1", "bus-b"}, false},
        {"we have a display, it has none", {":0", ""}, {"", ""}, false},
        {"neither has a display or bus", {"", ""}, {"", ""}, true},
        {"empty values never match", {"", "bus-a"}, {"", "bus-b"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ProcProcessTable::sameSession(c.a, c.b), c.same) << c.name;
}

// A process that ends while the table reads it leaves files that were opened but fail to read
// (ESRCH); a folder in place of a file fails the same way (EISDIR). Such a process is left out,
// or listed without its command line, and the rest are read; the scan never throws.
TEST(ProcProcessTableScan, ReadsEveryProcessAndLeavesOutOnesThatFailToRead) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    auto file = [&](const QString& path, const QByteArray& content) {
        ASSERT_TRUE(QDir(root.path()).mkpath(QFileInfo(root.filePath(path)).path()));
        QFile f(root.filePath(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    auto folder = [&](const QString& path) { ASSERT_TRUE(QDir(root.path()).mkpath(path)); };
    file(QStringLiteral("100/stat"), "100 (vocalynx) S 1 100 100 0 -1\n");
    file(QStringLiteral("100/cmdline"), QByteArray("vocalynx\0--flag\0", 16));
    // The command name may hold spaces and parentheses: the last ')' ends it.
    file(QStringLiteral("200/stat"), "200 (a) (b c) R 100 200 200 0 -1\n");
    file(QStringLiteral("200/cmdline"), QByteArray("coli\0asr-stream\0", 16));
    folder(QStringLiteral("300/stat"));  // opened, then fails to read
    file(QStringLiteral("300/cmdline"), QByteArray("gone\0", 5));
    file(QStringLiteral("400/stat"), "400 (sh) S 1 400 400 0 -1\n");
    folder(QStringLiteral("400/cmdline"));
    file(QStringLiteral("500/cmdline"), QByteArray("no status\0", 10));
    file(QStringLiteral("600/stat"), "600 (cut short");
    file(QStringLiteral("self/stat"), "1 (not a process folder) S 0\n");

    ProcProcessTable table(root.path().toStdString());
    std::vector<ProcessEntry> entries = table.processes();
    std::sort(entries.begin(), entries.end(), [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    struct Expected {
        pid_t pid, parent;
        const char* commandLine;
    };
    const Expected expected[] = {{100, 1, "vocalynx --flag"}, {200, 100, "coli asr-stream"}, {400, 1, ""}};
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].pid, expected[i].pid);
        EXPECT_EQ(entries[i].parentPid, expected[i].parent) << entries[i].pid;
        EXPECT_EQ(entries[i].commandLine, QString::fromUtf8(expected[i].commandLine)) << entries[i].pid;
    }
}

}  // namespace
}  // namespace vocalynx::test
