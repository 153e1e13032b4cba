#include "platform/linux/ClientActivity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vocalynx {

namespace {

// A small file of the proc file system read in one bounded, non-blocking read (its size is shown
// as 0, so it is read up to the bound); empty when it cannot be opened or read.
std::string readSmall(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[512];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// The thread's state letter, after the command name in parentheses (which may itself hold
// parentheses and spaces); 0 when unreadable.
char stateOf(const std::string& stat) {
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return 0;
    return stat[close + 2];
}

bool isWaitForInput(long call) {
    switch (call) {
#ifdef SYS_poll
    case SYS_poll:
#endif
#ifdef SYS_select
    case SYS_select:
#endif
#ifdef SYS_epoll_wait
    case SYS_epoll_wait:
#endif
    case SYS_ppoll:
    case SYS_pselect6:
    case SYS_epoll_pwait:
#ifdef SYS_epoll_pwait2
    case SYS_epoll_pwait2:
#endif
        return true;
    default:
        return false;
    }
}

// A poll on a single descriptor: the wait of a library that talks to one server and waits for its
// reply in the middle of handling events (Xlib fetching the keyboard mapping after a change, with
// the keys it has already read still queued in the process). An event loop that is waiting for
// input watches more: the display's connection and a wake-up pipe, a terminal's pty, or it waits
// in select or epoll. Counted as busy: a client whose only wait is such a poll is waited for up to
// the caller's bound, which costs time, never a character.
bool isRoundTrip(long call, const std::string& line) {
    bool onePoll = false;
#ifdef SYS_poll
    onePoll = call == SYS_poll;
#endif
    if (!onePoll && call != SYS_ppoll) return false;
    // "<number> <fds> <nfds> ...": the count is the second argument, in hexadecimal. A line cut
    // short cannot show the count: counted as a round trip, like anything else unreadable.
    const size_t first = line.find(' ');
    if (first == std::string::npos) return true;
    char* end = nullptr;
    (void)std::strtoul(line.c_str() + first + 1, &end, 16);
    if (!end || *end != ' ') return true;
    const char* count = end + 1;
    const unsigned long nfds = std::strtoul(count, &end, 16);
    return end == count || nfds == 1;
}

bool isWrite(long call) {
    switch (call) {
    case SYS_write:
    case SYS_writev:
    case SYS_pwrite64:
    case SYS_sendto:
    case SYS_sendmsg:
        return true;
    default:
        return false;
    }
}

}  // namespace

ClientActivity clientActivity(const std::string& procRoot, pid_t pid) {
    if (pid <= 0) return ClientActivity::gone;
    const std::string tasks = procRoot + "/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return errno == ENOENT ? ClientActivity::gone : ClientActivity::busy;
    ClientActivity result = ClientActivity::gone;
    int seen = 0;
    // Bounded: a process with more threads than this is not waited for thread by thread.
    constexpr int maxThreads = 256;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long tid = std::strtol(entry->d_name, &end, 10);
        if (tid <= 0 || !end || *end) continue;
        if (++seen > maxThreads) {
            result = ClientActivity::busy;
            break;
        }
        const std::string base = tasks + "/" + entry->d_name;
        const char state = stateOf(readSmall(base + "/stat"));
        if (state == 'Z' || state == 'X' || state == 'x') continue;  // ended: reads nothing more
        if (state != 'S') {
            // Running, stopped ('T', 't'), waiting on a disk, or gone between the listing and the
            // read while others remain: not (yet) known to be idle.
            result = ClientActivity::busy;
            break;
        }
        // "<number> <arguments...>"; "running" or nothing where the kernel does not show it.
        const std::string call = readSmall(base + "/syscall");
        if (!call.empty() && call[0] >= '0' && call[0] <= '9') {
            const long number = std::strtol(call.c_str(), nullptr, 10);
            if (isWrite(number) || (tid == pid && (!isWaitForInput(number) || isRoundTrip(number, call)))) {
                result = ClientActivity::busy;
                break;
            }
        }
        result = ClientActivity::idle;
    }
    ::closedir(dir);
    return result;
}

}  // namespace vocalynx
