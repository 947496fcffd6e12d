#!/usr/bin/env bash
# What a whole silent install costs against the least any installer must do:
# setup.exe installs a set of about 200 MB under Wine, timed beside a plain
# copy of the same files into a fresh folder with each file then flushed to
# the disk (cp -r, then sync of every file), in one hyperfine run, so that
# the ratio holds however busy the machine is.
#
# The payload is the benchmark corpus (bench/make_corpus.sh: this machine's
# programs, libraries, headers and documentation, and generated records),
# laid out flat as an installation folder is, with the two programs
# (qxserv32.exe, Confgnet.exe) and the data files of the demo payload; it is
# packed into 1,400 KB volumes and sealed into each build's setup.exe.
# The untimed check of each build's install warms the caches for all.
# Each timed install goes to C:\BENCH\SERVER152 of a Wine prefix of its own,
# removed before the next; each copy to a folder removed before the next.
# The x86_64 program runs under the machine's 64-bit Wine with its
# wineserver kept running; the i686 one (the product) through
# tools/wine32.sh, where each run starts its own wineserver. A row with
# Wine's own start-up (cmd /c exit) shows what of the time is Wine's alone.
#
# usage: bench/wine_install.sh [x86_64] [i686]   (both when none is named)
# QX_BENCH_BUILD (default build-bench): the native Release tree (qxarc, corpus_gen);
# QX_WIN64_DIR, QX_WIN32_DIR (default build-win64, build-win32): the MinGW trees;
# QX_BENCH_BEFORE_WIN64: a MinGW x86_64 tree of the program before a change:
# its setup.exe, sealed with the same set, is timed in the same run;
# QX_BENCH_WORK (default BUILD/bench-work): the corpus (shared with run.sh),
# the payload, the media and the prefixes; QX_BENCH_RUNS (default 5) the
# timed runs of each command.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(realpath -m "${QX_BENCH_BUILD:-$ROOT/build-bench}")
WORK=$(realpath -m "${QX_BENCH_WORK:-$BUILD/bench-work}")
WIN64=$(realpath -m "${QX_WIN64_DIR:-$ROOT/build-win64}")
WIN32=$(realpath -m "${QX_WIN32_DIR:-$ROOT/build-win32}")
RUNS=${QX_BENCH_RUNS:-5}
ARCHS=("$@")
[ ${#ARCHS[@]} -gt 0 ] || ARCHS=(x86_64 i686)

say() { echo "wine_install.sh: $*" >&2; }

# shellcheck source=/dev/null
source "$ROOT/tools/deps.sh"
qx_install_deps bench

# Quiet builds; what failed is shown.
quiet() {
    local log
    log=$(mktemp)
    "$@" >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; exit 1; }
    rm -f "$log"
}
say "building in $BUILD"
quiet cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release
quiet cmake --build "$BUILD" -j2 --target qxarc corpus_gen
QXARC=$BUILD/tools/qxarc/qxarc
for arch in "${ARCHS[@]}"; do
    case $arch in
        x86_64) tree=$WIN64 toolchain=cmake/toolchain-mingw-x86_64.cmake ;;
        i686)
            tree=$WIN32 toolchain=cmake/toolchain-mingw-i686.cmake
            "$ROOT/tools/wine32.sh" check >/dev/null || { say "the 32-bit Wine cannot run here"; exit 1; }
            "$ROOT/tools/wine32.sh" setup
            ;;
        *) say "x86_64 or i686, not $arch"; exit 2 ;;
    esac
    say "building in $tree"
    quiet cmake -S "$ROOT" -B "$tree" -DCMAKE_TOOLCHAIN_FILE="$ROOT/$toolchain" -DCMAKE_BUILD_TYPE=Release
    quiet cmake --build "$tree" -j2 --target setup qxserv32 Confgnet
done

say "making the corpus in $WORK"
mkdir -p "$WORK"
"$ROOT/bench/make_corpus.sh" "$BUILD" "$WORK" 2>"$WORK/make_corpus.log" ||
    { cat "$WORK/make_corpus.log" >&2; exit 1; }
# make_corpus.sh packs its own set for run.sh; this benchmark packs its own.
rm -rf "$WORK/set"

