#!/usr/bin/env bash
# wine32.sh check | setup | run [--bind PATH]... COMMAND...
#
# 32-bit Wine for running the i686 programs: Debian's own i386 Wine, in an
# i386 Debian 12 root of its own (debootstrap), so that the machine's own
# packages stay as they are. The root is made once and reused by every build
# tree and every run.
#
# How the root's programs run depends on what the machine can do:
#   - the kernel runs i386 code: they run natively, chrooted into the root;
#   - the kernel refuses i386 code (64-bit user code only): they run under
#     QEMU's user-mode emulator (qemu-i386, from the Debian backports of the
#     machine's own mirror), which is made the handler of i386 programs only
#     inside a private user, mount and pid namespace (a binfmt_misc instance of
#     its own, kernel 6.7 or later): no other program on the machine sees it,
#     and it goes with the namespace's last process;
#   - neither: the tests are skipped, and check says why.
# Whether the kernel runs i386 code is asked inside that same namespace, with
# its own empty binfmt_misc, so a handler registered on the machine by
# someone else cannot make emulated code look native.
#
#   check    exits 0 when this machine can run the 32-bit Wine; otherwise
#            prints why not and exits 77 (the tests count that as skipped)
#   setup    makes the root when it is missing (minutes, 1.5 GB); a second
#            call returns at once
#   run      runs COMMAND inside the root, in namespaces of its own where
#            /proc, /dev, the X server's sockets, the machine's fonts and each
#            --bind PATH (at the same path) are visible; the mounts, and every
#            process the command started, go with the command. When WINEPREFIX
#            is set, the command's wineserver is waited for first, so that it
#            writes the prefix's registry before it goes.
#
# Environment:
#   QX_WINE32_ROOT   where the root lives (default /var/cache/qx-wine32): outside
#                    the build trees, so a clean build does not fetch it again
set -euo pipefail

set -euo pipefail

root=${QX_WINE32_ROOT:-/var/cache/qx-wine32}
ready=$root/.qx-wine32-ready
# The emulator and the fault fix live in the root, so they go with it.
qemu=$root/.qx/qemu-i386
skip=77
here=$(cd "$(dirname "$0")" && pwd)

die() { echo "wine32.sh: $*" >&2; exit 1; }

# Makes a tiny static i386 program that only exits with 42 (no 32-bit C
# library is needed for it) in the folder $1.
make_exit42() {
    printf '.globl _start\n_start:\n movl $1, %%eax\n movl $42, %%ebx\n int $0x80\n' >"$1/exit42.s"
    as --32 -o "$1/exit42.o" "$1/exit42.s" 2>/dev/null && ld -m elf_i386 -static -o "$1/exit42" "$1/exit42.o" 2>/dev/null
}

# The handler of i386 programs, as binfmt_misc takes it: the ELF header of a
# 32-bit x86 executable or shared object; F opens the emulator now, so the
# chroot need not hold it.
binfmt_i386() {
    printf ':qx-i386:M::%s:%s:%s:F' \
        '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00' \
        '\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' "$1"
}

# Runs "$@" as the first process of a new user, mount and pid namespace, as
# its root, with the machine's user and group ids mapped one to one (files in
# the root keep their owners). Every process left in it ends when "$@" does
# (the pid namespace), and when this shell's process dies (--kill-child).
in_namespace() {
    local tmp pid status=0
    tmp=$(mktemp -d)
    mkfifo "$tmp/go"
    # The maps can only be written once the namespace exists; the program is
    # started (exec) after that, so it holds every capability in it.
    unshare --user --mount --pid --fork --propagation private --kill-child \
        /bin/sh -c 'read -r _ <"$0" && exec "$@"' "$tmp/go" "$@" &
    pid=$!
    while kill -0 "$pid" 2>/dev/null && [ "$(readlink "/proc/$pid/ns/user")" = "$(readlink /proc/self/ns/user)" ]; do
        sleep 0.01
    done
    if echo "0 0 4294967295" >"/proc/$pid/uid_map" 2>/dev/null && echo "0 0 4294967295" >"/proc/$pid/gid_map" 2>/dev/null; then
        echo go >"$tmp/go"
    else
        kill "$pid" 2>/dev/null
    fi
    wait "$pid" || status=$?
    rm -rf "$tmp"
    return $status
}

