#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one on its seed
# corpus. A longer run: scripts/fuzz.sh --seconds 600 [name]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=5
only=""
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        *) only="$1"; shift ;;
    esac
done

ls fuzz/*.cpp >/dev/null 2>&1 || { echo "fuzz: no targets"; exit 0; }
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSONKARA_FUZZ=ON -DSONKARA_TESTS=OFF >/dev/null
# As in test.sh: the runtime's dynamic-TLS guess can crash the leak check.
export ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0
export LSAN_OPTIONS="suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0"
for src in fuzz/*.cpp; do
    name=$(basename "$src" .cpp)
    [ -n "$only" ] && [ "$only" != "$name" ] && continue
    cmake --build build-fuzz --target "fuzz_$name" -j "$(nproc)" >/dev/null
    work="build-fuzz/corpus-$name"
    mkdir -p "$work"
    seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    echo "fuzz: $name for ${seconds}s"
    # Crashing inputs land in build-fuzz/, not in the tree.
    "build-fuzz/bin/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -max_len=65536 -artifact_prefix=build-fuzz/ "$work" "${seeds[@]}" \
        2>"build-fuzz/fuzz-$name.log" ||
        { tail -50 "build-fuzz/fuzz-$name.log"; echo "fuzz: $name FAILED"; exit 1; }
    echo "fuzz: $name: $(grep -o 'exec/s: [0-9]*' "build-fuzz/fuzz-$name.log" | tail -1)"
done
