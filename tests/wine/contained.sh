#!/bin/bash
# contained.sh WINE32_SH
#
# The 32-bit Wine's way of running i386 programs stays inside its own
# namespace: while a program of the root runs, and after it, the machine
# itself runs a static i386 program exactly as it did before (natively, or
# refused), no handler named qx-i386 is registered in the machine's
# binfmt_misc, and nothing of the root is mounted on the machine.
# Exit 77 (skipped) where the 32-bit Wine cannot run.
set -u
wine32=$1
root=${QX_WINE32_ROOT:-/var/cache/qx-wine32}
"$wine32" check >/dev/null || exit 77

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '.globl _start\n_start:\n movl $1, %%eax\n movl $42, %%ebx\n int $0x80\n' >"$tmp/exit42.s"
as --32 -o "$tmp/exit42.o" "$tmp/exit42.s" && ld -m elf_i386 -static -o "$tmp/exit42" "$tmp/exit42.o" ||
    { echo "cannot make the i386 program"; exit 2; }
on_machine() { local s=0; "$tmp/exit42" 2>/dev/null || s=$?; echo $s; }

failures=0
check() { # what, found, wanted
    if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: $2, not $3"; failures=$((failures + 1)); fi
}
traces() {
    local found=
    grep -q " $root[/ ]" /proc/self/mounts && found="$found mounts"
    [ -e /proc/sys/fs/binfmt_misc/qx-i386 ] && found="$found handler"
    echo "${found:-none}"
}

before=$(on_machine)
check "nothing of the root on the machine before" "$(traces)" none
# A program of the root (its own i386 shell) runs in its namespace until the
# checks below are done: it says when it runs, and is told when to end.
token=qx-contained-$$
"$wine32" run /bin/sh -c 'touch "/tmp/$1.running"; while [ ! -e "/tmp/$1.done" ]; do sleep 0.2; done' sh "$token" &
runner=$!
for _ in $(seq 3000); do
    [ -e "$root/tmp/$token.running" ] || ! kill -0 $runner 2>/dev/null && break
    sleep 0.1
done
check "the root's program runs" "$([ -e "$root/tmp/$token.running" ] && echo yes)" yes
check "the machine runs an i386 program as before, while the root's runs" "$(on_machine)" "$before"
check "nothing of the root on the machine while it runs" "$(traces)" none
touch "$root/tmp/$token.done"
wait $runner
check "the root's program ended well" "$?" 0
check "the machine runs an i386 program as before, after" "$(on_machine)" "$before"
check "nothing of the root on the machine after" "$(traces)" none
rm -f "$root/tmp/$token.running" "$root/tmp/$token.done"
[ $failures -eq 0 ]
