#!/usr/bin/env bash
# Proves the README's two commands on a new machine: bootstraps a minimal Debian 12 in a
# temporary folder, clones the committed HEAD into it and runs ./run.sh, ./test.sh and the
# benchmarks' install and build there, as root with a clean environment and no display;
# then builds the Debian packages, installs them with apt-get and uses them as installed.
# A green run on a machine that already has the packages proves nothing about a new one.
#
# Usage: scripts/fresh-debian.sh [--keep] [--verbose]
#   --keep     leave the system in place afterwards (its path is printed)
#   --verbose  show every command's output, not only the log
# The bootstrapped base is kept as a tarball in $SONKARA_FRESH_CACHE (/var/cache/sonkara),
# named after what it was made from; a new point release or debootstrap makes a new one.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

keep=0
verbose=0
for a in "$@"; do
    case "$a" in
        --keep) keep=1 ;;
        --verbose) verbose=1 ;;
        *) echo "usage: $0 [--keep] [--verbose]" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian: run as root (debootstrap, chroot, mount)" >&2; exit 2; }

suite=bookworm
arch=$(dpkg --print-architecture)
cache=${SONKARA_FRESH_CACHE:-/var/cache/sonkara}
say() { printf 'fresh-debian: %s\n' "$*"; }

scripts/deps.sh fresh >/dev/null || { say "FAILED: scripts/deps.sh fresh"; exit 1; }

# The Debian archives apt uses here for this suite and its updates; other repositories stay out.
sources=$(apt-get indextargets --format '$(TARGET_OF) $(SITE) $(RELEASE) $(COMPONENT)' |
    awk -v s="$suite" '$1 == "deb" && ($3 == s || index($3, s "-") == 1) { print }' | sort -u)
mirror=$(awk -v s="$suite" '$3 == s { print $2; exit }' <<<"$sources")
[ -n "$mirror" ] || { say "apt here has no $suite archive to bootstrap from"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/var/tmp}/sonkara-fresh.XXXXXX")
root=$work/root
log=$work.log
: >"$log"
failed=0
step_pid=
current=

# Ends what is still running inside the system (a daemon a package started), by process id.
stop_inside() {
    local p r n=0
    for p in /proc/[0-9]*; do
        r=$(readlink "$p/root" 2>/dev/null) || continue
        if [ "${r#"$work"/}" != "$r" ]; then
            kill -KILL "${p#/proc/}" 2>/dev/null && n=$((n + 1))
        fi
    done
    [ "$n" -eq 0 ] || say "stopped $n process(es) left inside the system"
}

# What is mounted in the work folder (ours, and debootstrap's if it was stopped), deepest first.
mounted_inside() { awk -v w="$work/" 'index($5, w) == 1 { print $5 }' /proc/self/mountinfo | sort -r; }

cleanup() {
    local m
    [ -z "$step_pid" ] || kill "$step_pid" 2>/dev/null || true
    stop_inside
    for m in $(mounted_inside); do
        umount "$m" 2>/dev/null || umount -l "$m" || true
    done
    # Never delete through a mount into the host.
    if [ -n "$(mounted_inside)" ]; then
        say "still mounted under $work; left in place"
        return
    fi
    if [ "$keep" -eq 1 ]; then
        say "system kept in $root"
    else
        rm -rf --one-file-system "$work"
    fi
    [ "$failed" -eq 1 ] || [ "$keep" -eq 1 ] || rm -f "$log"
}
trap cleanup EXIT
trap 'failed=1; say "stopped during ${current:-the set-up}; log: $log"; exit 130' INT TERM

# step LABEL COMMAND...: runs COMMAND with its output in the log; on failure says which
# command failed and its first error, and exits.
step() {
    local label=$1 from rc=0 t0=$SECONDS
    shift
    from=$(($(wc -l <"$log") + 1))
    echo "=== $label" >>"$log"
    current=$label
    say "$label ..."
    # In the background, so that a signal reaches the trap at once, not when the step ends.
    if [ "$verbose" -eq 1 ]; then
        "$@" > >(tee -a "$log") 2>&1 &
    else
        "$@" >>"$log" 2>&1 &
    fi
    step_pid=$!
    wait "$step_pid" || rc=$?
    step_pid=
    if [ "$rc" -eq 0 ]; then
        say "$label: ok ($((SECONDS - t0)) s)"
        return
    fi
    failed=1
    say "FAILED: $label (exit $rc after $((SECONDS - t0)) s)"
    # The first error, else the first failure (ninja's "FAILED:" comes before the compiler's
    # error); CMake's "-- Looking for ... - not found" lines are the normal probing.
    local first pattern
    for pattern in '(^|[^[:alnum:]_])(error|Error|ERROR|fatal)([^[:alnum:]_]|$)|^E: |^Err:|: Failure$' \
        '(^|[^[:alnum:]_])(FAILED|Failed|failed|FAIL)([^[:alnum:]_]|$)'; do
        first=$(sed -n "$from,\$p" "$log" | grep -n -E "$pattern" | grep -v -E '^[0-9]+:-- ' |
            sed -n 1p || true)
        [ -z "$first" ] || break
    done
    if [ -n "$first" ]; then
        say "first error: ${first#*:}"
        # and the indented lines that explain it, as CMake and the compilers print them
        awk -v n="$((from + ${first%%:*}))" 'NR < n { next } /^[^ \t]/ || ++k > 12 { exit }
            NF { print "    " $0 }' "$log"
    fi
    say "last lines of its output:"
    sed -n "$from,\$p" "$log" | grep -v '^[[:space:]]*$' | tail -n 10 | sed 's/^/    /'
    say "full log: $log"
    exit 1
}

