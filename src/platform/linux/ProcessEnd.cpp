/*
 * Flushes C output streams and, under the address sanitizer, runs its leak check before ending the
 * process through _exit.
 */
#include "platform/linux/ProcessEnd.h"

#include <unistd.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace vocalynx {

void endProcessNow(int code) {
    // A null argument flushes every open output stream; _exit would otherwise drop their unwritten
    // buffers.
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    ::_exit(code);
}

}  // namespace vocalynx
