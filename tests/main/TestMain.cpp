// The test programs' entry point. A test program ends as programs do, through exit() and the
// destructors it runs (each test ends what it started).
//
// The test services run two sound servers, PulseAudio and PipeWire's pulse service. The tests find
// theirs through PULSE_SERVER and restart it through VOCALYNX_PULSE_START and
// VOCALYNX_PULSE_PIDFILE, which name the PulseAudio one; run with VOCALYNX_SOUND_SERVER=pipewire, a
// test program points them at the PipeWire one before any test runs, so that every program the
// tests start (pactl, pacat, the whole application) talks to it too.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// False, with the reason on standard error, when the sound server asked for cannot be used.
bool selectSoundServer() {
    const char* server = std::getenv("VOCALYNX_SOUND_SERVER");
    if (!server || !*server || std::strcmp(server, "pulseaudio") == 0) return true;
    if (std::strcmp(server, "pipewire") != 0) {
        std::fprintf(stderr, "VOCALYNX_SOUND_SERVER=%s: no such test sound server (pulseaudio or pipewire)\n", server);
        return false;
    }
    struct Switch {
        const char* variable;
        const char* pipewireValue;
    };
    const Switch switches[] = {
        {"PULSE_SERVER", "VOCALYNX_PIPEWIRE_PULSE_SERVER"},
        {"VOCALYNX_PULSE_START", "VOCALYNX_PIPEWIRE_START"},
        {"VOCALYNX_PULSE_PIDFILE", "VOCALYNX_PIPEWIRE_PIDFILE"},
    };
    // All or nothing: a test run half on one server and half on the other would pass for neither.
    for (const Switch& s : switches) {
        const char* value = std::getenv(s.pipewireValue);
        if (!value || !*value) {
            std::fprintf(stderr,
                         "VOCALYNX_SOUND_SERVER=pipewire but %s is not set: start the test services "
                         "(scripts/test-services.sh) first\n",
                         s.pipewireValue);
            return false;
        }
    }
    for (const Switch& s : switches) ::setenv(s.variable, std::getenv(s.pipewireValue), 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!selectSoundServer()) return 2;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
