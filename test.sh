#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and UBSan, runs
# every test with CTest, runs the threaded suites again under ThreadSanitizer, then runs
# each fuzz target briefly on its seed corpus.
# Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh test

jobs=$(nproc)
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONKARA_SANITIZE=ON
cmake --build build-test -j "$jobs"

export QT_QPA_PLATFORM=offscreen
# GCC 12's runtime misreads a dynamic TLS block that malloc happens to place 16 bytes
# into a page as an old glibc layout, and the leak check at exit then crashes scanning a
# bogus range (about one run in fifty of the X server tests). Those blocks are ordinary
# heap chunks reachable from each thread's TLS, so the check still sees them without it.
export ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-test --output-on-failure -j "$jobs"

# The suites whose code runs threads (posting to windows, the devices' threads, the paced
# real-time PCM, the playback engine, the file writer, the graph's worker), again under
# ThreadSanitizer in a build of their own. A suite that starts a thread is added here.
tsan_tests=(test_window test_waveout_null test_waveout_alsa test_playback test_platform_file
            test_save test_graph test_soak test_sound)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONKARA_TSAN=ON
cmake --build build-tsan -j "$jobs" --target "${tsan_tests[@]}"
# GCC 12's runtime wants its memory layout at fixed addresses, which a kernel that
# randomises mmap with more bits (vm.mmap_rnd_bits above 28) can take ("unexpected memory
# mapping"). Then these runs alone go without address randomisation; the system's setting
# stays as it is.
tsan_run=()
probe=$(TSAN_OPTIONS= build-tsan/bin/test_window --gtest_list_tests 2>&1 || true)
if [[ $probe == *"unexpected memory mapping"* ]]; then
    tsan_run=(setarch "$(uname -m)" -R)
fi
# The soak's cycles are fewer here (a quarter of them still in real time), and the 4 GiB
# save, which only writes longer through the same writer thread, is left to the run above.
# So are the graph's tests that show a control: Qt, not built with the sanitizer, blits
# large bitmaps on threads of its own pool behind locks the sanitizer does not see.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp" \
SONKARA_SOAK_CYCLES=200 \
GTEST_FILTER=-ExactStretch.ASaveOver4GiBIsRf64:Peaks.AResizeRedraws*:Peaks.OpenGraphBeforeShow*:Peaks.ChangingTheStyle* \
    "${tsan_run[@]}" ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
    -R "^($(IFS='|'; echo "${tsan_tests[*]}"))\$"

scripts/fuzz.sh --seconds "${SONKARA_FUZZ_SECONDS:-5}"
