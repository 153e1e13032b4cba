#!/usr/bin/env bash
# Installs what the tests need, builds three trees (plain, AddressSanitizer + UndefinedBehavior-
# Sanitizer, ThreadSanitizer), starts the private X server, session bus and sound servers, and runs
# every test with CTest: all tests in the plain tree; the unit tests and the integration tests that
# run real threads (the only ones the sanitizer trees build) in the sanitizer trees.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-packages.sh"
jobs="$(nproc)"
# A compiler cache makes a second run's builds (another clone of the same sources too) quick.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$root"
  # These are debug builds: by default the cache keys each object by the folder it was compiled in,
  # so no other clone would ever be served. The objects' debug information then names the folder of
  # the clone that first compiled them, which only a debugger in a later clone would notice.
  export CCACHE_NOHASHDIR=true
fi

# Warnings are errors here (with -Wshadow and -Wsign-conversion), never in a plain build of the
# application.
configure() {  # dir, extra cmake arguments...
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVOCALYNX_STRICT_WARNINGS=ON "$@" >/dev/null
}
configure "$root/build/tests" -DVOCALYNX_BUILD_BENCHMARKS=ON
configure "$root/build/asan" -DVOCALYNX_SANITIZE=ON -DVOCALYNX_UNIT_ONLY=ON
configure "$root/build/tsan" -DVOCALYNX_TSAN=ON -DVOCALYNX_UNIT_ONLY=ON
cmake --build "$root/build/tests" -j "$jobs"
cmake --build "$root/build/asan" -j "$jobs"
cmake --build "$root/build/tsan" -j "$jobs"

# shellcheck source=test-services.sh
source "$root/scripts/test-services.sh"
trap stop_test_services EXIT
start_test_services

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
mkdir -p "$root/build/artifacts"
status=0
echo "== all tests (plain build) =="
ctest --test-dir "$root/build/tests" --output-on-failure -j "$jobs" || status=1
# Not under either sanitizer: the two that repeat dictations for most of a minute each (ten
# whole-program dictations; a dozen dictations around device changes), whose paths the shorter
# microphone and launch tests take once each, so that CI stays well within its time on a loaded
# machine; on either sound server (integration.pipewire.* are the copies that run against PipeWire).
long_repeats='^integration\.(pipewire\.)?AppDictations\.AfterDictationsTheApplicationIdlesAndHoldsNoMore$'
long_repeats+='|^integration\.(pipewire\.)?CaptureEndToEnd\.EveryShortDictationHearsTheMicrophoneFromItsStart$'
# Under the address sanitizer every other test runs but the launcher test that lowers the descriptor
# limit to the last free numbers: the undefined-behaviour sanitizer checks an object's dynamic type
# by probing its memory through a pipe of its own, and that test leaves it none.
not_under_asan="$long_repeats"
not_under_asan+='|^integration\.ProcessLauncher\.RunningOutOfDescriptorsAtAnyPipeClosesTheOnesBefore$'
# Under the thread sanitizer every other test runs (the tests start their helper programs, pacat,
# pactl and the whole program, by plain fork and exec, which the sanitizer follows).
not_under_tsan="$long_repeats"
echo "== unit and threaded integration tests under AddressSanitizer + UndefinedBehaviorSanitizer =="
ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs" -E "$not_under_asan" || status=1
echo "== unit and threaded integration tests under ThreadSanitizer =="
ctest --test-dir "$root/build/tsan" --output-on-failure -j "$jobs" -E "$not_under_tsan" || status=1
exit $status
