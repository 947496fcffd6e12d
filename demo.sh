#!/usr/bin/env bash
# Builds setup.exe (the i686 product and its x86_64 twin) and the demo
# installation media, then runs the installer on the media under Wine. With a
# display, the person drives the window; without one, a private Xvfb runs and
# the driver goes through a whole fresh install, saving a screenshot at each step.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
qx_install_deps demo

jobs=$(nproc)
for arch in i686 x86_64; do
  tree=build-win32; [ $arch = x86_64 ] && tree=build-win64
  cmake -S . -B $tree -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-$arch.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build $tree -j"$jobs" --target setup qxserv32 Confgnet qxdriver
done
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs" --target qxarc

# The product's media (i686, for Windows) and the media that run here.
demo/make_media.sh build-win32 build/tools/qxarc/qxarc build-win32/media --product-version 1.5.2
demo/make_media.sh build-win64 build/tools/qxarc/qxarc build-win64/media --product-version 1.5.2
echo "demo: media for Windows in build-win32/media (copy the folder to a disk or share and run setup.exe)"

export QX_WIN64_DIR=$PWD/build-win64 QX_WINE_WORK=$PWD/build-win64/demo QX_MEDIA_DIR=$PWD/build-win64/media
prefix=$QX_WINE_WORK/wineprefix
installed=$prefix/drive_c/VELDARIM/SERVER152
if [ -n "${DISPLAY:-}" ]; then
  status=0
  tests/wine/run.sh program "$QX_MEDIA_DIR/setup.exe" || status=$?
else
  rm -rf "$installed"
  status=0
  tests/wine/run.sh driver demo/walkthrough.qxs || status=$?
  echo "demo: screenshots in $QX_WINE_WORK/walkthrough"
fi
echo "demo: installed into $installed (drive C: of the Wine prefix $prefix)"
if [ -f "$installed/qxserv32.started" ]; then
  echo "demo: the stand-in server started (its marker: $installed/qxserv32.started)"
else
  echo "demo: the stand-in server did not start"
fi
exit $status
