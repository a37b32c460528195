#!/usr/bin/env bash
# Installs the Debian packages Sonkara needs (only the missing ones).
# Usage: scripts/deps.sh [build|test|bench]
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-tools-dev libqt6uitools6 libqt6opengl6-dev
            libasound2-dev libgl1-mesa-dev fonts-dejavu-core sox)
test_pkgs=(libgtest-dev libgmock-dev clang libclang-rt-14-dev alsa-utils
           xvfb libxtst-dev qt6-base-dev-tools)
bench_pkgs=(libbenchmark-dev ffmpeg time)

want=("${build_pkgs[@]}")
case "${1:-build}" in
    test) want+=("${test_pkgs[@]}") ;;
    bench) want+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    "${cmd[@]}"
elif command -v sudo >/dev/null 2>&1; then
    sudo apt-get update -qq
    sudo DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
else
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get update && ${cmd[*]}" >&2
    exit 1
fi
