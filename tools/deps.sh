# Debian packages the project needs, installed only when missing.
# Usage: source tools/deps.sh; qx_install_deps test|demo|bench
qx_install_deps() {
  local packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev
                  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
                  wine wine64 xvfb x11-utils imagemagick tzdata)
  case "$1" in
    # debootstrap makes the root of the 32-bit Wine (tools/wine32.sh).
    # openssl and osslsigncode sign the media with a throw-away key and check the signatures.
    test) packages+=(clang libclang-rt-14-dev debootstrap openssl osslsigncode) ;;
    demo) packages+=(openssl osslsigncode) ;;
    bench) packages+=(hyperfine time liblz4-dev zlib1g-dev lz4 gzip) ;;
  esac
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}