# The base: debootstrap's minimal system, kept between runs. Its name holds everything it
# depends on, so a stale one is never reused.
fetch_release_date() {
    /usr/lib/apt/apt-helper download-file "$mirror/dists/$suite/InRelease" "$work/InRelease" \
        >/dev/null 2>&1 && sed -n 's/^Date: //p' "$work/InRelease" | head -n 1
}
release_date=$(fetch_release_date) || true
[ -n "$release_date" ] || { say "cannot read $mirror/dists/$suite/InRelease"; exit 1; }
bootstrap=(debootstrap --variant=minbase --arch="$arch" "$suite" "$work/base" "$mirror")
# The packages it fetched are installed: keeping them would only double the tarball.
pack='rm -f "$1"/var/cache/apt/archives/*.deb && tar -C "$1" --numeric-owner -I "zstd -T0" -cf "$2" .'
key=$(printf '%s\n' "${bootstrap[*]/$work/}" "$pack" "$(dpkg-query -W -f '${Version}' debootstrap)" \
    "$release_date" | sha256sum | cut -c1-16)
base=$cache/$suite-minbase-$arch-$key.tar.zst
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ ! -s "$base" ]; then
    say "making the base from $mirror ($suite of $release_date)"
    step "debootstrap" "${bootstrap[@]}"
    step "tar" bash -c "$pack" _ "$work/base" "$base.part"
    mv "$base.part" "$base"
    say "base kept as $base ($(du -h "$base" | cut -f1))"
    find "$cache" -maxdepth 1 -name "$suite-minbase-$arch-*.tar.zst" ! -path "$base" -delete
    rm -rf --one-file-system "$work/base"
else
    say "base $base ($(du -h "$base" | cut -f1), from $release_date)"
fi
mkdir "$root"
step "unpack the base" tar -C "$root" --numeric-owner -I zstd -xf "$base"
exec 9>&-

# What a new machine has that the bootstrap does not: the archives' lists and a resolver.
awk '{ $1 = "deb"; print }' <<<"$sources" >"$root/etc/apt/sources.list"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

head=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
    say "note: uncommitted changes are not part of the check"
step "clone HEAD ($(git rev-parse --short "$head"))" \
    bash -c 'git clone -q "$1" "$2" && git -C "$2" checkout -q --detach "$3"' \
    _ "$repo" "$root/root/sonkara" "$head"

# apt, the sanitizers and the tests read /proc. apt runs dpkg on a pseudo-terminal: a
# devpts of the system's own (the base's /dev/ptmx opens it). The base's other /dev nodes
# (null, zero, random, tty, ...) are all the build and the tests use.
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"

inside=(env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root
    LANG=C.UTF-8 chroot "$root" /bin/bash -c)
step "./run.sh" "${inside[@]}" 'cd ~/sonkara && ./run.sh' </dev/null
stop_inside
step "./run.sh's pictures" "${inside[@]}" 'cd ~/sonkara/out &&
    for f in demo.png example.png; do
        [ "$(head -c 8 "$f" | od -An -tx1 | tr -d " \n")" = 89504e470d0a1a0a ] ||
            { echo "$f: not a PNG picture"; exit 1; }
    done' </dev/null
step "./test.sh" "${inside[@]}" 'cd ~/sonkara && ./test.sh' </dev/null
stop_inside
# A test that skips for want of a tool hides a missing install step as well as a failure would.
step "no test skipped" "${inside[@]}" 'log=~/sonkara/build-test/Testing/Temporary/LastTest.log
    [ -s "$log" ] || { echo "error: no test log in $log"; exit 1; }
    skipped=$(grep -E "^\[  SKIPPED \] [[:alpha:]_]" "$log" | sed "s/ ([0-9]* ms)\$//" | sort -u)
    [ -z "$skipped" ] || { echo "error: tests skipped on the fresh system:"; echo "$skipped"; exit 1; }
    # A suite that is not built for want of a package is skipped as surely.
    grep -q "python_module" "$log" || { echo "error: the Python module test did not run"; exit 1; }' \
    </dev/null
