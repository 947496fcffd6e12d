#!/usr/bin/env bash
# Makes the demo installation media: setup.exe with SERVER15.CAB and its
# further volumes beside it, the payload being the stand-in server programs
# of the same Windows build and the sample data files.
# Usage: demo/make_media.sh WINDOWS_BUILD_DIR QXARC MEDIA_DIR
set -euo pipefail
build=$1 qxarc=$2 media=$3
here=$(cd "$(dirname "$0")" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/demo/qxserv32.exe" "$build/demo/Confgnet.exe" "$here"/payload/* "$stage/"
rm -rf "$media"
mkdir -p "$media"
cp "$build/installer/setup.exe" "$media/"
pack() {
  "$qxarc" pack -o "$media/SERVER15.CAB" --title "Servidor Quorvex 1.5.2" --prefix 'C:\VELDARIM\SERVER152\' "$@" "$stage"
}
# The set spans three disks, so that the disk question shows twice: the
# volume size is two fifths of what the whole set takes.
pack >/dev/null
stored=$(stat -c %s "$media/SERVER15.CAB")
pack --volume-size $((stored * 2 / 5 / 1024 + 1))
count=$(ls "$media"/SERVER15.* | wc -l)
[ "$count" -eq 3 ] || { echo "make_media.sh: the set took $count volumes, not 3" >&2; exit 1; }
