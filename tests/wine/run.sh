#!/bin/bash
# run.sh driver SCRIPT | winplat GROUP | program EXE
#
# Runs one of the Windows test programs of the x86_64 build under Wine:
#   driver SCRIPT   qxdriver works setup.exe's window from SCRIPT (a .qxs file)
#   winplat GROUP   qxwinplat checks one group: files, dialogs, shell or host
#   program EXE     runs a program for a person to use (the demo on a display)
#
# Environment:
#   QX_WIN64_DIR   the x86_64 MinGW build tree (holds installer/setup.exe and tests/wine/*.exe)
#   QX_MEDIA_DIR   installation media (setup.exe and the archive set); scripts see it as ${MEDIA}
#   QX_WINE_WORK   a folder of our own: the Wine prefix lives there (made on
#                  first use), and screenshots and scratch files land there
#   DISPLAY        used when set; otherwise a private Xvfb runs for this test
set -u

die() { echo "run.sh: $*" >&2; exit 2; }
[ $# -eq 2 ] || die "usage: run.sh driver SCRIPT | winplat GROUP | program EXE"
mode=$1
what=$2
win64=${QX_WIN64_DIR:?QX_WIN64_DIR names the x86_64 build tree}
work=${QX_WINE_WORK:?QX_WINE_WORK names a folder for the prefix and the results}
win64=$(cd "$win64" && pwd) || die "no build tree at $QX_WIN64_DIR"
mkdir -p "$work"
work=$(cd "$work" && pwd)

wine=$(command -v wine64 || true)
[ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
[ -n "$wine" ] || die "wine64 is not installed"
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)

export WINEPREFIX=$work/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
# Wine's ANSI code page follows the locale; 1252 is the system's.
export LC_ALL=C.UTF-8 LANG=C.UTF-8

xvfb_pid=
cleanup() {
    # Every Wine process of this test goes, before its display does.
    [ -n "$wineserver" ] && "$wineserver" -k >/dev/null 2>&1
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
    command -v Xvfb >/dev/null || die "Xvfb is not installed and DISPLAY is not set"
    for n in $(seq 90 199); do
        [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ] && continue
        Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do
            [ -e /tmp/.X11-unix/X$n ] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        if [ -e /tmp/.X11-unix/X$n ] && kill -0 "$xvfb_pid" 2>/dev/null; then
            export DISPLAY=:$n
            break
        fi
        xvfb_pid=
    done
    [ -n "${DISPLAY:-}" ] || die "could not start Xvfb"
fi

# The prefix is made once and then reused; the lock keeps two first runs apart.
(
    flock 9
    if [ ! -f "$WINEPREFIX/.qx-ready" ]; then
        rm -rf "$WINEPREFIX"
        echo "run.sh: making the Wine prefix (once)"
        "$wine" wineboot -i >/dev/null 2>&1
        "$wineserver" -w
        # Wine's own fonts (its "MS Sans Serif" among them) are not always
        # found where the package puts them; the prefix gets a copy.
        [ -d /usr/share/wine/fonts ] && cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
        # Without a window manager Wine draws the windows' frames itself.
        "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
        "$wineserver" -w
        touch "$WINEPREFIX/.qx-ready"
    fi
) 9>"$work/wineprefix.lock"
[ -f "$WINEPREFIX/.qx-ready" ] || die "could not make the Wine prefix"

# A host path as Wine's drive Z: shows it.
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }

bin=$win64/tests/wine
case $mode in
    driver)
        script=$(cd "$(dirname "$what")" && pwd)/$(basename "$what")
        name=$(basename "$what" .qxs)
        out=$work/$name
        rm -rf "$out" && mkdir -p "$out"
        # Scripts install under C:\QXTEST; each starts without an earlier installation there.
        rm -rf "$WINEPREFIX/drive_c/QXTEST"
        media=()
        [ -n "${QX_MEDIA_DIR:-}" ] && media=("MEDIA=$(winpath "$(cd "$QX_MEDIA_DIR" && pwd)")")
        "$wine" "$bin/qxdriver.exe" "$(winpath "$script")" \
            "SETUP=$(winpath "$win64/installer/setup.exe")" "OUT=$(winpath "$out")" "${media[@]}"
        status=$?
        for bmp in "$out"/*.bmp; do
            [ -f "$bmp" ] || continue
            if [ -x /usr/bin/convert ] && /usr/bin/convert "$bmp" "${bmp%.bmp}.png" 2>/dev/null; then
                rm -f "$bmp"
                echo "run.sh: screenshot ${bmp%.bmp}.png"
            else
                echo "run.sh: screenshot $bmp"
            fi
        done
        ;;
    winplat)
        scratch=$work/scratch-$what
        rm -rf "$scratch"
        "$wine" "$bin/qxwinplat.exe" "$what" "$(winpath "$scratch")"
        status=$?
        ;;
    program)
        # The person closes the installer, then the server it started.
        "$wine" "$what"
        status=$?
        "$wineserver" -w
        ;;
    *)
        die "unknown mode $mode"
        ;;
esac
exit $status
