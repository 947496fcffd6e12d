#!/usr/bin/env bash
# Installs what the tests need, builds every tree (native, sanitized, and the
# Windows builds when their compilers are present) and runs all tests through
# one ctest run.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
qx_install_deps test

jobs=$(nproc)
windows_args=()
if [ -f cmake/toolchain-mingw-x86_64.cmake ]; then
  cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-win64 -j"$jobs"
  windows_args+=("-DQX_WIN64_DIR=$PWD/build-win64")
fi
if [ -f cmake/toolchain-mingw-i686.cmake ]; then
  cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-win32 -j"$jobs"
  windows_args+=("-DQX_WIN32_DIR=$PWD/build-win32")
fi
cmake -S . -B build-asan -DQX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WITH_EXTRAS=OFF >/dev/null
cmake --build build-asan -j"$jobs"

# The restore reads ahead on a second thread: the programs that restore are
# built once more with ThreadSanitizer (clang) and run as threads.* tests.
CC=clang CXX=clang++ cmake -S . -B build-tsan -DQX_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WITH_EXTRAS=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target thread_tests

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "-DQX_ASAN_DIR=$PWD/build-asan" "-DQX_TSAN_DIR=$PWD/build-tsan" \
  "${windows_args[@]}" >/dev/null
cmake --build build -j"$jobs"
cd build
# ctest shows no output for a skipped test: say here how the 32-bit Wine tests
# run (natively or under the emulator), or why they will be skipped.
../tools/wine32.sh check 2>&1 | sed 's/^/test.sh: wine32.* /' || true
ctest --output-on-failure -j"$jobs" --timeout 900
