#!/usr/bin/env bash
# wine32.sh check | setup | run [--bind PATH]... COMMAND...
#
# 32-bit Wine for running the i686 programs: Debian's own i386 Wine, in an
# i386 Debian 12 root of its own (debootstrap), so that the machine's own
# packages stay as they are. The root is made once and reused by every build
# tree and every run.
#
#   check    exits 0 when this machine can run the 32-bit Wine; otherwise
#            prints why not and exits 77 (the tests count that as skipped)
#   setup    makes the root when it is missing (a minute or two, 1.7 GB);
#            a second call returns at once
#   run      runs COMMAND inside the root, in a mount namespace of its own
#            where /proc, /dev, the X server's sockets and each --bind PATH
#            (at the same path) are visible; the mounts go with the command
#
# Environment:
#   QX_WINE32_ROOT   where the root lives (default /var/cache/qx-wine32): outside
#                    the build trees, so a clean build does not fetch it again
set -euo pipefail

root=${QX_WINE32_ROOT:-/var/cache/qx-wine32}
ready=$root/.qx-wine32-ready
skip=77

die() { echo "wine32.sh: $*" >&2; exit 1; }

# Whether the kernel runs 32-bit x86 code, asked of a tiny static i386
# program that only exits: no 32-bit C library is needed for it.
kernel_runs_i386() {
    local tmp status=0
    tmp=$(mktemp -d)
    printf '.globl _start\n_start:\n movl $1, %%eax\n movl $42, %%ebx\n int $0x80\n' >"$tmp/exit42.s"
    if ! as --32 -o "$tmp/exit42.o" "$tmp/exit42.s" 2>/dev/null \
        || ! ld -m elf_i386 -static -o "$tmp/exit42" "$tmp/exit42.o" 2>/dev/null; then
        rm -rf "$tmp"
        echo "binutils cannot make an i386 program to try the kernel with"
        return 1
    fi
    "$tmp/exit42" 2>/dev/null || status=$?
    rm -rf "$tmp"
    if [ "$status" -ne 42 ]; then
        echo "this kernel does not run 32-bit x86 programs (a static i386 program exited with $status, not 42)"
        return 1
    fi
}

# Why this machine cannot run the 32-bit Wine, or nothing when it can.
why_not() {
    case $(uname -m) in
        x86_64 | i?86) ;;
        *) echo "not an x86 machine ($(uname -m))"; return ;;
    esac
    kernel_runs_i386 || return 0
    # Entering the root (chroot, bind mounts) takes the administrator.
    [ "$(id -u)" -eq 0 ] || { echo "the 32-bit Wine root needs root to enter (chroot and bind mounts)"; return; }
    command -v unshare >/dev/null || { echo "unshare (util-linux) is missing"; return; }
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

setup() {
    [ -f "$ready" ] && return 0
    command -v debootstrap >/dev/null || die "debootstrap is not installed"
    mkdir -p "$(dirname "$root")"
    (
        flock 9
        [ -f "$ready" ] && exit 0
        local start uri suite
        start=$(date +%s)
        read -r uri suite < <(mirror)
        echo "wine32.sh: making the i386 Debian $suite root with Wine in $root (once)"
        rm -rf "$root"
        debootstrap --arch=i386 --variant=minbase "$suite" "$root" "$uri" >"$root.log" 2>&1 \
            || { tail -20 "$root.log" >&2; die "debootstrap failed (whole log in $root.log)"; }
        # Nothing inside starts services while packages are installed.
        printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
        chmod +x "$root/usr/sbin/policy-rc.d"
        in_root apt-get update -qq >>"$root.log" 2>&1 || die "apt-get update failed in the root (log in $root.log)"
        in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wine wine32 \
            >>"$root.log" 2>&1 || { tail -20 "$root.log" >&2; die "installing Wine in the root failed (log in $root.log)"; }
        in_root apt-get clean
        touch "$ready"
        echo "wine32.sh: the root is ready after $(($(date +%s) - start)) s"
    ) 9>"$root.lock"
    [ -f "$ready" ]
}

# Runs a command inside the root in a private mount namespace: the mounts
# made here vanish with its last process, and nothing is left mounted on the
# machine whatever happens to the command.
in_root() {
    local binds=()
    while [ "${1:-}" = --bind ]; do
        binds+=("$(cd "$2" && pwd)")
        shift 2
    done
    [ -d /tmp/.X11-unix ] && binds+=(/tmp/.X11-unix)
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
}

[ $# -ge 1 ] || die "usage: wine32.sh check | setup | run [--bind PATH]... COMMAND..."
cmd=$1
shift
case $cmd in
    check)
        reason=$(why_not)
        if [ -n "$reason" ]; then
            echo "SKIP: 32-bit Wine cannot run here: $reason"
            exit $skip
        fi
        ;;
    setup)
        reason=$(why_not)
        if [ -n "$reason" ]; then
            echo "SKIP: 32-bit Wine cannot run here: $reason"
            exit $skip
        fi
        setup
        ;;
    run)
        [ -f "$ready" ] || die "the root is not made yet (wine32.sh setup)"
        in_root "$@"
        ;;
    *)
        die "unknown command $cmd"
        ;;
esac
