#!/bin/sh
# check_imports.sh OBJDUMP EXE
# The product is one file that runs on a bare Windows: a GUI program for its
# architecture, importing only DLLs that every Windows has (the C and C++
# runtimes are linked in, not fetched from libstdc++-6.dll and friends),
# carrying its manifest (run as the user who starts it) and its version.
set -eu
objdump=$1
exe=$2
allowed="kernel32.dll user32.dll gdi32.dll comctl32.dll shell32.dll ole32.dll oleaut32.dll advapi32.dll msvcrt.dll"

if [ ! -f "$exe" ]; then
    echo "FAIL: $exe is missing"
    exit 1
fi
headers=$("$objdump" -p "$exe")
status=0

case "$objdump" in
    i686-*) format=pei-i386 ;;
    *) format=pei-x86-64 ;;
esac
if ! printf '%s\n' "$headers" | grep -q "file format $format"; then
    echo "FAIL: $exe is not $format"
    status=1
fi
if ! printf '%s\n' "$headers" | grep -Eq '^Subsystem[[:space:]]+0+2[[:space:]]'; then
    echo "FAIL: $exe is not a Windows GUI program"
    status=1
fi

dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
if [ -z "$dlls" ]; then
    echo "FAIL: no imports found in $exe"
    exit 1
fi
for dll in $dlls; do
    case " $allowed " in
        *" $dll "*) echo "ok   imports $dll" ;;
        *) echo "FAIL imports $dll, which not every Windows has"; status=1 ;;
    esac
done

windres=${objdump%objdump}windres
if command -v "$windres" >/dev/null; then
    resources=$("$windres" -i "$exe" -O rc 2>/dev/null || true)
    for want in 'requestedExecutionLevel level=""asInvoker""' 'VERSIONINFO' 'Microsoft.Windows.Common-Controls'; do
        if printf '%s\n' "$resources" | grep -qF "$want"; then
            echo "ok   resource $want"
        else
            echo "FAIL resource $want is missing"
            status=1
        fi
    done
fi
exit $status
