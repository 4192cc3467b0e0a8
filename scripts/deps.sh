#!/usr/bin/env bash
# The one list of Debian packages that building and testing Vornix needs, on every target.
# Run as root to install what is missing; as another user it prints the apt-get line and fails.
set -euo pipefail

PACKAGES=(
  make cmake ninja-build g++ gcc-multilib g++-multilib
  googletest libgtest-dev libbenchmark-dev libsqlite3-dev
  # The vornix command line (native Linux): its argument parser, libpq for PostgreSQL account sets, and the
  # server its PostgreSQL tests start (scripts/pg-test.sh).
  libcli11-dev libpq-dev postgresql
  g++-mingw-w64-i686 wine wine32:i386
  # The progress window: FLTK on Linux, and its screenshot tests under Xvfb (the wine one needs zh_CN.UTF-8).
  libfltk1.3-dev fonts-wqy-zenhei xvfb x11-apps imagemagick locales
  # Robustness: the libFuzzer targets (clang and its fuzzer and sanitizer runtimes) and memcheck over the tests.
  clang libclang-rt-14-dev valgrind
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  echo "  dpkg --add-architecture i386 && apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
