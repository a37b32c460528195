#!/usr/bin/env bash
# Installs the Debian packages Sonkara needs (only the missing ones).
# Usage: scripts/deps.sh [build|test|bench|fresh]
#   build  what ./run.sh needs (the default)
#   test   adds what ./test.sh needs
#   bench  adds what the benchmarks need
#   fresh  what scripts/fresh-debian.sh needs on the machine that runs it
# One package a line: lists grown by parallel work merge without conflicts.
set -euo pipefail

build_pkgs=(
    cmake
    ninja-build
    g++
    pkg-config
    qt6-base-dev
    qt6-tools-dev
    libqt6uitools6
    libqt6opengl6-dev # Qt6UiTools needs Qt6OpenGLWidgets, which needs Qt6OpenGL
    libasound2-dev
    libfontconfig-dev # sonkara loads the font configuration while Qt starts
    libgl1-mesa-dev
    fonts-dejavu-core # text in offscreen pictures
    sox               # the demo file; the tests' reference decoder
    dpkg-dev          # the packages' dependencies (dpkg-shlibdeps)
    file              # which CPack's Debian packages need
    libsndfile1-dev   # FLAC, Ogg, Opus, MP3, AIFF, W64... (option SONKARA_SNDFILE)
    libmpg123-dev     # MP3's exact length without an info frame (option SONKARA_SNDFILE)
)
test_pkgs=(
    libgtest-dev
    libgmock-dev
    clang              # the fuzz targets
    libclang-rt-14-dev # libFuzzer and clang's sanitizer runtimes
    alsa-utils
    xvfb               # the tests in a real X server
    libxtst-dev        # their pointer and keyboard input (XTest)
    qt6-base-dev-tools # uic, for the Designer form test
    python3-pyqt6      # the sonkara module for PyQt6, and its test
    pyqt6-dev          # PyQt6's .sip files
    sip-tools          # sip-build
    python3-pyqtbuild  # sip-build's PyQt project type
    make               # which sip-build runs
    python3-dev        # Python.h, for the module
    xdotool            # the Python test's pointer input
    ffmpeg             # makes real MS ADPCM and RF64 files; the judge where sox refuses a file
    ffmpeg             # real MS ADPCM, RF64 and other formats' files; the judge where sox refuses
    mpg123             # MP3's gapless reference decoding
)
bench_pkgs=(
    libbenchmark-dev
    ffmpeg # the side-by-side peer
    time
)
fresh_pkgs=(
    debootstrap
    zstd # the kept base tarball
    git
)

case "${1:-build}" in
    build) want=("${build_pkgs[@]}") ;;
    test) want=("${build_pkgs[@]}" "${test_pkgs[@]}") ;;
    bench) want=("${build_pkgs[@]}" "${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
    fresh) want=("${fresh_pkgs[@]}") ;;
    *) echo "usage: $0 [build|test|bench|fresh]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# A new machine may still be running its first apt update or upgrade: wait for apt's locks,
# dpkg's through apt's own option, the package lists' by trying again.
wait_lock=(-o DPkg::Lock::Timeout=600)
update() {
    local err
    for _ in $(seq 120); do
        err=$("$@" update -qq 2>&1 >/dev/null) && return 0
        grep -q "Could not get lock" <<<"$err" || break
        sleep 5
    done
    echo "$err" >&2
    return 1
}
cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    update apt-get
    "${cmd[@]}" "${wait_lock[@]}"
elif command -v sudo >/dev/null 2>&1; then
    update sudo apt-get
    sudo DEBIAN_FRONTEND=noninteractive "${cmd[@]}" "${wait_lock[@]}"
else
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get update && ${cmd[*]}" >&2
    exit 1
fi