# The first process of the namespace: mounts what the command needs, asks
# whether the kernel runs i386 code with no handler but its own, makes the
# emulator the handler when it does not (and the emulator is there), then
# runs the command. $1 is a folder holding exit42, $2 the root or "-" (the
# answer alone: "native", "emulated", or why neither, on stdout).
inside='
set -u
probe=$1 root=$2 qemu=$3 binfmt=$4
shift 4
mount -t proc proc /proc || { echo "cannot mount /proc in a private pid namespace"; exit 1; }
if ! mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null; then
    echo "this kernel ($(uname -r)) has no private binfmt_misc for a user namespace (6.7 or later has)"
    exit 1
fi
status=0
"$probe/exit42" 2>/dev/null || status=$?
if [ $status -eq 42 ]; then
    way=native
elif [ -x "$qemu" ] || [ "$root" = - ]; then
    way=emulated
    if [ -x "$qemu" ]; then
        printf "%s" "$binfmt" >/proc/sys/fs/binfmt_misc/register || { echo "cannot register the emulator"; exit 1; }
    fi
else
    echo "this kernel does not run i386 code and the emulator is missing ($qemu)"
    exit 1
fi
if [ "$root" = - ]; then
    echo $way
    exit 0
fi
mount -t proc proc "$root/proc"
mount --rbind /dev "$root/dev"
[ ! -d "$root/sys" ] || mount --rbind /sys "$root/sys"
# The same fonts as the machine'"'"'s own (64-bit) Wine uses, read only
# (QX_WINE32_OWN_FONTS=1: the root'"'"'s own, as while it is made).
for dir in /etc/fonts /usr/share/fonts /usr/share/fontconfig; do
    [ -d "$dir" ] && [ "${QX_WINE32_OWN_FONTS:-}" != 1 ] || continue
    mkdir -p "$root$dir"
    mount --bind "$dir" "$root$dir" && mount -o remount,bind,ro "$root$dir"
done
while [ "$1" != -- ]; do
    mkdir -p "$root$1"
    mount --bind "$1" "$root$1"
    shift
done
shift
status=0
chroot "$root" "$@" || status=$?
# The last Wine process of a prefix leaves its server running a moment; it
# writes the registry when it ends, which must happen before the namespace
# goes (that ends it at once).
if [ -n "${WINEPREFIX:-}" ] && [ -d "$root$WINEPREFIX" ]; then
    chroot "$root" wineserver -w 2>/dev/null || true
fi
exit $status'

# How the root's programs can run here: prints "native" or "emulated", or
# why neither and returns 1.
way() {
    local tmp answer status=0
    case $(uname -m) in
        x86_64 | i?86) ;;
        *) echo "not an x86 machine ($(uname -m))"; return 1 ;;
    esac
    [ "$(id -u)" -eq 0 ] || { echo "the 32-bit Wine root needs root to enter (chroot and mounts)"; return 1; }
    command -v unshare >/dev/null || { echo "unshare (util-linux) is missing"; return 1; }
    tmp=$(mktemp -d)
    if ! make_exit42 "$tmp"; then
        rm -rf "$tmp"
        echo "binutils cannot make an i386 program to try the kernel with"
        return 1
    fi
    answer=$(in_namespace /bin/sh -c "$inside" inside "$tmp" - "$qemu" "$(binfmt_i386 "$qemu")" 2>&1) || status=$?
    if [ $status -ne 0 ] || [ -z "$answer" ]; then
        # No private namespace: only a machine that runs i386 code itself
        # can go on, chrooted as root in a mount namespace.
        local native=0
        "$tmp/exit42" 2>/dev/null || native=$?
        rm -rf "$tmp"
        if [ $native -eq 42 ] && [ -z "$(grep -l 'magic 7f454c46010101' /proc/sys/fs/binfmt_misc/* 2>/dev/null)" ]; then
            echo chroot
            return 0
        fi
        echo "${answer:-no user namespace} (and this kernel does not run i386 code itself)"
        return 1
    fi
    rm -rf "$tmp"
    echo "$answer"
}
# The machine's Debian mirror and release, as its apt sources name them.
mirror() {
    local uri suite
    if compgen -G '/etc/apt/sources.list.d/*.sources' >/dev/null; then
        # deb822: the first stanza of type deb whose suites hold the release
        # itself (not -updates or -security alone).
        read -r uri suite < <(awk '
            BEGIN { RS = ""; FS = "\n" }
            {
                uri = ""; suite = ""; deb = 0
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^Types:.*(^|[ \t])deb([ \t]|$)/) deb = 1
                    if ($i ~ /^URIs:/) { split($i, a, /[ \t]+/); uri = a[2] }
                    if ($i ~ /^Suites:/) {
                        n = split($i, s, /[ \t]+/)
                        for (j = 2; j <= n; j++) if (s[j] !~ /-/) { suite = s[j]; break }
                    }
                }
                if (deb && uri != "" && suite != "") { print uri, suite; exit }
            }' /etc/apt/sources.list.d/*.sources) || true
    fi
    if [ -z "${uri:-}" ] && [ -f /etc/apt/sources.list ]; then
        read -r uri suite < <(awk '$1 == "deb" && $3 !~ /-/ {
            i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } print $i, $(i + 1); exit }' /etc/apt/sources.list) || true
    fi
    [ -n "${uri:-}" ] || die "no Debian mirror found in the apt sources"
    echo "$uri ${suite:-bookworm}"
}

