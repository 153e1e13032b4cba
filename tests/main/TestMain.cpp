// The test programs' entry point. Like the program itself, a test program ends without the
// destructors exit() would run: the tests drive Qt Multimedia, whose own teardown at exit can crash
// inside libpulse whenever the sound server sends a message in that moment (see ProcessEnd.h),
// which failed a test program that had passed every test.

#include <gtest/gtest.h>

#include "platform/linux/ProcessEnd.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    vocalynx::endProcessNow(result);
}
