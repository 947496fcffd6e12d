#!/usr/bin/env bash
# Makes the demo installation media: setup.exe with SERVER15.CAB and its
# further volumes beside it, the payload being the stand-in server programs
# of the same Windows build and the sample data files. The set's manifest
# (SERVER15.SHA256) lies beside it and is sealed into setup.exe, which then
# checks every volume before it uses it.
#
# Usage: demo/make_media.sh WINDOWS_BUILD_DIR QXARC MEDIA_DIR [OPTION...]
#   --product-version V     the product version sealed into each setup.exe: what the
#                           installed programs' entry, the log and `qxarc list` show
#   --single-file FILE      also make FILE: one setup.exe that carries the whole set
#   --key KEY --cert CERT   sign each setup.exe made (Authenticode, with osslsigncode)
#                           with this private key and certificate chain (PEM or DER files)
#   --pkcs11-module MODULE  the key is kept on a PKCS#11 token: KEY is then its pkcs11: URI
#                           (or id) and MODULE the token's PKCS#11 library
#   --pass-file FILE        the key's password, read from FILE (never given on a command line)
#   --timestamp URL         time-stamp each signature at this RFC 3161 server
set -euo pipefail
usage() { sed -n '8,18p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[ $# -ge 3 ] || usage
build=$1 qxarc=$2 media=$3
shift 3
single= key= cert= module= pass_file= timestamp= version=
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --single-file) single=$2 ;;
    --product-version) version=$2 ;;
    --key) key=$2 ;;
    --cert) cert=$2 ;;
    --pkcs11-module) module=$2 ;;
    --pass-file) pass_file=$2 ;;
    --timestamp) timestamp=$2 ;;
    *) usage ;;
  esac
  shift 2
done
if [ -n "$key$cert" ] && { [ -z "$key" ] || [ -z "$cert" ]; }; then
  echo "make_media.sh: signing needs both --key and --cert" >&2
  exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/demo/qxserv32.exe" "$build/demo/Confgnet.exe" "$here"/payload/* "$stage/"
rm -rf "$media"
mkdir -p "$media"
pack() {
  "$qxarc" pack -o "$media/SERVER15.CAB" --title "Servidor Quorvex 1.5.2" --prefix 'C:\VELDARIM\SERVER152\' "$@" "$stage"
}
# The set spans three disks, so that the disk question shows twice: the
# volume size is two fifths of what the whole set takes.
pack >/dev/null
stored=$(stat -c %s "$media/SERVER15.CAB")
pack --volume-size $((stored * 2 / 5 / 1024 + 1))
count=$(ls "$media"/SERVER15.CAB "$media"/SERVER15.[0-9][0-9][0-9] | wc -l)
[ "$count" -eq 3 ] || { echo "make_media.sh: the set took $count volumes, not 3" >&2; exit 1; }

# Sealing comes before signing: the signature must cover the manifest (and
# the embedded set), and nothing may be appended after it.
seal_args=()
[ -z "$version" ] || seal_args=(--product-version "$version")
"$qxarc" seal "${seal_args[@]}" -o "$media/setup.exe" "$build/installer/setup.exe" "$media/SERVER15.CAB"
if [ -n "$single" ]; then
  mkdir -p "$(dirname "$single")"
  "$qxarc" seal --embed "${seal_args[@]}" -o "$single" "$build/installer/setup.exe" "$media/SERVER15.CAB"
fi

sign() {
  local program=$1
  local args=(sign -h sha256 -n "Quorvex Setup" -key "$key")
  if [ -n "$module" ]; then
    args+=(-pkcs11module "$module" -certs "$cert")
  else
    args+=(-certs "$cert")
  fi
  [ -n "$pass_file" ] && args+=(-readpass "$pass_file")
  [ -n "$timestamp" ] && args+=(-ts "$timestamp")
  rm -f "$program.signed"
  osslsigncode "${args[@]}" -in "$program" -out "$program.signed" >/dev/null
  mv "$program.signed" "$program"
  echo "signed: $program"
}
if [ -n "$key" ]; then
  command -v osslsigncode >/dev/null || { echo "make_media.sh: osslsigncode is not installed" >&2; exit 1; }
  sign "$media/setup.exe"
  [ -z "$single" ] || sign "$single"
fi