# Unpacks qemu-i386 from Debian's qemu-user package of the backports suite
# ($2-backports) of the mirror $1 into $qemu. apt works with a configuration,
# package lists and cache of its own, so the machine's sources and lists stay
# as they are; it checks the lists' signatures with the machine's keyrings.
fetch_emulator() {
    local uri=$1 suite=$2 apt=$root/.qx/apt deb
    rm -rf "$apt"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$apt/preferences.d"
    echo "deb $uri $suite-backports main" >"$apt/sources.list"
    local opts=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o "Dir::Etc::sourceparts=$apt/sources.list.d"
                -o "Dir::Etc::preferencesparts=$apt/preferences.d" -o "Dir::State::Lists=$apt/lists"
                -o "Dir::Cache=$apt/cache" -o "Dir::State::status=/dev/null" -o "APT::Get::List-Cleanup=0")
    apt-get "${opts[@]}" update -qq || return 1
    (cd "$apt" && apt-get "${opts[@]}" download -qq "qemu-user/$suite-backports") || return 1
    deb=$(ls "$apt"/qemu-user_*.deb | head -1)
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$apt" ./usr/bin/qemu-i386 || return 1
    # Only a program that needs no library can be the handler in the root.
    file -b "$apt/usr/bin/qemu-i386" 2>/dev/null | grep -q 'statically linked' ||
        ! readelf -l "$apt/usr/bin/qemu-i386" | grep -q INTERP || { echo "qemu-i386 is not a static program"; return 1; }
    install -m 755 "$apt/usr/bin/qemu-i386" "$qemu"
    echo "wine32.sh: $("$qemu" --version | head -1)"
    rm -rf "$apt"
}

# Builds the fault fix for the emulated root (tools/wine32-trapfix.c) against
# the root's own C library and preloads it into every process there.
install_trapfix() {
    local libc obj
    libc=$(ls "$root"/usr/lib/i386-linux-gnu/libc.so.6 "$root"/lib/i386-linux-gnu/libc.so.6 2>/dev/null | head -1)
    [ -n "$libc" ] || { echo "no i386 C library in the root"; return 1; }
    obj=$(mktemp -d)
    gcc -m32 -O2 -fPIC -ffreestanding -fno-stack-protector -c "$here/wine32-trapfix.c" -o "$obj/trapfix.o" &&
        ld -m elf_i386 -shared -o "$root/usr/local/lib/qx-wine32-trapfix.so" "$obj/trapfix.o" "$libc" || { rm -rf "$obj"; return 1; }
    rm -rf "$obj"
    echo /usr/local/lib/qx-wine32-trapfix.so >"$root/etc/ld.so.preload"
}

# What Wine needs in the root beyond its packages' dependencies: the X
# libraries it loads when it finds them, its own fonts (as the machine's Wine has
# them) and the fonts' configuration tools.
extras="fonts-wine libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxext6 libxfixes3 libxxf86vm1 fontconfig libgnutls30"

