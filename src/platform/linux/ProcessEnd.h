#pragma once
// Ends the process at once with the code, without the destructors exit() would run.
//
// The program leaves its shared components to the end of the process, and with them the threads
// that use them (capture among them): exit-time destructors would tear down objects those threads
// still use. Qt Multimedia's own teardown at exit (Qt 6.4) ends its sound-server connection without
// holding the lock of the loop whose thread reads that connection; a message from the server in that
// moment (any device's volume or state changing) crashes the process inside libpulse.
//
// Standard output and error are flushed first. In a build with the address sanitizer, its leak check,
// which it would otherwise run from exit(), runs here.

namespace vocalynx {

[[noreturn]] void endProcessNow(int code);

}  // namespace vocalynx
