#!/bin/bash
# run.sh driver SCRIPT [DPI] | planted SCRIPT | winplat GROUP | program EXE | kills COUNT | trust SCRIPT | recovery all | fleet COUNT[+EARLIER] | above link|swap
#
# Runs one of the Windows test programs of a MinGW build under Wine: the
# x86_64 build under the machine's 64-bit Wine, the i686 build (the product)
# under Debian's 32-bit Wine in a root of its own (tools/wine32.sh).
#   driver SCRIPT   qxdriver works setup.exe's window from SCRIPT (a .qxs file);
#                   with DPI, at that display scale (Wine's LogPixels), which
#                   the script sees as ${DPI}
#   planted SCRIPT  the same, with setup.exe copied into a folder that holds a
#                   DLL under each name in PLANTED, Wine told to prefer such
#                   DLLs; fails if any of them was loaded
#   winplat GROUP   qxwinplat checks one group: files, dialogs, shell or host
#                   (for files, its scratch folder holds linked\L, a symbolic
#                   link to the folder linked\real beside it)
#   program EXE     runs a program for a person to use (the demo on a display)
#   kills COUNT     a silent upgrade from the media, killed COUNT times at a
#                   random instant (every process of the prefix, wineserver
#                   included, by pid, as a power cut would stop them), then a
#                   run that recovers and upgrades; checks the data files are
#                   byte for byte as they were and no temporary name is left
#   trust SCRIPT    three installations from the media, then what another user
#                   can do to them (a line added to a record, BACKUP and the
#                   folder itself made links to elsewhere); SCRIPT's runs must
#                   refuse, and nothing under C:\QXTEST may change
#   recovery all    a second install killed after its entry step (the first
#                   one's shortcut and entry must come back), a /CLOSESERVER
#                   reinstall killed after its commit (the next daily run
#                   starts the server again), leftovers of
#                   killed runs (gone after the next run), a full drive (a
#                   small file system mounted as F:) and the window's first
#                   click after a stopped fresh install
#   fleet COUNT[+EARLIER]  COUNT machines (prefixes copied from this one) and a read-only
#                   share with sealed media, three days: all install at once;
#                   all again, nothing written but the log; new media while every
#                   server runs, /CLOSESERVER (two stubborn servers, one power cut
#                   during the upgrade); one line a machine and day, each day's time
#                   (QX_QXARC names the qxarc that makes the next version's media)
#   above link      fresh installs whose folder lies below a link (a folder above
#                   it is a Unix symbolic link, a reparse point to Wine): each is
#                   refused with 5, naming the link, and nothing is made on
#                   either side of it
#   above swap      a fresh install stopped (SIGSTOP) at a step of its record
#                   while the folder above the installation folder is moved
#                   away and a link to another folder put in its place: the
#                   run goes on in the folder it holds (0, whole there) or takes
#                   back through it, and nothing appears where the link leads
#
# Environment:
#   QX_WINE_ARCH   x86_64 (the default) or i686
#   QX_WIN64_DIR   the x86_64 MinGW build tree (holds installer/setup.exe and tests/wine/*.exe)
#   QX_WIN32_DIR   the i686 one, for QX_WINE_ARCH=i686
#   QX_MEDIA_DIR   installation media (setup.exe and the archive set); scripts see it as ${MEDIA}
#   QX_WINE_WORK   a folder of our own: the Wine prefix lives there (made on
#                  first use), and screenshots and scratch files land there
#   DISPLAY        used when set; otherwise a private Xvfb runs for this test
# Scripts see drive R: as a folder that takes no writes.
# Exit status: the program's; 77 when the i686 programs cannot run on this
# machine (the line before says why), 2 when the test itself cannot start.
set -u

die() { echo "run.sh: $*" >&2; exit 2; }
[ $# -eq 2 ] || { [ $# -eq 3 ] && [ "$1" = driver ]; } ||
    die "usage: run.sh driver SCRIPT [DPI] | planted SCRIPT | winplat GROUP | program EXE | kills COUNT | trust SCRIPT | recovery all | fleet COUNT[+EARLIER] | above link|swap"
mode=$1
what=$2
dpi=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
arch=${QX_WINE_ARCH:-x86_64}
case $arch in
    x86_64) tree=${QX_WIN64_DIR:?QX_WIN64_DIR names the x86_64 build tree} ;;
    i686) tree=${QX_WIN32_DIR:?QX_WIN32_DIR names the i686 build tree} ;;
    *) die "QX_WINE_ARCH is x86_64 or i686, not $arch" ;;
esac
work=${QX_WINE_WORK:?QX_WINE_WORK names a folder for the prefix and the results}
tree=$(cd "$tree" && pwd) || die "no build tree at $tree"
mkdir -p "$work"
work=$(cd "$work" && pwd)

export WINEPREFIX=$work/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wine's ANSI code page follows the locale; 1252 is the system's.
export LC_ALL=C.UTF-8 LANG=C.UTF-8

# in_sys runs a command where the Wine of this architecture lives.
if [ "$arch" = i686 ]; then
    wine32=$here/../../tools/wine32.sh
    "$wine32" setup || exit $?
    export WINEARCH=win32
    # Inside the 32-bit root the same paths lead to the same files.
    binds=(--bind "$work" --bind "$tree")
    case $mode in
        driver | planted | program | trust) binds+=(--bind "$(dirname "$what")") ;;
        recovery) binds+=(--bind "$here/scripts") ;;
        fleet) binds+=(--bind "$here/scripts") ;;
    esac
    [ -n "${QX_MEDIA_DIR:-}" ] && binds+=(--bind "$QX_MEDIA_DIR")
    in_sys() { "$wine32" run "${binds[@]}" "$@"; }
    # The 32-bit Wine, emulated where the kernel runs no i386 code, now and
    # then stops dead inside a call to its server: every process asleep and
    # nothing left to wake them. A test program that has not ended in
    # QX_WINE32_HANG seconds (the slowest takes about a minute) is stopped
    # with its whole namespace, server included, and the status is 124.
    in_sys_guarded() {
        timeout --kill-after=10 "${QX_WINE32_HANG:-300}" "$wine32" run "${binds[@]}" "$@"
        local status=$?
        [ $status -eq 137 ] && status=124
        [ $status -eq 124 ] && echo "run.sh: the 32-bit Wine stopped answering for ${QX_WINE32_HANG:-300} s; stopped, run once more"
        return $status
    }
    wine=wine
    wineserver=wineserver
    winefonts=/usr/share/wine/fonts
