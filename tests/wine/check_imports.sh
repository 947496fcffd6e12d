#!/bin/sh
# check_imports.sh OBJDUMP EXE
# The product is one file that runs on a bare Windows and is safe to run from
# a folder that holds other files: a GUI program for its architecture,
# importing at load time only DLLs that Windows always takes from its own
# folder (the C and C++ runtimes are linked in, and comctl32 is loaded once the
# DLL search is restricted), built for address-space randomisation and
# no-execute data (high-entropy addresses on x86_64), carrying its manifest
# (run as the user who starts it, aware of each monitor's scale, the systems
# it was tested on, themed controls) and its version.
set -eu
objdump=$1
exe=$2
known="kernel32.dll user32.dll gdi32.dll shell32.dll ole32.dll oleaut32.dll advapi32.dll msvcrt.dll"

if [ ! -f "$exe" ]; then
    echo "FAIL: $exe is missing"
    exit 1
fi
headers=$("$objdump" -p "$exe")
status=0
check() { # check DESCRIPTION COMMAND...
    what=$1
    shift
    if "$@"; then echo "ok   $what"; else echo "FAIL $what"; status=1; fi
}
has_line() { printf '%s\n' "$headers" | grep -Eq "$1"; }

case "$objdump" in
    i686-*) format=pei-i386 arch=i686 ;;
    *) format=pei-x86-64 arch=x86_64 ;;
esac
check "file format $format" has_line "file format $format\$"
check "a Windows GUI program" has_line '^Subsystem[[:space:]]+0+2[[:space:]]'

dlls=$(printf '%s\n' "$headers" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
if [ -z "$dlls" ]; then
    echo "FAIL: no imports found in $exe"
    exit 1
fi
for dll in $dlls; do
    case " $known " in
        *" $dll "*) echo "ok   imports $dll" ;;
        *) echo "FAIL imports $dll, which Windows does not always take from its own folder"; status=1 ;;
    esac
done

# The flags mean something only with the relocations kept.
check "relocations kept (.reloc)" sh -c "'$objdump' -h '$exe' | grep -q '[[:space:]]\\.reloc[[:space:]]'"
check "address-space randomisation (DYNAMIC_BASE)" has_line '^[[:space:]]+DYNAMIC_BASE$'
check "no-execute data (NX_COMPAT)" has_line '^[[:space:]]+NX_COMPAT$'
if [ "$arch" = x86_64 ]; then
    check "high-entropy addresses (HIGH_ENTROPY_VA)" has_line '^[[:space:]]+HIGH_ENTROPY_VA$'
fi

windres=${objdump%objdump}windres
if ! command -v "$windres" >/dev/null; then
    echo "FAIL: $windres is missing, the resources cannot be read"
    exit 1
fi
resources=$("$windres" -i "$exe" -O rc 2>/dev/null || true)
has_resource() { printf '%s\n' "$resources" | grep -Eq "$1"; }
check "manifest: runs as the user who starts it (asInvoker)" has_resource 'requestedExecutionLevel level=""asInvoker""'
check "manifest: per-monitor scale awareness (dpiAwareness PerMonitorV2)" \
    has_resource '<dpiAwareness[^>]*>[^<]*PerMonitorV2[^<]*</dpiAwareness>'
check "manifest: per-monitor or system-wide scale awareness for older Windows (dpiAware true/pm)" \
    has_resource '<dpiAware [^>]*>true/pm</dpiAware>'
for os in '{35138b9a-5d96-4fbd-8e2d-a2440225f93a} Windows 7' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a} Windows 10 and 11'; do
    check "manifest: supportedOS ${os#* }" has_resource "supportedOS Id=\"\"${os%% *}\"\""
done
check "manifest: themed common controls (version 6)" has_resource 'Microsoft.Windows.Common-Controls"" version=""6\.0\.0\.0""'
check "version resource (VERSIONINFO)" has_resource '^1 VERSIONINFO'
check "version resource: file version" has_resource 'VALUE "FileVersion", "[0-9]+\.[0-9]+\.[0-9]+"'
exit $status
