# Shared by the scripts: the Debian packages the project needs, installed only when
# missing (through sudo when not root).

# Everything the build, the tests and the programs need.
TBR_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev fonts-noto-cjk librsvg2-bin
  umockdev libumockdev-dev
  clang libclang-rt-14-dev
  libboost-dev
  qemu-system-x86 busybox-static cpio xz-utils zstd
  desktop-file-utils appstream dpkg-dev man-db groff-base nlohmann-json3-dev
  lintian clang-format ccache
  libgcrypt20-dev minisign
  libsystemd-dev python3-dbusmock dbus-daemon
  ansible python3-jsonschema
)

# What the windows stage of scripts/test needs (installed by that stage only): the 64-bit
# MinGW-w64 compiler with posix threads (not the mingw-w64 meta-package) and wine64; the
# GoogleTest source it cross-builds (package googletest, which libgtest-dev brings); wixl
# and msitools build and read the MSI, osslsigncode and openssl sign and check the
# programs, python3-yaml reads the winget manifests, unzip opens the zip.
TBR_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix libgcrypt-mingw-w64-dev wine64 googletest icoutils xvfb xauth fonts-wine imagemagick x11-utils
  wixl msitools osslsigncode openssl python3-yaml unzip)

# What scripts/kernel-test needs beyond the build (also part of the list above).
TBR_KERNEL_TEST_PACKAGES=(qemu-system-x86 busybox-static cpio xz-utils zstd)

tbr_ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures (once, and again for a tree made before the test rig option) and builds a
# preset; the arguments after the preset are targets.
tbr_build() {
  local preset=$1
  shift
  # Compiler cache: objects are kept across runs and clones on this machine (paths are
  # taken relative to the clone, so another clone of the same tree hits the same entries).
  if command -v ccache >/dev/null 2>&1; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    CCACHE_BASEDIR=$(pwd -P)
    export CCACHE_BASEDIR CCACHE_NOHASHDIR=true
  fi
  if [ ! -f "build/$preset/build.ninja" ] ||
    ! grep -q '^TBR_TEST_RIG:' "build/$preset/CMakeCache.txt" 2>/dev/null; then
    cmake --preset "$preset" >/dev/null
  fi
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" --target "$@"
  else
    cmake --build --preset "$preset"
  fi
}
