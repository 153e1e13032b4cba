#include "platform/linux/ProcProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace vocalynx {

namespace {

// At most this much of another process's environment or command line is read (the kernel caps
// both far below it), and of its status line, so that no process can make us read without end.
constexpr size_t kEnvironmentLimit = 1 << 20;
constexpr size_t kStatLimit = 1 << 12;

// Reads a file of another process, at most limit bytes. The process may end at any moment, and
// a file of it opened before then fails to read (ESRCH): that, like any read error, is no
// content, never an exception.
std::optional<std::string> readProcessFile(const std::string& path, size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    bool failed = false;
    while (text.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (failed) return std::nullopt;
    return text;
}

std::string withoutScreenNumber(std::string display) {
    // ":1.0" and ":1" name the same display; the screen after the last '.' past the ':' is dropped.
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos) return display;
    const size_t dot = display.find('.', colon);
    if (dot != std::string::npos) display.resize(dot);
    return display;
}

}  // namespace

ProcProcessTable::Session ProcProcessTable::sessionFromEnvironment(const std::string& environment) {
    Session session;
    size_t start = 0;
    while (start < environment.size()) {
        size_t end = environment.find('\0', start);
        if (end == std::string::npos) end = environment.size();
        const std::string_view entry(environment.data() + start, end - start);
        if (entry.starts_with("DISPLAY="))
            session.display = withoutScreenNumber(std::string(entry.substr(8)));
        else if (entry.starts_with("DBUS_SESSION_BUS_ADDRESS="))
            session.sessionBus = std::string(entry.substr(25));
        start = end + 1;
    }
    return session;
}

bool ProcProcessTable::sameSession(const Session& a, const Session& b) {
    if (!a.display.empty() && a.display == b.display) return true;
    if (!a.sessionBus.empty() && a.sessionBus == b.sessionBus) return true;
    return a.display.empty() && a.sessionBus.empty() && b.display.empty() && b.sessionBus.empty();
}

std::vector<pid_t> ProcProcessTable::otherInstances() {
    std::vector<pid_t> result;
    struct stat self{};
    if (::stat("/proc/self/exe", &self) != 0) return result;
    const char* display = std::getenv("DISPLAY");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const Session ours{withoutScreenNumber(display ? display : ""), bus ? bus : ""};
    const pid_t me = ::getpid();
    DIR* dir = ::opendir(root_.c_str());
    if (!dir) return result;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (!end || *end != '\0' || pid <= 0 || pid == me) continue;
        struct stat other{};
        const std::string base = root_ + "/" + entry->d_name;
        if (::stat((base + "/exe").c_str(), &other) != 0) continue;
        if (other.st_dev != self.st_dev || other.st_ino != self.st_ino) continue;
        const std::optional<std::string> environment = readProcessFile(base + "/environ", kEnvironmentLimit);
        if (environment && sameSession(ours, sessionFromEnvironment(*environment)))
            result.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(dir);
    return result;
}

void ProcProcessTable::requestTerminate(pid_t pid) { ::kill(pid, SIGTERM); }

pid_t ProcProcessTable::selfPid() { return ::getpid(); }

std::vector<ProcessEntry> ProcProcessTable::processes() {
    std::vector<ProcessEntry> result;
    DIR* dir = ::opendir(root_.c_str());
    if (!dir) return result;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (!end || *end != '\0' || pid <= 0) continue;
        const std::string base = root_ + "/" + entry->d_name;
        // The parent is the fourth field of stat, after the command name in parentheses (which may
        // itself hold spaces and parentheses, so the last ')' ends it).
        const std::optional<std::string> stat = readProcessFile(base + "/stat", kStatLimit);
        if (!stat) continue;
        const size_t close = stat->rfind(')');
        if (close == std::string::npos || close + 4 > stat->size()) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(stat->c_str() + close + 1, " %c %ld", &state, &parent) != 2) continue;
        std::string cmd = readProcessFile(base + "/cmdline", kEnvironmentLimit).value_or(std::string());
        while (!cmd.empty() && cmd.back() == '\0') cmd.pop_back();
        for (char& c : cmd)
            if (c == '\0') c = ' ';
        result.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(parent), QString::fromLocal8Bit(cmd)});
    }
    ::closedir(dir);
    return result;
}

void ProcProcessTable::forceKill(pid_t pid) { ::kill(pid, SIGKILL); }

bool ProcProcessTable::exists(pid_t pid) { return ::kill(pid, 0) == 0; }

}  // namespace vocalynx