# The payload of each build: the corpus flat, each file under its path with
# "_" for "/" (the installer places the files of one folder; names equal but
# for case would be one file on Windows, so the second stays out), with the
# build's two programs and the demo payload's data files.
declare -A TAKEN
FLAT=()
while IFS= read -r -d '' rel; do
    flat=${rel//\//_}
    [ -z "${TAKEN[${flat,,}]:-}" ] || continue
    TAKEN[${flat,,}]=1
    FLAT+=("$rel")
done < <(cd "$WORK/corpus" && find . -type f -printf '%P\0' | LC_ALL=C sort -z)
make_payload() {  # make_payload ARCH TREE: prints the payload's folder
    local payload=$WORK/wine-payload-$1 rel
    rm -rf "$payload"
    mkdir -p "$payload"
    for rel in "${FLAT[@]}"; do ln "$WORK/corpus/$rel" "$payload/${rel//\//_}"; done
    cp "$ROOT"/demo/payload/* "$2/demo/qxserv32.exe" "$2/demo/Confgnet.exe" "$payload/"
    echo "$payload"
}

# Wine, as the Wine tests run it: a private prefix, a private display.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LC_ALL=C.UTF-8 LANG=C.UTF-8
XVFB_PID=
WINESERVERS=()
cleanup() {
    local ws
    for ws in "${WINESERVERS[@]}"; do WINEPREFIX=${ws#*=} "${ws%%=*}" -k 2>/dev/null || true; done
    [ -z "$XVFB_PID" ] || kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$WORK/copy"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 90 199); do
        [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
        Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        for _ in $(seq 100); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
        if [ -e /tmp/.X11-unix/X$n ] && kill -0 "$XVFB_PID" 2>/dev/null; then export DISPLAY=:$n; break; fi
        XVFB_PID=
    done
    [ -n "${DISPLAY:-}" ] || { say "could not start Xvfb"; exit 1; }
fi
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# The commands, in one hyperfine run: name, preparation, command. The copy
# takes the first build's payload (the builds' programs differ by some KB).
ARGS=()
PAYLOAD=
add() { ARGS+=(-n "$1" --prepare "$2; sync" "$3"); }
for arch in "${ARCHS[@]}"; do
    if [ "$arch" = x86_64 ]; then
        tree=$WIN64
        wine=$(command -v wine64 || true)
        [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
        wineserver=$(dirname "$wine")/wineserver
        [ -x "$wineserver" ] || wineserver=$(command -v wineserver)
        run=()
        export WINEARCH=win64
    else
        tree=$WIN32
        wine=wine wineserver=wineserver
        run=("$ROOT/tools/wine32.sh" run --bind "$WORK")
        export WINEARCH=win32
    fi
    payload=$(make_payload "$arch" "$tree")
    PAYLOAD=${PAYLOAD:-$payload}
    FILES=$(find "$payload" -type f | wc -l)
    media=$WORK/wine-media-$arch
    prefix=$WORK/wineprefix-$arch
    say "packing the media of $arch ($FILES files)"
    rm -rf "$media" && mkdir -p "$media"
    quiet "$QXARC" pack -o "$media/SERVER15.CAB" --title "Servidor Quorvex 1.5.2" --prefix 'C:\VELDARIM\SERVER152\' \
        --volume-size 1400 "$payload"
    quiet "$QXARC" seal --product-version 1.5.2 -o "$media/setup.exe" "$tree/installer/setup.exe" "$media/SERVER15.CAB"
    if [ ! -f "$prefix/.qx-ready" ]; then
        say "making the Wine prefix of $arch"
        rm -rf "$prefix"
        WINEPREFIX=$prefix "${run[@]}" "$wine" wineboot -i >/dev/null 2>&1
        WINEPREFIX=$prefix "${run[@]}" "$wineserver" -w
        touch "$prefix/.qx-ready"
    fi
    install=$(printf '%q ' env "WINEPREFIX=$prefix" "WINEARCH=$WINEARCH" "${run[@]}" "$wine" "$(winpath "$media/setup.exe")" \
        /VERYSILENT /NOLAUNCH '/DIR=C:\BENCH\SERVER152')
    # Once, untimed: the install must be whole, or nothing here means anything.
    say "checking one install of $arch"
    rm -rf "$prefix/drive_c/BENCH"
    WINEPREFIX=$prefix "${run[@]}" "$wine" "$(winpath "$media/setup.exe")" /VERYSILENT /NOLAUNCH '/DIR=C:\BENCH\SERVER152' \
        "/LOG=$(winpath "$WORK/wine-install-$arch.log")" || { say "the install of $arch ended with $?"; exit 1; }
    (cd "$payload" && find . -type f -exec sha256sum {} +) >"$WORK/payload.sum"
    (cd "$prefix/drive_c/BENCH/SERVER152" && sha256sum --quiet -c "$WORK/payload.sum" >"$WORK/payload.check" 2>&1) ||
        { say "the install of $arch is not the payload ($(grep -c FAILED "$WORK/payload.check") files differ or are missing)"; exit 1; }
    if [ "$arch" = x86_64 ]; then
        # One wineserver for every run: no run waits for the last one's to go.
        WINEPREFIX=$prefix "$wineserver" -p
        WINESERVERS+=("$wineserver=$prefix")
    fi
    add "setup.exe $arch" "rm -rf $(printf '%q' "$prefix/drive_c/BENCH")" "$install"
    if [ "$arch" = x86_64 ] && [ -n "${QX_BENCH_BEFORE_WIN64:-}" ]; then
        # The program before the change, sealed with the very same volumes.
        before=$WORK/wine-media-before
        rm -rf "$before" && mkdir -p "$before"
        ln "$media"/SERVER15.* "$before/"
        quiet "$QXARC" seal --product-version 1.5.2 -o "$before/setup.exe" "$QX_BENCH_BEFORE_WIN64/installer/setup.exe" \
            "$before/SERVER15.CAB"
        add "setup.exe $arch before" "rm -rf $(printf '%q' "$prefix/drive_c/BENCH")" \
            "$(printf '%q ' env "WINEPREFIX=$prefix" "WINEARCH=$WINEARCH" "$wine" "$(winpath "$before/setup.exe")" \
                /VERYSILENT /NOLAUNCH '/DIR=C:\BENCH\SERVER152')"
    fi
    add "Wine start-up $arch" "true" \
        "$(printf '%q ' env "WINEPREFIX=$prefix" "WINEARCH=$WINEARCH" "${run[@]}" "$wine" cmd /c exit)"
done
COPY=$WORK/copy
add "cp -r + sync" "rm -rf $(printf '%q' "$COPY")" \
    "cp -r $(printf '%q' "$PAYLOAD") $(printf '%q' "$COPY") && find $(printf '%q' "$COPY") -type f -exec sync {} +"

BYTES=$(find "$PAYLOAD" -type f -printf '%s\n' | awk '{ n += $1 } END { print n }')
say "timing ($RUNS runs each): $FILES files, $(awk -v b="$BYTES" 'BEGIN { printf "%.1f", b / 1e6 }') MB"
RESULTS=$WORK/wine-install.json
hyperfine --shell bash --style basic --runs "$RUNS" --export-json "$RESULTS" "${ARGS[@]}" >"$WORK/wine-install.log" 2>&1 ||
    { cat "$WORK/wine-install.log" >&2; exit 1; }

python3 - "$RESULTS" <<'EOF'
import json, sys
rows = json.load(open(sys.argv[1]))["results"]
base = next(r for r in rows if r["command"] == "cp -r + sync")
print(f"{'command':<22} {'mean s':>8} {'σ s':>7} {'min s':>7} {'max s':>7}  ratio to cp -r + sync")
for r in rows:
    ratio = r["mean"] / base["mean"]
    # The ratio's spread, from both means' relative spreads.
    spread = ratio * ((r["stddev"] / r["mean"]) ** 2 + (base["stddev"] / base["mean"]) ** 2) ** 0.5
    print(f"{r['command']:<22} {r['mean']:8.2f} {r['stddev']:7.2f} {r['min']:7.2f} {r['max']:7.2f}  {ratio:5.2f}x ± {spread:.2f}")
EOF