step "scripts/deps.sh bench and the benchmarks' build" "${inside[@]}" 'cd ~/sonkara &&
    scripts/deps.sh bench &&
    cmake -S . -B build-release -DSONKARA_BENCH=ON >/dev/null &&
    cmake --build build-release -j "$(nproc)" &&
    ls build-release/bin/bench_* && ffmpeg -version | head -n 1 && sox --version' </dev/null
# The packages, installed the Debian way, and used as a new user would: nothing of the
# build tree on any path, no environment variable naming a plugin folder.
step "the packages (cmake --build build-release --target package)" "${inside[@]}" 'cd ~/sonkara &&
    cmake --build build-release --target package -j "$(nproc)" && ls -l build-release/*.deb' \
    </dev/null
step "apt-get install ./*.deb" "${inside[@]}" 'cd ~/sonkara/build-release &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y ./*.deb &&
    dpkg-query -W libsonkara0 libsonkara-dev sonkara-designer-plugin sonkara python3-sonkara' \
    </dev/null
step "installed: sonkara --version and render" "${inside[@]}" 'set -e; cd "$(mktemp -d)"
    version=$(sed -n "s/^project(Sonkara VERSION \([0-9.]*\).*/\1/p" ~/sonkara/CMakeLists.txt)
    [ "$(command -v sonkara)" = /usr/bin/sonkara ]
    [ "$(sonkara --version)" = "sonkara $version" ] || { echo "error: sonkara --version: $(sonkara --version)"; exit 1; }
    [ "$(dpkg-query -W -f "\${Version}" sonkara)" = "$version" ]
    [ "$(pkg-config --modversion sonkara)" = "$version" ]
    for p in libsonkara0 libsonkara-dev sonkara-designer-plugin sonkara python3-sonkara; do
        dpkg -L "$p" | grep -qx "/usr/share/doc/$p/copyright" || { echo "error: $p has no copyright file"; exit 1; }
    done
    dpkg -L sonkara | grep -q "/man1/sonkara.1" && [ -f /usr/share/bash-completion/completions/sonkara ]
    sox -n -r 44100 -c 2 -b 16 tone.wav synth 1 sine 440
    sonkara render tone.wav -o tone.png --width 6000
    [ "$(head -c 8 tone.png | od -An -tx1 | tr -d " \n")" = 89504e470d0a1a0a ] || { echo "error: no PNG"; exit 1; }
    sonkara info - <tone.wav' </dev/null
step "installed: a find_package(Sonkara) host, and Qt's plugin loader finds the plugin" \
    "${inside[@]}" 'set -e; d=$(mktemp -d)
    cmake -S ~/sonkara/tests/install/host -B "$d" -G Ninja >/dev/null
    cmake --build "$d"
    QT_QPA_PLATFORM=offscreen "$d/host"' </dev/null
step "installed: Qt Designer loads the plugin by itself" "${inside[@]}" 'set -e; cd "$(mktemp -d)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends designer-qt6 >/dev/null
    plugin=$(dpkg -L sonkara-designer-plugin | grep "/libSonkaraDesigner.so$")
    # Designer runs until it is stopped; its plugin log says what it loaded.
    QT_QPA_PLATFORM=offscreen QT_DEBUG_PLUGINS=1 timeout 15 /usr/lib/qt6/bin/designer >designer.log 2>&1 || true
    grep -F "\"$plugin\" loaded library" designer.log ||
        { echo "error: Qt Designer did not load $plugin"; grep -i sonkara designer.log; exit 1; }' </dev/null
step "installed: a pkg-config sonkara host" "${inside[@]}" 'set -e; d=$(mktemp -d)
    c++ -std=c++20 -fPIC ~/sonkara/tests/install/pkgconfig_host.cpp $(pkg-config --cflags --libs sonkara) -o "$d/host"
    QT_QPA_PLATFORM=offscreen "$d/host"' </dev/null
step "installed: the Python module" "${inside[@]}" 'cd / && QT_QPA_PLATFORM=offscreen python3 -c "
from PyQt6.QtWidgets import QApplication
import sonkara
app = QApplication([])
e = sonkara.cAudioEditor()
assert e.Init() == 0
print(\"ok\", sonkara.__file__)"' </dev/null
say "passed: ./run.sh, ./test.sh and the packages on a fresh minimal Debian 12 in $SECONDS s"
