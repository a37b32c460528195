#!/usr/bin/env bash
# Builds Sonkara, makes a demo WAV (a three-second chord), renders its waveform with the
# command-line host, then opens the example window on it (or, without a display, saves a
# picture of that window).
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh build

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONKARA_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target sonkara Sonkara Sonkara_Example

mkdir -p out
# A C major chord, stereo 16-bit at 44.1 kHz, plucked so the waveform shows its decay.
sox -n -r 44100 -c 2 -b 16 out/demo.wav synth 3 pluck C3 pluck E3 pluck G3 \
    remix 1,2 1,3 fade 0 3 0.4 norm -3

echo "Demo file: $PWD/out/demo.wav"
build-release/bin/sonkara render out/demo.wav -o out/demo.png --width 10100
echo "Waveform:  $PWD/out/demo.png"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Opening the example window on $PWD/out/demo.wav"
    build-release/bin/Sonkara_Example --open out/demo.wav
else
    QT_QPA_PLATFORM=offscreen build-release/bin/Sonkara_Example --open out/demo.wav \
        --screenshot out/example.png --after 500
    echo "Example window: $PWD/out/example.png (no display here)"
fi
