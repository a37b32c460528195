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

# The threaded suites again under ThreadSanitizer, in a tree of their own: the summary's
# worker, wave output (null device and ALSA) and the message queue behind them.
threaded='test_graph test_window test_waveout_null test_waveout_alsa'
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSONKARA_TSAN=ON
# shellcheck disable=SC2086
cmake --build build-tsan -j "$jobs" --target $threaded
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
    -R '^(test_graph_threads|test_window|test_waveout_null|test_waveout_alsa)$'

scripts/fuzz.sh --seconds "${SONKARA_FUZZ_SECONDS:-5}"