setup() {
    local how=$1
    [ -f "$ready" ] && return 0
    command -v debootstrap >/dev/null || die "debootstrap is not installed"
    mkdir -p "$(dirname "$root")"
    (
        flock 9
        [ -f "$ready" ] && exit 0
        local start uri suite
        start=$(date +%s)
        # The root's own packages go into the root, not onto the machine's
        # fonts, which its runs see read only.
        export QX_WINE32_OWN_FONTS=1
        read -r uri suite < <(mirror)
        echo "wine32.sh: making the i386 Debian $suite root with Wine in $root (once; $how)"
        rm -rf "$root"
        mkdir -p "$root/.qx"
        if [ "$how" = emulated ]; then
            # The first stage only unpacks; the second runs the root's own
            # programs, under the emulator.
            debootstrap --arch=i386 --variant=minbase --foreign "$suite" "$root" "$uri" >"$root.log" 2>&1 \
                || { tail -20 "$root.log" >&2; die "debootstrap failed (whole log in $root.log)"; }
            fetch_emulator "$uri" "$suite" >>"$root.log" 2>&1 \
                || { tail -20 "$root.log" >&2; die "could not fetch qemu-i386 from $suite-backports (log in $root.log)"; }
            # A user namespace cannot make device nodes: debootstrap leaves
            # them to the container, which binds the machine's /dev.
            in_root env container=lxc /debootstrap/debootstrap --second-stage >>"$root.log" 2>&1 \
                || { tail -20 "$root.log" >&2; die "debootstrap's second stage failed (log in $root.log)"; }
        else
            debootstrap --arch=i386 --variant=minbase "$suite" "$root" "$uri" >"$root.log" 2>&1 \
                || { tail -20 "$root.log" >&2; die "debootstrap failed (whole log in $root.log)"; }
        fi
        # Nothing inside starts services while packages are installed.
        printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
        chmod +x "$root/usr/sbin/policy-rc.d"
        in_root apt-get update -qq >>"$root.log" 2>&1 || die "apt-get update failed in the root (log in $root.log)"
        # shellcheck disable=SC2086
        in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wine wine32 $extras \
            >>"$root.log" 2>&1 || { tail -20 "$root.log" >&2; die "installing Wine in the root failed (log in $root.log)"; }
        in_root apt-get clean
        if [ "$how" = emulated ]; then
            install_trapfix >>"$root.log" 2>&1 || die "could not build the fault fix (log in $root.log)"
        fi
        touch "$ready"
        echo "wine32.sh: the root is ready after $(($(date +%s) - start)) s"
    ) 9>"$root.lock"
    [ -f "$ready" ]
}

# Runs a command inside the root: in the private namespaces (native or
# emulated, as the kernel answers there), or on a machine without user
# namespaces that runs i386 code, chrooted in a private mount namespace. The
# mounts made here vanish with the command; nothing is left mounted or
# registered on the machine whatever happens to it.
in_root() {
    local binds=() tmp status=0
    while [ "${1:-}" = --bind ]; do
        binds+=("$(cd "$2" && pwd)")
        shift 2
    done
    [ -d /tmp/.X11-unix ] && binds+=(/tmp/.X11-unix)
    if [ "$how" = chroot ]; then
        unshare --mount --propagation private /bin/sh -eu -c '
            root=$1; shift
            mount -t proc proc "$root/proc"
            mount --rbind /dev "$root/dev"
            while [ "$1" != -- ]; do
                mkdir -p "$root$1"
                mount --bind "$1" "$root$1"
                shift
            done
            shift
            exec chroot "$root" "$@"' wine32 "$root" "${binds[@]}" -- "$@"
        return
    fi
    tmp=$(mktemp -d)
    make_exit42 "$tmp" || { rm -rf "$tmp"; die "binutils cannot make an i386 program"; }
    in_namespace /bin/sh -c "$inside" inside "$tmp" "$root" "$qemu" "$(binfmt_i386 "$qemu")" "${binds[@]}" -- "$@" || status=$?
    rm -rf "$tmp"
    return $status
}

[ $# -ge 1 ] || die "usage: wine32.sh check | setup | run [--bind PATH]... COMMAND..."
cmd=$1
shift
case $cmd in
    check | setup)
        if ! how=$(way); then
            echo "SKIP: 32-bit Wine cannot run here: $how"
            exit $skip
        fi
        if [ "$cmd" = check ]; then
            case $how in
                native) echo "run natively: this kernel runs i386 code (the root chrooted in a private namespace)" ;;
                chroot) echo "run natively: this kernel runs i386 code (the root chrooted; no user namespaces)" ;;
                emulated) echo "run under qemu-i386 in a private namespace: this kernel refuses i386 code" ;;
            esac
        else
            setup "$how"
        fi
        ;;
    run)
        [ -f "$ready" ] || die "the root is not made yet (wine32.sh setup)"
        how=namespace
        if ! [ -x "$qemu" ] && ! how=$(way); then
            die "32-bit Wine cannot run here: $how"
        fi
        [ "$how" = chroot ] || how=namespace
        # Each run's namespace ends its own wineserver (after it has written
        # the registry): a later run has none to stop or wait for, and
        # starting one only to find that out costs seconds under emulation.
        args=("$@")
        while [ "${args[0]:-}" = --bind ]; do args=("${args[@]:2}"); done
        if [ "$how" = namespace ] && [ "${args[0]:-}" = wineserver ] && [ ${#args[@]} -eq 2 ] &&
            { [ "${args[1]}" = -k ] || [ "${args[1]}" = -w ]; }; then
            exit 0
        fi
        in_root "$@"
        ;;
    *)
        die "unknown command $cmd"
        ;;
esac
