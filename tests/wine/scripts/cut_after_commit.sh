#!/bin/bash
# cut_after_commit.sh WINE SETUP RECORD OUT DRIVER
#
# Run where the Wine under test lives (for the 32-bit one, inside its root:
# the server this starts must live as long as the runs that close it and
# start it again). In C:\QXTEST\QSA, an installation from SETUP: its server
# runs; a /CLOSESERVER reinstall is killed (setup.exe alone, as a dropped
# remote session would end it) the instant its record shows its commit; the
# server is down then; the next daily run finishes the cut one, ends with 0
# and starts that server again. Prints "ok"/"FAIL" lines; exits 1 on a failure.
wine=$1 setup=$2 record=$3 out=$4 driver=$5
status=0
fail() { echo "FAIL: $*"; status=1; }
winpath() { printf 'Z:%s' "$1" | tr '/' '\\'; }
run_setup() { local log=$1; shift; "$wine" "$setup" "$@" "/LOG=$(winpath "$out/$log.log")"; }
drive() { "$wine" "$driver" "$(winpath "$out/$1")" >"$out/$1.out" 2>&1; }
# The installer's processes in this prefix: their command line names
# setup.exe and the folder (read without a fork: the run goes on meanwhile).
installer_pids() {
    local f p args
    for f in /proc/[0-9]*/cmdline; do
        mapfile -d '' args 2>/dev/null <"$f" || continue
        [[ "${args[*]}" == *[Ss][Ee][Tt][Uu][Pp].[Ee][Xx][Ee]*'QXTEST\QSA'* ]] || continue
        p=${f#/proc/}
        p=${p%/cmdline}
        grep -qsxzF "WINEPREFIX=$WINEPREFIX" "/proc/$p/environ" && echo "$p"
    done
}
printf 'launch C:\\QXTEST\\QSA\\qxserv32.exe C:\\QXTEST\\QSA\nruns C:\\QXTEST\\QSA\\qxserv32.exe 1\n' >"$out/serve.qxs"
printf 'runs C:\\QXTEST\\QSA\\qxserv32.exe 1\nends C:\\QXTEST\\QSA\\qxserv32.exe\n' >"$out/served.qxs"
printf 'runs C:\\QXTEST\\QSA\\qxserv32.exe 0\n' >"$out/unserved.qxs"
for attempt in 1 2 3; do
    drive serve.qxs || { fail "the server did not start: $(cat "$out/serve.qxs.out")"; break; }
    commits=$(grep -c $'^COMMIT\r$' "$record")
    run_setup cut /VERYSILENT /NOLAUNCH /FORCE /CLOSESERVER '/DIR=C:\QXTEST\QSA' >/dev/null 2>&1 &
    runner=$!
    installer=
    while kill -0 "$runner" 2>/dev/null; do
        [ -n "$installer" ] || installer=$(installer_pids | tr '\n' ' ')
        mapfile -t lines <"$record" 2>/dev/null
        n=0
        for line in "${lines[@]}"; do [ "$line" = $'COMMIT\r' ] && n=$((n + 1)); done
        [ $n -gt "$commits" ] && break
    done
    [ -n "$installer" ] && kill -KILL $installer 2>/dev/null
    wait "$runner" 2>/dev/null
    at=$(tail -n 1 "$record" | tr -d '\r' | cut -f1)
    echo "cut_after_commit.sh: the /CLOSESERVER reinstall killed with its record at: $at"
    if [ "$at" = DONE ]; then
        # Too late: the run ended whole and started its server again; once more.
        drive served.qxs || fail "the run that ended whole left no server: $(cat "$out/served.qxs.out")"
        [ $attempt -lt 3 ] || fail "the cut landed after the end three times"
        continue
    fi
    [ "$at" = COMMIT ] || fail "the cut run's record ends with $at, not COMMIT"
    drive unserved.qxs || fail "the server runs after the cut: $(cat "$out/unserved.qxs.out")"
    run_setup daily /VERYSILENT /NOLAUNCH '/DIR=C:\QXTEST\QSA'
    code=$?
    [ $code -eq 0 ] && echo "ok   the daily run after the cut ends with 0" || fail "the daily run after the cut ended with $code"
    grep -aqF 'Servidor iniciado novamente' "$out/daily.log" && echo "ok   it says the server was started again" ||
        fail "the daily run does not say it started the server again"
    [ "$(tail -n 1 "$record" | tr -d '\r')" = DONE ] && echo "ok   the cut run is finished" || fail "the cut run is not finished"
    if drive served.qxs; then
        echo "ok   one server runs after the daily run"
    else
        fail "no server after the daily run: $(cat "$out/served.qxs.out")"
    fi
    break
done
exit $status
