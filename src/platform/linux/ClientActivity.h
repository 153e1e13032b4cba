#pragma once
// Whether another program's process has handled all of its input: every thread of it asleep, and
// where the kernel shows a thread's system call, its main thread waiting in poll, select or epoll
// and no thread waiting to write. An X client waits so only once its event queue is empty and its
// connection has nothing more to read, so keys the server sent it before are handled. A poll on a
// single descriptor is not counted as such a wait: it is also how Xlib waits for a server's reply
// while the keys it has read are still queued (a program that only ever waits so is waited for up
// to the caller's bound).
// The process is untrusted and may change or end while it is read: every read is bounded and
// non-blocking, and anything that cannot be read counts as busy (or gone).

#include <string>
#include <sys/types.h>

namespace vocalynx {

enum class ClientActivity {
    idle,  // every thread asleep waiting for input, as above
    busy,  // a thread runs, is stopped, waits on a disk, a write or a reply, or could not be read
    gone,  // no such process, or only its zombie is left
};

// procRoot: the proc file system's mount ("/proc"; a folder with the same layout in tests).
ClientActivity clientActivity(const std::string& procRoot, pid_t pid);

}  // namespace vocalynx
