#pragma once
// Ends the process at once with the code, without the destructors exit() would run.
//
// The program leaves its shared components to the end of the process, and with them the threads
// that use them (the sound-server connection's thread among them): exit-time destructors would
// tear down objects those threads still use.
//
// Standard output and error are flushed first. In a build with the address sanitizer, its leak check,
// which it would otherwise run from exit(), runs here.

namespace vocalynx {

[[noreturn]] void endProcessNow(int code);

}  // namespace vocalynx