else
    export WINEARCH=win64
    in_sys() { "$@"; }
    in_sys_guarded() { "$@"; }
    wine=$(command -v wine64 || true)
    [ -x /usr/lib/wine/wine64 ] && wine=/usr/lib/wine/wine64
    [ -n "$wine" ] || die "wine64 is not installed"
    wineserver=$(dirname "$wine")/wineserver
    [ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
    winefonts=/usr/share/wine/fonts
fi

xvfb_pid=
readonly_dir=
cleanup() {
    # The prefix is shared by the tests: back to the standard scale.
    [ -n "$dpi" ] && in_sys "$wine" reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1
    # Every Wine process of this test goes, before its display does.
    [ -n "$wineserver" ] && in_sys "$wineserver" -k >/dev/null 2>&1
    # The read-only drive's folder can be removed again.
    [ -n "$readonly_dir" ] && chattr -i "$readonly_dir" 2>/dev/null && chmod 755 "$readonly_dir"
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
        in_sys "$wine" wineboot -i >/dev/null 2>&1
        in_sys "$wineserver" -w
        # Wine's own fonts (its "MS Sans Serif" among them) are not always
        # found where the package puts them; the prefix gets a copy.
        in_sys sh -c '[ ! -d "$1" ] || cp -n "$1"/* "$2"' fonts "$winefonts" "$WINEPREFIX/drive_c/windows/Fonts/"
        # Without a window manager Wine draws the windows' frames itself.
        in_sys "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
        in_sys "$wineserver" -w
        touch "$WINEPREFIX/.qx-ready"
    fi
) 9>"$work/wineprefix.lock"
[ -f "$WINEPREFIX/.qx-ready" ] || die "could not make the Wine prefix"

# Every process of this prefix (or of the prefix given): Wine's programs and
# its wineserver, found by the prefix in their environment and Wine's loader
# (or, for the i686 build on a kernel without i386 code, the emulator running
# it) as their program.
prefix_pids() {
    local f p exe
    # One pass over every environment, so that a kill comes at its instant.
    for f in $(grep -lsxzF "WINEPREFIX=${1:-$WINEPREFIX}" /proc/[0-9]*/environ); do
        p=${f#/proc/}
        p=${p%/environ}
        exe=$(readlink "/proc/$p/exe" 2>/dev/null) || continue
        case $exe in */wine* | */qemu-i386) echo "$p" ;; esac
    done
}
# The processes of this prefix whose command line matches PATTERN (another
# test may run the same command lines in a prefix of its own meanwhile).
prefix_pgrep() {
    local p
    for p in $(pgrep -f "$1"); do
        grep -qsxzF "WINEPREFIX=$WINEPREFIX" "/proc/$p/environ" && echo "$p"
    done
}
# Stops every process of the prefix (or of the prefix given) at once, as a power cut would.
kill_prefix() {
    local pids
    pids=$(prefix_pids "$@")
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null
    pids=$(prefix_pids "$@")
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null
}

# A host path as Wine's drive Z: shows it.
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }

