// Built into every test program, and into the program itself in the sanitizer trees (the
// integration tests launch it): what the sanitizers are told to leave alone. Only system libraries
// are named here; our own code is never named (a report left out for a library's frame may still
// show one of our functions that the library called, see Qt D-Bus below).

extern "C" {

// Fontconfig keeps the font patterns it builds for the life of the process.
const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Qt paints large images on its own worker pool and hands work to it with locks inside its
// uninstrumented libraries, so the thread sanitizer would see the pool free what the painting
// thread allocated with no synchronisation between them. Allocations made inside Qt's libraries
// are therefore not tracked; every access our own code makes still is. GLib's event loop (Qt's
// event dispatcher) makes its wake-up descriptor on the thread that owns the loop, and other
// threads write to it once Qt has handed the loop over with its own locks, which the sanitizer does
// not see: a race report inside GLib is left out. (Its calls stay tracked: a write to that
// descriptor and the loop's read of it are what order a task posted to a loop before its run.)
// Qt D-Bus opens a bus connection on its own thread, where libdbus allocates the connection and
// its locks, and hands it to the asking thread under Qt's locks; that thread's first use of it
// then locks a libdbus mutex the sanitizer never saw handed over: a race report inside libdbus is
// left out too (the memory is libdbus's own; our code only reaches it through Qt D-Bus), and so is
// the order in which libdbus takes two of its own locks when Qt D-Bus's thread closes a connection.
// Qt D-Bus hands the messages it reads and answers between its own thread and ours under Qt's locks
// and with reference counts the sanitizer does not see: the reply to a call we wait for is built on
// its thread and freed on ours, and a call our player answers (it reads the caller's name) is freed
// on its thread after ours last counted a reference to that name. A race report with Qt D-Bus's
// code on either side is left out. Its allocations cannot be left untracked as Qt Core's are:
// libdbus takes and releases its locks through tail calls, which the sanitizer would then take for
// calls from Qt D-Bus and lose some of. A side that shows Qt D-Bus's code may be one of our
// functions that it called (a player command, a bus signal we listen to): a race there is left out
// as well; everywhere else our code stays checked.
// Qt's X11 platform plugin reads the X server's events on a thread of its own, where libxcb
// allocates each event under libxcb's lock, and hands them to the main thread through Qt's queue,
// which the sanitizer does not see; the main thread frees each once handled: a race report with the
// plugin's code on either side is left out too (our code is reached from it only through Qt Gui and
// Qt Core; its allocations stay tracked, since libxcb, like libdbus, takes its locks through tail
// calls).
// PulseAudio's client library hands its packets, shared-memory ring buffers, descriptors and pooled
// blocks between its loop thread and the threads that call it with lock-free queues and atomics the
// sanitizer does not see, and locks its own mutexes in ways it cannot follow: a race or mutex report
// inside libpulse is left out. Our own state that its callbacks touch is guarded by the loop's lock,
// which the sanitizer sees taken through the library's calls, and stays checked.
const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so\n"
           "called_from_lib:libQt6Gui.so\n"
           "race:libglib-2.0.so\n"
           "race:libQt6DBus.so\n"
           "race:libQt6XcbQpa.so\n"
           "race:libdbus-1.so\n"
           "deadlock:libdbus-1.so\n"
           "race:libpulsecommon-\n"
           "race:libpulse.so\n"
           "mutex:libpulse.so\n";
}

}
