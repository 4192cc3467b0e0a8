#!/usr/bin/env bash
# The one list of Debian packages that building and testing Vornix needs, in groups per target:
#   scripts/deps.sh demo    what `make demo` needs: the native build of the library and the vornix command line
#   scripts/deps.sh         everything (`make test`, `make bench`, `make fuzz`, `make memcheck`): all groups
#   scripts/deps.sh check   installs nothing: names the missing packages of all groups and fails (scripts/test.sh
#                           runs it first, so that a missing tool stops the run at once, by its package's name)
# Run as root to install what is missing; as another user it prints the apt-get line and fails.
# The list holds what a minimal Debian 12 (debootstrap --variant=minbase, plus make and git) lacks for `make test`.
set -euo pipefail

# The native build of the library and the command line: its argument parser, SQLite and libpq for the account
# sets; nlohmann-json for the recorder's logs that `vornix replay` reads.
DEMO=(make cmake ninja-build g++ libsqlite3-dev libcli11-dev libpq-dev libzip-dev libpugixml-dev nlohmann-json3-dev)
# The tests and benchmarks: GoogleTest and Google Benchmark, the 32-bit Linux build, and the PostgreSQL server
# that scripts/pg-test.sh starts; pkg-config for the install test's consumer; dpkg-dev (the package's
# dependencies), file (CPack's Debian generator reads each file's type) and unzip for the package tests; LibreOffice
# and openpyxl write and read the workbooks of the command line's workbook tests, which are skipped without them.
TEST=(gcc-multilib g++-multilib googletest libgtest-dev libbenchmark-dev postgresql pkgconf dpkg-dev file unzip
  libreoffice-calc-nogui python3-openpyxl)
# The 32-bit Windows DLL and its tests under wine; llvm's llvm-dlltool makes the MSVC import library vornix.lib, and
# lld's lld-link links the MSVC-style host test against it (compiled by clang, of the robustness group).
WINDOWS=(g++-mingw-w64-i686 wine wine32:i386 llvm lld)
# The progress window: FLTK on Linux, and its screenshot tests under Xvfb (the wine one needs zh_CN.UTF-8).
WINDOW=(libfltk1.3-dev fonts-wqy-zenhei xvfb x11-apps imagemagick locales)
# Robustness: the libFuzzer targets (clang and its fuzzer and sanitizer runtimes) and memcheck over the tests.
ROBUSTNESS=(clang libclang-rt-14-dev valgrind)

check=0
case ${1:-all} in
  demo) PACKAGES=("${DEMO[@]}") ;;
  all | check)
    PACKAGES=("${DEMO[@]}" "${TEST[@]}" "${WINDOWS[@]}" "${WINDOW[@]}" "${ROBUSTNESS[@]}")
    [ "${1:-}" = check ] && check=1
    ;;
  *) echo "usage: $0 [demo|all|check]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ $check -eq 1 ]; then
  echo "Missing packages: ${missing[*]} (scripts/deps.sh installs them: make deps, as root)" >&2
  exit 1
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Run as root:" >&2
  i386=""
  printf '%s\n' "${missing[@]}" | grep -q ':i386$' && i386="dpkg --add-architecture i386 && "
  echo "  ${i386}apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