bin=$tree/tests/wine
setup=$tree/installer/setup.exe
# Names of DLLs that a program run from a Downloads folder is known to pick
# up from beside itself once it runs: the themes (uxtheme, which an unguarded
# setup.exe does load here), the window manager, comctl32 (no known DLL) and
# others Windows loads on a program's behalf. Not version or imm32: Wine's own
# user32 imports them, so Wine loads them before any code of the program runs
# (on Windows user32 does not import version, and imm32 always comes from the
# system folder). Not msimg32: Wine's uxtheme delay-loads it, and Wine's
# delay loads search the program's folder whatever the program asked.
PLANTED="uxtheme dwmapi comctl32 winmm cryptbase propsys"
case $mode in
    driver | planted)
        script=$(cd "$(dirname "$what")" && pwd)/$(basename "$what")
        name=$(basename "$what" .qxs)${dpi:+-$dpi}
        out=$work/$name
        chattr -i "$out/readonly" 2>/dev/null
        rm -rf "$out" && mkdir -p "$out"
        if [ "$mode" = planted ]; then
            mkdir "$out/folder"
            cp "$setup" "$out/folder/"
            setup=$out/folder/setup.exe
            overrides=
            for dll in $PLANTED; do
                cp "$bin/qxplant.dll" "$out/folder/$dll.dll"
                overrides=$overrides${overrides:+,}$dll
            done
            export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$overrides=n,b"
        fi
        # Drive R: is a folder that takes no writes. Permissions do not stop
        # the administrator, so for root the folder is made immutable too.
        readonly_dir=$out/readonly
        mkdir -p "$readonly_dir" && chmod 555 "$readonly_dir"
        [ "$(id -u)" -ne 0 ] || chattr +i "$readonly_dir" 2>/dev/null || echo "run.sh: drive R: may take writes (no chattr)"
        ln -sfn "$readonly_dir" "$WINEPREFIX/dosdevices/r:"
        # Scripts install under C:\QXTEST; each starts without an earlier installation there.
        rm -rf "$WINEPREFIX/drive_c/QXTEST"
        if [ -n "$dpi" ]; then
            in_sys "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
            # Read when Wine starts: the session that wrote it ends first.
            in_sys "$wineserver" -k >/dev/null 2>&1
            in_sys "$wineserver" -w >/dev/null 2>&1
        fi
        media=()
        [ -n "${QX_MEDIA_DIR:-}" ] && media=("MEDIA=$(winpath "$(cd "$QX_MEDIA_DIR" && pwd)")")
        drive() {
            in_sys_guarded "$wine" "$bin/qxdriver.exe" "$(winpath "$script")" \
                "SETUP=$(winpath "$setup")" "OUT=$(winpath "$out")" "DPI=${dpi:-96}" "${media[@]}"
        }
        # What only the host can make (a Unix symbolic link) comes with the
        # script, as SCRIPT's .sh: its plant runs before, its check after.
        hook=${script%.qxs}.sh
        if [ -f "$hook" ]; then
            . "$hook"
            plant
        fi
        drive
        status=$?
        if [ $status -eq 124 ]; then
            # Once more from a clean start: nothing of the stopped run counts.
            rm -rf "$WINEPREFIX/drive_c/QXTEST"
            drive
            status=$?
        fi
        if [ -f "$hook" ]; then
            in_sys "$wineserver" -w
            check || status=1
        fi
        if [ "$mode" = planted ]; then
            for marker in "$out"/folder/*.loaded; do
                [ -e "$marker" ] || continue
                echo "FAIL: setup.exe loaded $(basename "$marker" .loaded) from its own folder"
                status=1
            done
            [ $status -ne 0 ] || echo "ok   none of the DLLs beside setup.exe was loaded: $PLANTED"
        fi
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
        # What only the host can make: a symbolic link to a folder (Wine shows
        # it as a reparse point) beside the folder it leads to, for the held
        # folders' checks.
        make_scratch() {
            rm -rf "$scratch"
            [ "$what" = files ] || return 0
            mkdir -p "$scratch/linked/real/B" && printf kept >"$scratch/linked/real/B/kept.txt" &&
                ln -s real "$scratch/linked/L"
        }
        make_scratch
        in_sys_guarded "$wine" "$bin/qxwinplat.exe" "$what" "$(winpath "$scratch")"
        status=$?
        if [ $status -eq 124 ]; then
            make_scratch
            in_sys_guarded "$wine" "$bin/qxwinplat.exe" "$what" "$(winpath "$scratch")"
            status=$?
        fi
        ;;
    kills)
        [ -n "${QX_MEDIA_DIR:-}" ] || die "kills needs QX_MEDIA_DIR"
        out=$work/kills
        rm -rf "$out" && mkdir -p "$out"
        rm -rf "$WINEPREFIX/drive_c/QXTEST"
        folder='C:\QXTEST\QUEDA'
        host=$WINEPREFIX/drive_c/QXTEST/QUEDA
        media_setup=$(winpath "$(cd "$QX_MEDIA_DIR" && pwd)/setup.exe")
        run_setup() { in_sys "$wine" "$media_setup" /VERYSILENT /NOLAUNCH "/DIR=$folder" "/LOG=$(winpath "$out/$1.log")"; }
        status=0
        run_setup fresh || { echo "FAIL: the fresh install ended $?"; exit 1; }
        in_sys "$wineserver" -w
        # The server's data, as it would be after some use.
        for f in "$host"/*.qxd "$host"/*.log; do [ -f "$f" ] && printf 'served %s\n' "$(basename "$f")" >"$f"; done
        (cd "$host" && sha256sum -- *.qxd *.log) >"$out/data.sum"
        midway=0
        for i in $(seq "$what"); do
            begun=$(grep -c BEGIN "$host/qxsetup.rec" 2>/dev/null)
            run_setup "killed-$i" >/dev/null 2>&1 &
            runner=$!
            # The changes take a fraction of a second after Wine's start and
            # the check of the media: the kill comes at a random instant
            # after the run has begun its record (every other one), or at
            # any instant of the whole run.
            delay=$(printf '0.%03d' $((RANDOM % 250)))
            if [ $((i % 2)) -eq 1 ]; then
                # Wine and the installer are running well before the record begins.
                sleep 1
                pids=$(prefix_pids)
                for _ in $(seq 3000); do
                    [ "$(grep -c BEGIN "$host/qxsetup.rec" 2>/dev/null)" != "$begun" ] && break
                    kill -0 "$runner" 2>/dev/null || break
                    sleep 0.005
                done
            else
                delay=$(printf '%d.%03d' $((RANDOM % 6)) $((RANDOM % 1000)))
            fi
            # The processes are found beforehand, so that the kill comes at
            # its instant; a second pass takes any that started meanwhile.
            shown=$delay
            [ $((i % 2)) -eq 1 ] || { sleep "$delay"; pids=$(prefix_pids); delay=0; }
            sleep "$delay"
            kill -KILL $pids 2>/dev/null
            pids=$(prefix_pids)
            [ -z "$pids" ] || kill -KILL $pids 2>/dev/null
            wait "$runner" 2>/dev/null
            state="no record"
            [ -f "$host/qxsetup.rec" ] && state=$(tail -n 1 "$host/qxsetup.rec" | tr -d '\r' | cut -f1)
            [ "$state" = DONE ] || midway=$((midway + 1))
            echo "kill $i (${shown}s $([ $((i % 2)) -eq 1 ] && echo after the record began || echo after the start)): the record's last step: $state"
        done
        run_setup recovered || { echo "FAIL: the run after the kills ended $?"; status=1; }
        in_sys "$wineserver" -w
        if (cd "$host" && sha256sum --quiet -c "$out/data.sum"); then
            echo "ok   the data files are byte for byte as they were"
        else
            echo "FAIL: a data file changed"; status=1
        fi
        left=$(find "$host" \( -name '~QXNEW*' -o -name '*.~qx*' -o -name '*.$$$' \) -print)
        if [ -n "$left" ]; then echo "FAIL: temporary names left: $left"; status=1; else echo "ok   no temporary name left"; fi
        last=$(tail -n 1 "$host/qxsetup.rec" 2>/dev/null | tr -d '\r')
        [ "$last" = DONE ] && echo "ok   the record ends with a finished run" || { echo "FAIL: the record ends with '$last'"; status=1; }
        for f in qxserv32.exe Confgnet.exe qxsetup.exe; do
            [ -f "$host/$f" ] || { echo "FAIL: $f is missing"; status=1; }
        done
        if [ "$midway" -gt 0 ] && ! grep -aq "interrompida encontrada" "$out/recovered.log" "$out"/killed-*.log 2>/dev/null; then
            echo "FAIL: $midway runs were cut midway and no run said it finished one"; status=1
        fi
        echo "run.sh: $what kills, $midway of them midway through a run"
        ;;
    trust)
        [ -n "${QX_MEDIA_DIR:-}" ] || die "trust needs QX_MEDIA_DIR"
        out=$work/trust
        rm -rf "$out" && mkdir -p "$out"
        rm -rf "$WINEPREFIX/drive_c/QXTEST"
        c=$WINEPREFIX/drive_c/QXTEST
        media=$(cd "$QX_MEDIA_DIR" && pwd)
        status=0
        # Three installations; the entry names the last one.
        for name in UPG REMOVE CONF; do
            in_sys "$wine" "$(winpath "$media/setup.exe")" /VERYSILENT /NOLAUNCH "/DIR=C:\\QXTEST\\$name" \
                "/LOG=$(winpath "$out/install-$name.log")" || { echo "FAIL: installing $name ended $?"; exit 1; }
        done
        in_sys "$wineserver" -w
        # What another user puts there: files elsewhere, a line added to a
        # record, a BACKUP that is a link, a folder swapped for a link, and a
        # link where a fresh install is to go.
        mkdir -p "$c/FORA" "$c/FORA2" "$c/FORA3"
        echo "the system's own" >"$c/FORA/system.ini"
        echo "somebody else's" >"$c/FORA2/keep.txt"
        printf 'BEGIN\tupgrade\r\nFILE\tC:\\QXTEST\\FORA\\system.ini\t0123456789abcdef\r\n' >>"$c/CONF/qxsetup.rec"
        line=$(grep -c $'\r$' "$c/CONF/qxsetup.rec")
        rm -rf "$c/UPG/BACKUP"
        ln -s "$c/FORA2" "$c/UPG/BACKUP"
        mv "$c/REMOVE" "$c/FORA3/moved"
        ln -s "$c/FORA3/moved" "$c/REMOVE"
        ln -s "$c/FORA" "$c/LINKED"
        # Everything under C:\QXTEST, links as links, before and after.
        snapshot() { (cd "$c" && find . -printf '%p %y %l\n' | sort && find . -type f -exec sha256sum {} + | sort); }
        snapshot >"$out/before"
        in_sys_guarded "$wine" "$bin/qxdriver.exe" "$(winpath "$here/scripts/trust.qxs")" \
            "SETUP=$(winpath "$setup")" "OUT=$(winpath "$out")" "MEDIA=$(winpath "$media")" "LINE=$line"
        status=$?
        in_sys "$wineserver" -w
        snapshot >"$out/after"
        if diff "$out/before" "$out/after" >"$out/changed"; then
            echo "ok   nothing under C:\QXTEST changed, the links' targets included"
        else
            echo "FAIL: changed:"; cat "$out/changed"; status=1
        fi
        ;;
    recovery)
        [ -n "${QX_MEDIA_DIR:-}" ] || die "recovery needs QX_MEDIA_DIR"
        out=$work/recovery
        rm -rf "$out" && mkdir -p "$out"
        rm -rf "$WINEPREFIX/drive_c/QXTEST"
        c=$WINEPREFIX/drive_c/QXTEST
        media=$(cd "$QX_MEDIA_DIR" && pwd)
        status=0
        run_setup() { local log=$1; shift; in_sys "$wine" "$(winpath "$media/setup.exe")" "$@" "/LOG=$(winpath "$out/$log.log")"; }
        fail() { echo "FAIL: $*"; status=1; }
        entry_location() {
            local root
            for root in HKLM HKCU; do
                in_sys "$wine" reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QuorvexServer" \
                    /v InstallLocation 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p'
            done | head -n 1
        }

        # A second install killed once its entry step is on the disk (its
        # shortcut already made over the first one's): the next
        # run that looks at its folder takes it back, and the first
        # installation's shortcut and entry are as they were.
        run_setup qsa /VERYSILENT /NOLAUNCH '/DIR=C:\QXTEST\QSA' || fail "installing QSA ended $?"
        in_sys "$wineserver" -w
        lnk=$(find "$WINEPREFIX/drive_c" -name 'QX Server.lnk' | head -n 1)
        [ -n "$lnk" ] || fail "no start-up shortcut after the first install"
        before=$(sha256sum <"$lnk")
        record=$c/QSB2/qxsetup.rec
        # On a loaded machine the stop may land after the commit: the run
        # then installed QSB2 whole, which is removed (and QSA's shortcut
        # and entry written again) before the cut is tried once more.
        for attempt in 1 2 3; do
        run_setup qsb2 /VERYSILENT /NOLAUNCH '/DIR=C:\QXTEST\QSB2' >/dev/null 2>&1 &
        runner=$!
        # The installer is stopped where it stands the instant its record shows
        # the entry's step (SIGSTOP needs no look for processes), then
        # every process of the prefix is killed, as a power cut would.
        # Its processes are looked for once its record is there (the 32-bit
        # program runs behind wrappers that are there well before the
        # installer is), and the record is then read without a fork.
        while kill -0 "$runner" 2>/dev/null && [ ! -f "$record" ]; do sleep 0.01; done
        installer=$(prefix_pgrep 'QXTEST.QSB2' | tr '\n' ' ')
        while kill -0 "$runner" 2>/dev/null; do
            mapfile -t lines <"$record" 2>/dev/null
            [[ " ${lines[*]}" == *" ENTRY"$'\t'* ]] && break
        done
        kill -STOP $installer 2>/dev/null
        kill_prefix
        kill -KILL $installer 2>/dev/null
        wait "$runner" 2>/dev/null
        at=$(tail -n 1 "$record" 2>/dev/null | tr -d '\r' | cut -f1)
        echo "run.sh: the second install killed with its record at: $at"
        case "$at" in COMMIT|DONE) ;; *) break ;; esac
        [ $attempt -lt 3 ] || { fail "the cut landed after the commit three times"; break; }
        run_setup qsb2-removed /UNINSTALL /PURGE /VERYSILENT '/DIR=C:\QXTEST\QSB2' >/dev/null 2>&1
        run_setup qsa-again /VERYSILENT /NOLAUNCH /FORCE '/DIR=C:\QXTEST\QSA' >/dev/null 2>&1
        in_sys "$wineserver" -w
        before=$(sha256sum <"$lnk")
        done
        run_setup taken-back /UNINSTALL /VERYSILENT '/DIR=C:\QXTEST\QSB2'
        in_sys "$wineserver" -w
        [ ! -e "$c/QSB2" ] && echo "ok   the killed install's folder is gone" || fail "C:\QXTEST\QSB2 is still there"
        [ "$(sha256sum <"$lnk")" = "$before" ] && echo "ok   the start-up shortcut is the first installation's, byte for byte" ||
            fail "the start-up shortcut changed"
        location=$(entry_location)
        [ "$location" = 'C:\QXTEST\QSA' ] && echo "ok   the entry names C:\QXTEST\QSA" || fail "the entry names '$location'"

        # What a killed run leaves (its media copies in the temporary folder,
        # a folder it made but never named, work names beside an installed
        # file) goes with the next run, and nothing else does.
        temp=$(find "$WINEPREFIX/drive_c/users" -maxdepth 4 -type d -name Temp | head -n 1)
        mkdir -p "$temp/QXSETUP.00112233445566aa" "$c/~QXHOME.0123456789abcdef" "$temp/QXSETUP.mine"
        echo "a copy left by a killed run" >"$temp/QXSETUP.00112233445566aa/SERVER15.CAB"
        echo "somebody else's" >"$temp/QXSETUP.mine/keep"
        printf 'Quorvex Setup install record 2\r\nBEGIN\tfresh\r\nHOME\r\n' >"$c/~QXHOME.0123456789abcdef/qxsetup.rec"
        printf 'BEGIN\tupgrade\r\nREPLACE\tqxserv32.exe\t0123456789abcdef\r\n' >>"$c/QSA/qxsetup.rec"
        echo "half a copy" >"$c/QSA/qxserv32.exe.0123456789abcdef.~qx.\$\$\$"
        run_setup leftovers /VERYSILENT /NOLAUNCH '/DIR=C:\QXTEST\QSA' || fail "the run after the leftovers ended $?"
        in_sys "$wineserver" -w
        left=$(find "$temp" "$c" \( -name 'QXSETUP.00112233445566aa' -o -name '~QXHOME.*' -o -name '*.~qx*' -o -name '*.$$$' \) -print)
        [ -z "$left" ] && echo "ok   no leftover of the killed runs is there" || fail "left: $left"
        [ -f "$temp/QXSETUP.mine/keep" ] && echo "ok   a folder of another name stayed" || fail "a folder that was not the installer's went"

        # A run cut right after its commit while the server it closed is
        # down: the next daily run finishes it and starts that server again
        # (in one go where the Wine lives: the 32-bit one's namespace lasts
        # as long as the server does).
        in_sys_guarded bash "$here/scripts/cut_after_commit.sh" "$wine" "$(winpath "$media/setup.exe")" \
            "$c/QSA/qxsetup.rec" "$out" "$(winpath "$bin/qxdriver.exe")" || status=1
        in_sys "$wineserver" -w

        # A full drive: F: is a file system of 100 KB.
        # Outside the test's folder: the 32-bit Wine's namespace takes that
        # folder with a plain bind, which a mount inside it would refuse.
        # Its root is the administrator's (root's) alone to change, as a
        # drive the installer takes must be (README "Security").
        small=$(mktemp -d /tmp/qx-small-drive.XXXXXX)
        if mount -t tmpfs -o size=100k,mode=0755 qxsmall "$small" 2>/dev/null; then
            trap 'umount "$small" 2>/dev/null; rmdir "$small" 2>/dev/null; cleanup' EXIT
            [ "$arch" = i686 ] && binds+=(--bind "$small")
            ln -sfn "$small" "$WINEPREFIX/dosdevices/f:"
            run_setup full /VERYSILENT /NOLAUNCH '/DIR=F:\QX'
            code=$?
            in_sys "$wineserver" -w
            [ $code -eq 5 ] && echo "ok   a full drive ends the install with 5" || fail "a full drive ended it with $code"
            if grep -aqF "$(printf 'O disco est\xe1 cheio: n\xe3o foi poss\xedvel gravar F:\\QX\\')" "$out/full.log"; then
                echo "ok   the message says the disk is full and names the file"
            else
                fail "the message does not say the disk is full"; grep -a Mensagem "$out/full.log"
            fi
            [ -z "$(ls -A "$small")" ] && echo "ok   nothing is left on the full drive" || fail "left on F:: $(ls -A "$small")"
            rm -f "$WINEPREFIX/dosdevices/f:"
            [ "$arch" = i686 ] && binds=("${binds[@]:0:${#binds[@]}-2}")
            umount "$small"
            rmdir "$small"
            trap cleanup EXIT
        else
            rmdir "$small"
            echo "run.sh: no small file system could be mounted here (not root): the full drive is not tried"
        fi

        # The window's first click after a stopped fresh install.
        mkdir -p "$c/QK"
        printf 'Quorvex Setup install record 2\r\nBEGIN\tfresh\r\nHOME\r\n' >"$c/QK/qxsetup.rec"
        in_sys_guarded "$wine" "$bin/qxdriver.exe" "$(winpath "$here/scripts/recovery_window.qxs")" \
            "SETUP=$(winpath "$setup")" "OUT=$(winpath "$out")" "MEDIA=$(winpath "$media")" || status=1
        in_sys "$wineserver" -w
        ;;
    fleet)
        # The fleet day: COUNT machines (Wine prefixes of their own, made from
        # this one), one read-only share with the sealed media, three days:
        # 1. every machine installs at once, silent, each with its own log;
        # 2. every machine runs the same again while its server runs: nothing
        #    but the log is written (every file of drive C:, its bytes and times);
        # 3. new media (1.5.3) on the share while each server runs, with
        #    /CLOSESERVER: closed, upgraded, running again, the data as they
        #    were; two machines (one in a small fleet) run a server that will
        #    not close (3, nothing changed, still running); one loses its power
        #    during the upgrade, and the same run then recovers it; and the
        #    machines after COUNT+ (fleet COUNT+EARLIER) hold an earlier
        #    version's installation at the default path, as that version left
        #    it (its folder and the vendor's folder above it changeable by
        #    every user, no record, an entry without a version): each upgrades
        #    unattended with /CLOSESERVER into the security model, and a
        #    repeat run changes nothing.
        [ -n "${QX_MEDIA_DIR:-}" ] || die "fleet needs QX_MEDIA_DIR"
        [ -x "${QX_QXARC:-}" ] || die "fleet needs QX_QXARC, the qxarc that makes the next version's media"
        count=${what%%+*}
        earlier=0
        [ "$what" = "$count" ] || earlier=${what#*+}
        fleet=$work/fleet
        for old in "$fleet"/m*/prefix; do [ -d "$old" ] && kill_prefix "$old"; done
        for old in "$fleet"/share-*; do
            [ -d "$old" ] || continue
            chattr -R -i "$old" 2>/dev/null
            chmod -R u+w "$old"
        done
        rm -rf "$fleet" && mkdir -p "$fleet/sync"
        status=0
        fail() { echo "FAIL: $*"; status=1; }
        now() { date +%s.%N; }
        seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

        # The share, with today's media (sealed 1.5.2 and signed), and the next
        # version's media for day 3 (its programs told apart by their bytes).
        share1=$fleet/share-1.5.2
        share2=$fleet/share-1.5.3
        mkdir -p "$share1" "$share2" "$fleet/stage"
        cp "$QX_MEDIA_DIR"/setup.exe "$QX_MEDIA_DIR"/SERVER15.* "$share1/"
        cp "$tree/demo/qxserv32.exe" "$tree/demo/Confgnet.exe" "$here/../../demo/payload"/* "$fleet/stage/"
        for program in qxserv32.exe Confgnet.exe; do printf 'Servidor Quorvex 1.5.3\n' >>"$fleet/stage/$program"; done
        (cd "$fleet/stage" && sha256sum qxserv32.exe Confgnet.exe) >"$fleet/new-programs.sum"
        "$QX_QXARC" pack -o "$share2/SERVER15.CAB" --title "Servidor Quorvex 1.5.3" --prefix 'C:\VELDARIM\SERVER152\' \
            --volume-size 400 "$fleet/stage" >/dev/null || die "could not pack the media of 1.5.3"
        "$QX_QXARC" seal --product-version 1.5.3 -o "$share2/setup.exe" "$tree/installer/setup.exe" "$share2/SERVER15.CAB" \
            >/dev/null || die "could not seal the media of 1.5.3"
        rm -rf "$fleet/stage"
        # Read-only: nobody writes to the share, not even root (immutable).
        for share in "$share1" "$share2"; do
            chmod -R a-w "$share"
            [ "$(id -u)" -ne 0 ] || chattr -R +i "$share" 2>/dev/null
        done
        share_state() { (cd "$1" && find . -printf '%p %s %T@ %C@\n' | sort && sha256sum -- *); }
        share_state "$share1" >"$fleet/share-before"

        # The machines: a copy of this prefix each, the share as drive S:.
        # Wine's own files are hard links; what a machine changes is its own
        # copy: the registry (Wine writes it in place, so a link would make
        # every machine one registry, and this prefix too) and the users'
        # folders (the start-up shortcut). Nothing of this server that other
        # tests left here goes with it: each machine starts without it.
        machines=()
        earlier_machines=()
        for i in $(seq $((count + earlier))); do
            m=$(printf '%s/m%02d' "$fleet" "$i")
            mkdir -p "$m/out"
            cp -al "$WINEPREFIX" "$m/prefix"
            rm -rf "$m/prefix/drive_c/QXFROTA" "$m/prefix/drive_c/QXTEST" "$m/prefix/drive_c/users"
            cp -a "$WINEPREFIX/drive_c/users" "$m/prefix/drive_c/users"
            find "$m/prefix/drive_c/users" -name 'QX Server.lnk*' -delete
            for reg in "$m/prefix"/*.reg; do
                rm -f "$reg"
                awk 'BEGIN { RS = ""; ORS = "\n\n" } !/^\[[^\n]*Quorvex/' "$WINEPREFIX/${reg##*/}" >"$reg"
            done
            ln -sfn "$share1" "$m/prefix/dosdevices/s:"
            if [ "$i" -le "$count" ]; then machines+=("$m"); else earlier_machines+=("$m"); fi
        done
        # Two machines run a server that will not close (one in a fleet of
        # fewer than eight); the last one loses its power during the upgrade.
        role() {
            local i=${1##*/m}
            i=$((10#$i))
            if [ "$i" -gt "$count" ]; then echo earlier
            elif [ "$i" -eq "$count" ]; then echo kill
            elif [ "$i" -ge $((count - 2)) ] && [ "$count" -ge 8 ]; then echo stubborn
            elif [ "$i" -eq $((count - 1)) ] && [ "$count" -lt 8 ]; then echo stubborn
            else echo normal
            fi
        }
        # Starts the machine's driver on SCRIPT in the background; wait_machines
        # waits for the drivers started (not for the Xvfb this script runs).
        drivers=()
        wait_machines() {
            [ ${#drivers[@]} -eq 0 ] || wait "${drivers[@]}" 2>/dev/null
            drivers=()
        }
        start_machine() {
            local m=$1 script=$2
            (
                export WINEPREFIX=$m/prefix
                in_sys_guarded "$wine" "$bin/qxdriver.exe" "$(winpath "$here/scripts/fleet/$script.qxs")" \
                    "OUT=$(winpath "$m/out")" "FLEET=$(winpath "$fleet/sync")" "SHARE=S:" >"$m/out/$script.txt" 2>&1
                echo $? >"$m/out/$script.status"
            ) &
            drivers+=($!)
        }
        # Waits until each machine has left FILE in its folder, or its driver
        # ended without; notes when each did.
        declare -A at
        await_all() {
            local file=$1 script=$2 m pending
            for m in "${machines[@]}"; do at[$m]=; done
            while :; do
                pending=0
                for m in "${machines[@]}"; do
                    [ -n "${at[$m]}" ] && continue
                    if [ -e "$m/out/$file" ]; then at[$m]=$(now)
                    elif [ -e "$m/out/$script.status" ]; then at[$m]=none
                    else pending=1
                    fi
                done
                [ $pending -eq 0 ] && return
                sleep 0.05
            done
        }
        # The machine's end of the day: every process of it stops.
        stop_machine() {
            local m=$1
            WINEPREFIX=$m/prefix in_sys "$wineserver" -k >/dev/null 2>&1
            kill_prefix "$m/prefix"
        }
        # Everything on drive C: of a machine, its bytes and times (files the
        # prefix shares with this one by hard links by their inode, size and
        # times: a write to one changes its change time).
        drive_state() {
            (cd "$1/prefix/drive_c" && find . -printf '%p %y %s %T@ %C@ %i\n' | sort &&
                find . -type f -links 1 -exec sha256sum {} + | sort)
        }
        # What a refused run may not change: every name, its kind, size and
        # bytes. (A server is asked only once the media are checked, in a
        # copy under Temp that goes again, and once the record says which
        # servers the run closes, a line taken back again when it refuses:
        # their times move, nothing else.)
        content_state() {
            (cd "$1/prefix/drive_c" && find . -printf '%p %y %s %i\n' | sort &&
                find . -type f -links 1 -exec sha256sum {} + | sort)
        }
        home_of() { if [ "$(role "$1")" = earlier ]; then echo "$1/prefix/drive_c/VELDARIM/SERVER152"; else echo "$1/prefix/drive_c/QXFROTA"; fi; }
        data_sum() { (cd "$(home_of "$1")" && sha256sum Qxsalias.qxd qxserver.log qxsindex.qxd qxsinfo.qxd qxsuser.qxd); }
        report() {  # report DAY MACHINE WHAT
            local m=$2 t=${at[$2]}
            [ "$t" = none ] && t=- || t="$(seconds "$go" "$t") s"
            printf 'day %s  %s  %-8s  %-7s  %s\n' "$1" "${m##*/}" "$(role "$m")" "$t" "$3"
        }
        driver_result() {  # the driver's own verdict, its failures shown
            local m=$1 script=$2
            if [ "$(cat "$m/out/$script.status" 2>/dev/null)" = 0 ]; then echo ok; return 0; fi
            echo "FAIL (driver: $(grep -c '^FAIL' "$m/out/$script.txt" 2>/dev/null) check(s))"
            grep -A1 '^FAIL' "$m/out/$script.txt" | sed "s|^|      ${m##*/} |" >&2
            return 1
        }

        # Day 1.
        began=$(now)
        for m in "${machines[@]}"; do start_machine "$m" day1; done
        await_all ready1 day1
        go=$(now)
        touch "$fleet/sync/go1"
        await_all done1 day1
        wait_machines
        for m in "${machines[@]}"; do
            verdict=$(driver_result "$m" day1) || status=1
            report 1 "$m" "exit 0, installed 1.5.2: $verdict"
        done
        share_state "$share1" >"$fleet/share-after"
        if cmp -s "$fleet/share-before" "$fleet/share-after"; then echo "ok   the share is as it was"; else fail "the share changed"; diff "$fleet/share-before" "$fleet/share-after"; fi
        for m in "${machines[@]}"; do stop_machine "$m"; done
        echo "day 1: ${#machines[@]} machines in $(seconds "$began" "$(now)") s"

        # Day 2.
        began=$(now)
        for m in "${machines[@]}"; do start_machine "$m" day2; done
        await_all ready2 day2
        for m in "${machines[@]}"; do drive_state "$m" >"$m/out/day2-before"; done
        go=$(now)
        touch "$fleet/sync/go2"
        await_all done2 day2
        for m in "${machines[@]}"; do drive_state "$m" >"$m/out/day2-after"; done
        touch "$fleet/sync/end2"
        wait_machines
        for m in "${machines[@]}"; do
            verdict=$(driver_result "$m" day2) || status=1
            if cmp -s "$m/out/day2-before" "$m/out/day2-after"; then
                written="nothing written but the log"
            else
                written="FAIL: written:"; status=1
                diff "$m/out/day2-before" "$m/out/day2-after" | sed "s|^|      ${m##*/} |" >&2
            fi
            report 2 "$m" "exit 0, already installed, $written: $verdict"
        done
        for m in "${machines[@]}"; do stop_machine "$m"; done
        echo "day 2: ${#machines[@]} machines in $(seconds "$began" "$(now)") s"

        # Day 3: the share holds the next version. The machines of an earlier
        # version's installation join: its folders as that version made them,
        # with the drive root's permissions (every user may change them).
        for m in "${earlier_machines[@]}"; do
            home=$m/prefix/drive_c/VELDARIM/SERVER152
            mkdir -p "$home"
            cp "$tree/demo/qxserv32.exe" "$tree/demo/Confgnet.exe" "$here/../../demo/payload"/* "$home/"
            chmod -R 0777 "$m/prefix/drive_c/VELDARIM"
            machines+=("$m")
        done
        began=$(now)
        for m in "${machines[@]}"; do
            ln -sfn "$share2" "$m/prefix/dosdevices/s:"
            script=day3
            [ "$(role "$m")" = normal ] || script=day3_$(role "$m")
            start_machine "$m" "$script"
        done
        await3() {  # the day's file of each machine, whichever script it runs
            local file=$1 m pending
            for m in "${machines[@]}"; do at[$m]=; done
            while :; do
                pending=0
                for m in "${machines[@]}"; do
                    [ -n "${at[$m]}" ] && continue
                    local script=day3
                    [ "$(role "$m")" = normal ] || script=day3_$(role "$m")
                    if [ -e "$m/out/$file" ]; then at[$m]=$(now)
                    elif [ -e "$m/out/$script.status" ] || { [ "$(role "$m")" = kill ] && [ "$file" = done3 ]; }; then at[$m]=none
                    else pending=1
                    fi
                done
                [ $pending -eq 0 ] && return
                sleep 0.05
            done
        }
        await3 ready3
        for m in "${machines[@]}"; do
            data_sum "$m" >"$m/out/data-before"
            [ "$(role "$m")" = stubborn ] && content_state "$m" >"$m/out/day3-before"
        done
        victim=${machines[$((count - 1))]}
        record=$victim/prefix/drive_c/QXFROTA/qxsetup.rec
        begun=$(grep -c BEGIN "$record")
        go=$(now)
        touch "$fleet/sync/go3"
        # The power cut: the instant the upgrade's record begins, every
        # process of the machine (found beforehand, and once more) is killed.
        cut=
        pids=
        for i in $(seq 60000); do
            [ $((i % 20)) -ne 1 ] || pids=$(prefix_pids "$victim/prefix")
            if [ "$(grep -c BEGIN "$record" 2>/dev/null)" != "$begun" ]; then
                kill -KILL $pids 2>/dev/null
                kill_prefix "$victim/prefix"
                cut=$(now)
                break
            fi
            [ -e "$victim/out/done3" ] && break
            sleep 0.005
        done
        at_cut="the record's last step when the power went: $(tail -n 1 "$record" | tr -d '\r' | cut -f1)"
        [ -n "$cut" ] || fail "the power cut came too late: the upgrade had ended"
        await3 done3
        for m in "${machines[@]}"; do
            [ "$(role "$m")" = stubborn ] && content_state "$m" >"$m/out/day3-after"
        done
        touch "$fleet/sync/end3"
        wait_machines
        ended=$(now)
        # The machine that lost its power runs the same again.
        stop_machine "$victim"
        start_machine "$victim" day3_rerun
        wait_machines
        new_server=$(awk '$2 == "qxserv32.exe" { print $1 }' "$fleet/new-programs.sum")
        for m in "${machines[@]}"; do
            r=$(role "$m")
            case $r in
                normal) verdict=$(driver_result "$m" day3) || status=1 ;;
                earlier) verdict=$(driver_result "$m" day3_earlier) || status=1 ;;
                stubborn) verdict=$(driver_result "$m" day3_stubborn) || status=1 ;;
                kill) verdict=$(driver_result "$m" day3_rerun) || status=1 ;;
            esac
            data_sum "$m" >"$m/out/data-after"
            cmp -s "$m/out/data-before" "$m/out/data-after" && data="data as they were" || { data="FAIL: data changed"; status=1; }
            host=$(home_of "$m")
            case $r in
                normal | kill | earlier)
                    server=$(sha256sum <"$host/qxserv32.exe" | cut -d' ' -f1)
                    [ "$server" = "$new_server" ] && upgraded="1.5.3 in place" || { upgraded="FAIL: not the new server"; status=1; }
                    left=$(find "$host" \( -name '~QXNEW*' -o -name '*.~qx*' -o -name '*.$$$' \) -print)
                    [ -z "$left" ] || { upgraded="$upgraded, FAIL: left $left"; status=1; }
                    [ "$(tail -n 1 "$host/qxsetup.rec" | tr -d '\r')" = DONE ] || { upgraded="$upgraded, FAIL: the record is unfinished"; status=1; }
                    ;;
            esac
            case $r in
                normal) report 3 "$m" "exit 0, closed, $upgraded, running again, $data: $verdict" ;;
                earlier)
                    # Inside the model now: nobody but the administrators (here
                    # the owner and its group, as Wine maps the list) may change either folder.
                    for folder in "$host" "${host%/*}"; do
                        [ $(( 0$(stat -c '%a' "$folder") & 02 )) -eq 0 ] || { upgraded="$upgraded, FAIL: ${folder##*/drive_c/} still changeable by others"; status=1; }
                    done
                    report 3 "$m" "an earlier version's installation: exit 0, closed, secured, $upgraded, running again, repeat run changed nothing, $data: $verdict" ;;
                stubborn)
                    if cmp -s "$m/out/day3-before" "$m/out/day3-after"; then changed="nothing changed"
                    else changed="FAIL: changed"; status=1; diff "$m/out/day3-before" "$m/out/day3-after" | sed "s|^|      ${m##*/} |" >&2
                    fi
                    report 3 "$m" "exit 3, would not close, $changed, the old server still running, $data: $verdict" ;;
                kill)
                    at[$m]=$cut
                    report 3 "$m" "power cut $(seconds "$go" "${cut:-$go}") s after the start ($at_cut); the rerun: exit 0, recovered, $upgraded, $data: $verdict" ;;
            esac
        done
        for m in "${machines[@]}"; do stop_machine "$m"; done
        echo "day 3: ${#machines[@]} machines in $(seconds "$began" "$ended") s, and the rerun after the power cut in $(seconds "$ended" "$(now)") s"
        # The machines go; the shares can be removed again.
        for share in "$share1" "$share2"; do
            chattr -R -i "$share" 2>/dev/null
            chmod -R u+w "$share"
        done
        [ $status -eq 0 ] && rm -rf "${machines[@]}"
        ;;
    above)
        [ -n "${QX_MEDIA_DIR:-}" ] || die "above needs QX_MEDIA_DIR"
        out=$work/above-$what
        rm -rf "$out" && mkdir -p "$out"
        media=$(cd "$QX_MEDIA_DIR" && pwd)
        status=0
        fail() { echo "FAIL: $*"; status=1; }
        run_setup() { local log=$1; shift; in_sys "$wine" "$(winpath "$media/setup.exe")" "$@" "/LOG=$(winpath "$out/$log.log")"; }
        # Everything under a folder, links as links (never followed).
        snapshot() { (cd "$1" && find . -printf '%p %y %l\n' | sort && find . -type f -exec sha256sum {} + | sort); }
        # The set's files: what a whole installation holds, byte for byte.
        set_files=$out/set
        mkdir -p "$set_files"
        cp "$tree/demo/qxserv32.exe" "$tree/demo/Confgnet.exe" "$here/../../demo/payload"/* "$set_files/"
        (cd "$set_files" && sha256sum -- *) >"$out/set.sum"
        case $what in
            link)
                # Each case: its name, the folder to install into, the folder
                # above it that is a link, and a folder its target already
                # holds ("-" for none). Every name lives under C:\QXLINKED.
                c=$WINEPREFIX/drive_c/QXLINKED
                rm -rf "$c" && mkdir -p "$c"
                while read -r name folder link holds; do
                    target=$c/$link.target
                    mkdir -p "$target"
                    [ "$holds" = - ] || mkdir -p "$target/$holds"
                    ln -s "$target" "$c/$link"
                    snapshot "$c" >"$out/$name.before"
                    run_setup "$name" /VERYSILENT /NOLAUNCH "/DIR=$folder" >/dev/null 2>&1
                    code=$?
                    in_sys "$wineserver" -w
                    shown="C:\\QXLINKED\\$link"
                    [ $code -eq 5 ] && echo "ok   $name: $folder refused with 5" || fail "$name: $folder ended with $code, not 5"
                    snapshot "$c" >"$out/$name.after"
                    if diff "$out/$name.before" "$out/$name.after" >"$out/$name.changed"; then
                        echo "ok   $name: nothing made under the link nor where it leads"
                    else
                        fail "$name: changed under C:\\QXLINKED:"; sed 's/^/      /' "$out/$name.changed"
                    fi
                    if grep -a 'Mensagem' "$out/$name.log" 2>/dev/null | grep -aqF "A pasta $shown "; then
                        echo "ok   $name: the message names $shown"
                    else
                        fail "$name: no message names $shown:"
                        grep -a 'Mensagem' "$out/$name.log" 2>/dev/null | sed 's/^/      /'
                    fi
                done <<'CASES'
right C:\QXLINKED\ABOVE\SERVER152 ABOVE -
higher C:\QXLINKED\HIGH\MID\SERVER152 HIGH MID
ready C:\QXLINKED\READY\SERVER152 READY SERVER152
CASES
                rm -rf "$c"
                ;;
            swap)
                # Each case: the step of the record at which the run is
                # stopped, and what the link's target holds: the folders the
                # held one had at that instant (as one who wants the run's
                # writes would make them) or nothing.
                c=$WINEPREFIX/drive_c/QXSWAP
                folder='C:\QXSWAP\PARENT\SERVER152'
                for case in STAGING:mirrored FILE:mirrored SHORTCUT:mirrored STAGING:empty; do
                    step=${case%%:*}
                    holds=${case#*:}
                    name=${step,,}-$holds
                    rm -rf "$c" && mkdir -p "$c/PARENT" "$c/ELSEWHERE"
                    record=$c/PARENT/SERVER152/qxsetup.rec
                    run_setup "$name" /VERYSILENT /NOLAUNCH "/DIR=$folder" >/dev/null 2>&1 &
                    runner=$!
                    # As in the recovery test: the installer's processes are
                    # looked for once its record is there, then the record is
                    # read without a fork until the step shows.
                    while kill -0 "$runner" 2>/dev/null && [ ! -f "$record" ]; do sleep 0.01; done
                    installer=$(prefix_pgrep 'QXSWAP.PARENT' | tr '\n' ' ')
                    seen=
                    while kill -0 "$runner" 2>/dev/null; do
                        mapfile -t lines <"$record" 2>/dev/null
                        [[ " ${lines[*]}" == *" $step"$'\t'* ]] && { seen=1; break; }
                    done
                    kill -STOP $installer 2>/dev/null
                    at=$(tail -n 1 "$record" 2>/dev/null | tr -d '\r' | cut -f1)
                    # The swap: the folder above the held one goes to another
                    # name, and a link to ELSEWHERE takes its place.
                    mv "$c/PARENT" "$c/PARENT.moved"
                    ln -s "$c/ELSEWHERE" "$c/PARENT"
                    [ "$holds" = empty ] || (cd "$c/PARENT.moved" && find . -mindepth 1 -type d -exec mkdir -p "$c/ELSEWHERE/{}" \;)
                    snapshot "$c/ELSEWHERE" >"$out/$name.elsewhere-before"
                    kill -CONT $installer 2>/dev/null
                    wait "$runner"
                    code=$?
                    in_sys "$wineserver" -w
                    [ -n "$seen" ] || fail "$name: the run ended ($code) before its record showed $step"
                    echo "run.sh: $name: stopped with the record at $at, the folder above swapped for a link; the run ended with $code"
                    snapshot "$c/ELSEWHERE" >"$out/$name.elsewhere-after"
                    if diff "$out/$name.elsewhere-before" "$out/$name.elsewhere-after" >"$out/$name.changed"; then
                        echo "ok   $name: nothing appeared where the link leads"
                    else
                        fail "$name: where the link leads, changed:"; sed 's/^/      /' "$out/$name.changed"
                    fi
                    [ "$(readlink "$c/PARENT")" = "$c/ELSEWHERE" ] || fail "$name: the link PARENT is no longer the one put there"
                    held=$c/PARENT.moved/SERVER152
                    left=$(find "$c/PARENT.moved" \( -name '~QXNEW*' -o -name '~QXHOME*' -o -name '*.~qx*' -o -name '*.$$$' \) -print 2>/dev/null)
                    if [ $code -eq 0 ]; then
                        [ -z "$left" ] || fail "$name: work names left in the held folder: $left"
                        # Installed: whole, in the folder the run held.
                        if [ -d "$held" ] && (cd "$held" && sha256sum --quiet -c "$out/set.sum" 2>/dev/null); then
                            echo "ok   $name: exit 0 and the set is whole in the held folder"
                        else
                            fail "$name: exit 0 but the set is not whole in the held folder (now PARENT.moved\\SERVER152)"
                        fi
                        [ -f "$held/qxsetup.exe" ] || fail "$name: exit 0 but the held folder has no qxsetup.exe"
                        last=$(tail -n 1 "$held/qxsetup.rec" 2>/dev/null | tr -d '\r')
                        [ "$last" = DONE ] || fail "$name: exit 0 but the held folder's record ends with '$last'"
                    else
                        [ $code -eq 4 ] || [ $code -eq 5 ] || fail "$name: a failed run ended with $code, not 4 or 5"
                        # Failed: taken back through the folder it held, or
                        # (where the system cannot remove through the held
                        # folder once its path leads elsewhere: Wine's server
                        # removes and renames by the path it opened a file
                        # under) what it left named in its message, and its
                        # run kept in the record for the next run to take back.
                        placed=
                        for f in "$set_files"/* ; do
                            [ -e "$held/${f##*/}" ] && placed="$placed $held/${f##*/}"
                        done
                        unsaid=
                        for f in $left $placed; do
                            shown="$folder\\$(realpath --relative-to="$held" "$f" | tr / '\\')"
                            iconv -f cp1252 -t utf-8 "$out/$name.log" | grep -qF "$shown" || unsaid="$unsaid $shown"
                        done
                        if [ -z "$left$placed" ]; then
                            echo "ok   $name: exit $code and nothing of the run is left in the held folder"
                            if [ -f "$held/qxsetup.rec" ]; then
                                last=$(tail -n 1 "$held/qxsetup.rec" | tr -d '\r')
                                [ "$last" = UNDONE ] || fail "$name: the held folder's record ends with '$last', not a run taken back"
                            fi
                        elif [ -z "$unsaid" ]; then
                            echo "ok   $name: exit $code, and the message names all it left in the held folder"
                            last=$(tail -n 1 "$held/qxsetup.rec" 2>/dev/null | tr -d '\r')
                            case "$last" in DONE|UNDONE|'') fail "$name: what the run left is in no unfinished run of its record ('$last')" ;; esac
                        else
                            fail "$name: exit $code, and the held folder keeps what the message does not name:$unsaid"
                        fi
                    fi
                    # The installation this case made goes (its entry and
                    # shortcut with it), the folders with their names back.
                    rm -f "$c/PARENT"
                    mv "$c/PARENT.moved" "$c/PARENT"
                    run_setup "$name-removed" /UNINSTALL /PURGE /VERYSILENT "/DIR=$folder" >/dev/null 2>&1
                    in_sys "$wineserver" -w
                    # The next run, with the folders back as they were, finishes the take-back.
                    rest=$(find "$c/PARENT" -mindepth 1 \( -name '~QX*' -o -name '*.~qx*' -o -name '*.$$$' -o -name 'qx*' -o -name 'Q*' -o -name 'Confgnet.exe' \) -print 2>/dev/null)
                    [ -z "$rest" ] || fail "$name: the next run left: $rest"
                done
                rm -rf "$c"
                ;;
            *) die "above link or above swap, not above $what" ;;
        esac
        ;;
    program)
        # The person closes the installer, then the server it started.
        in_sys "$wine" "$what"
        status=$?
        in_sys "$wineserver" -w
        ;;
    *)
        die "unknown mode $mode"
        ;;
esac
exit $status
