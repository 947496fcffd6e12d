#!/usr/bin/env bash
# signed_media.sh WINDOWS_BUILD_DIR QXARC MEDIA_DIR
#
# Makes the demo media of a Windows build the way a vendor ships them, signed
# with a throw-away key and certificate made here and removed afterwards, and
# lays out in MEDIA_DIR what the install tests run:
#   MEDIA_DIR/            setup.exe (manifest sealed, signed) and the three volumes
#   MEDIA_DIR/single/     setup.exe alone, carrying the whole set (signed)
#   MEDIA_DIR/damaged/    the loose media with one byte of SERVER15.002 changed
#   MEDIA_DIR/sha256sum/  the loose media, their manifest made with `sha256sum SERVER15.*`
#                         (.002, .003, then .CAB) and sealed from it; single/setup.exe
#                         carries the set, sealed from the same manifest (unsigned)
#   MEDIA_DIR/lower/single/  setup.exe carrying the set, sealed from a manifest whose
#                         lines are reversed and in lower case (unsigned)
# Then checks that the signatures cover the programs whole: osslsigncode
# verifies both, and no longer does once a byte of the sealed manifest or of
# the embedded set is changed.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: signed_media.sh WINDOWS_BUILD_DIR QXARC MEDIA_DIR" >&2; exit 2; }
build=$1 qxarc=$2 media=$3
here=$(cd "$(dirname "$0")" && pwd)
keys=$(mktemp -d)
trap 'rm -rf "$keys"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quorvex test signer (throw-away)" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$keys/key.pem" -out "$keys/cert.pem" 2>/dev/null
"$here/../../demo/make_media.sh" "$build" "$qxarc" "$media" --single-file "$media/single/setup.exe" \
  --product-version 1.5.2 \
  --key "$keys/key.pem" --cert "$keys/cert.pem"

mkdir -p "$media/damaged"
cp "$media/setup.exe" "$media"/SERVER15.CAB "$media"/SERVER15.0?? "$media/damaged/"
flip() {  # flip FILE OFFSET: one bit of one byte
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  printf "$(printf '\\%03o' $((byte ^ 1)))" | dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}
flip "$media/damaged/SERVER15.002" $(($(stat -c %s "$media/damaged/SERVER15.002") / 2))

fail=0
# An older version's media: the same set, sealed as 1.5.1 (nothing may change over 1.5.2).
mkdir -p "$media/older"
cp "$media"/SERVER15.* "$media/older/"
"$qxarc" seal --product-version 1.5.1 -o "$media/older/setup.exe" "$build/installer/setup.exe" "$media/older/SERVER15.CAB" \
  >/dev/null || fail=1
# Manifests made by hand with the common tool, in its order and in others:
# the seal puts the set in its own order, and proves the program reads back.
unsigned="$build/installer/setup.exe"
for made in sha256sum lower; do
  mkdir -p "$media/$made/single"
  cp "$media"/SERVER15.CAB "$media"/SERVER15.0?? "$media/$made/"
done
(cd "$media/sha256sum" && sha256sum SERVER15.* >SERVER15.SHA256)
(cd "$media/lower" && sha256sum SERVER15.003 SERVER15.002 SERVER15.CAB | sed 's/  SERVER15/  server15/' >SERVER15.SHA256)
if [ "$(awk 'NR == 1 { print $2 }' "$media/sha256sum/SERVER15.SHA256")" != SERVER15.002 ]; then
  echo "FAIL the common tool's manifest does not begin with SERVER15.002:"; cat "$media/sha256sum/SERVER15.SHA256"; fail=1
fi
"$qxarc" seal -o "$media/sha256sum/setup.exe" "$unsigned" "$media/sha256sum/SERVER15.CAB" || fail=1
"$qxarc" seal --embed -o "$media/sha256sum/single/setup.exe" "$unsigned" "$media/sha256sum/SERVER15.CAB" || fail=1
"$qxarc" seal --embed -o "$media/lower/single/setup.exe" "$unsigned" "$media/lower/SERVER15.CAB" || fail=1
for program in "$media/sha256sum/setup.exe" "$media/sha256sum/single/setup.exe" "$media/lower/single/setup.exe"; do
  if "$qxarc" test "$program" >"$keys/test.txt" 2>&1; then
    echo "ok   qxarc test: $(tail -1 "$keys/test.txt")"
  else
    echo "FAIL qxarc test $program"; cat "$keys/test.txt"; fail=1
  fi
done

verify() {  # verify FILE: 0 when the signature holds for every byte it covers
  osslsigncode verify -CAfile "$keys/cert.pem" -in "$1" >"$keys/verify.txt" 2>&1
}
for program in "$media/setup.exe" "$media/single/setup.exe"; do
  if verify "$program"; then
    echo "ok   signature verified: $program"
  else
    echo "FAIL signature not verified: $program"; cat "$keys/verify.txt"; fail=1
  fi
  # The sealed part is found behind the signature, and the set checks out.
  if "$qxarc" test "$program" >"$keys/test.txt" 2>&1; then
    echo "ok   qxarc test: $(tail -1 "$keys/test.txt")"
  else
    echo "FAIL qxarc test $program"; cat "$keys/test.txt"; fail=1
  fi
done
sed -n '/^Signature Index/,$p' "$keys/verify.txt"

# One byte changed where only the signature guards it.
manifest_at() { grep -boa "# SHA-256 dos volumes" "$1" | tail -1 | cut -d: -f1; }
cp "$media/setup.exe" "$keys/manifest.exe"
flip "$keys/manifest.exe" $(($(manifest_at "$keys/manifest.exe") + 70))
cp "$media/single/setup.exe" "$keys/set.exe"
flip "$keys/set.exe" $(($(manifest_at "$keys/set.exe") - 100))
for changed in manifest set; do
  if verify "$keys/$changed.exe"; then
    echo "FAIL signature still verified after a byte of the sealed $changed changed"; fail=1
  else
    echo "ok   signature refused after a byte of the sealed $changed changed: $(grep -m1 -i 'mismatch\|failed' "$keys/verify.txt")"
  fi
done
# What the signature guards, qxarc checks too: the changed volume is named.
if "$qxarc" test "$keys/set.exe" >"$keys/test.txt" 2>&1; then
  echo "FAIL qxarc test passed a changed embedded set"; fail=1
else
  echo "ok   qxarc test refused the changed embedded set: $(tail -1 "$keys/test.txt")"
fi
exit $fail
