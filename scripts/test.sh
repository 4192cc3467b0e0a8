#!/usr/bin/env bash
# Configures, builds and tests Vornix on the named targets, each in its own tree build/TARGET:
#   native  x86_64 Linux, Debug, AddressSanitizer + UndefinedBehaviorSanitizer; then the command line's
#           PostgreSQL tests (scripts/pg-test.sh), a short run of each fuzz target (scripts/fuzz.sh smoke), the
#           Debian package's test, and every test again in Release (build/native-release)
#   m32     32-bit Linux (-m32), RelWithDebInfo: the host's records at their real layout, optimizer on
#   mingw   32-bit Windows vornix.dll (mingw-w64), Release, tests under wine
#   bench   Release with the benchmarks, which are run instead of tests (scripts/bench.sh)
# Usage: scripts/test.sh TARGET...   (JOBS=N overrides the parallelism, default nproc)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}

configure() { # DIR CMAKE-ARGS...: no -DCMAKE_CXX_FLAGS here, it would drop the m32 toolchain's -m32
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja "$@"
}

build() {
  cmake --build "$1" --parallel "$jobs"
}

run_tests() {
  ctest --test-dir "$1" --output-on-failure --no-tests=error --parallel "$jobs"
}

native() {
  configure build/native -DCMAKE_BUILD_TYPE=Debug -DVORNIX_SANITIZE=ON
  build build/native
  # Stop at the first report, with a stack; a leak fails the test like any other fault.
  ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:print_summary=1} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:print_summary=1} \
    run_tests build/native
  # The command line on a throw-away PostgreSQL server (loopback, temporary directory), compared with SQLite.
  bash scripts/pg-test.sh build/native
  # Each fuzz target a few seconds on its seeds (build/fuzz, clang): a smoke test, not the long run.
  bash scripts/fuzz.sh smoke "${FUZZ_SMOKE_SECONDS:-6}"
  # The Debian package, unpacked and used as a host engineer would.
  bash scripts/package.sh deb --test
  # The same tests in Release (-O3, NDEBUG, no sanitizers), as make demo, the package and the benchmarks build
  # the code. The command line's, the report program's and the recorder's tests exist in this build only, so
  # the optimized m32 (RelWithDebInfo) and mingw (Release) runs do not cover them.
  configure build/native-release -DCMAKE_BUILD_TYPE=Release
  build build/native-release
  run_tests build/native-release
}

m32() {
  configure build/m32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-linux-m32.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  # A cache configured earlier without the toolchain would quietly stay 64-bit.
  if ! grep -qs 'set(CMAKE_CXX_SIZEOF_DATA_PTR "4")' build/m32/CMakeFiles/*/CMakeCXXCompiler.cmake; then
    echo "build/m32 is not a 32-bit build; remove build/m32 and run again" >&2
    return 1
  fi
  build build/m32
  run_tests build/m32
}

# Wine's ANSI code page comes from the Unix locale: the progress window's screenshot test runs the DLL under
# zh_CN.UTF-8 (code page 936), which a fresh Debian machine has not generated yet.
zh_cn_locale() {
  locale -a 2>/dev/null | grep -qix 'zh_CN.utf8' && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "The zh_CN.UTF-8 locale is missing. Run as root: localedef -i zh_CN -f UTF-8 zh_CN.UTF-8" >&2
    return 1
  fi
  localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
}

mingw() {
  configure build/mingw -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release
  build build/mingw
  bash scripts/check-dll-imports.sh build/mingw/bin
  bash scripts/check-dll-exports.sh build/mingw/bin/vornix.dll
  bash scripts/check-dll-implibs.sh build/mingw

  # One persistent wineserver, and one start of the prefix's own processes (services, explorer, ...), for the
  # whole run and away from ctest's pipes: left to the tests, each pause would end the server, the next test
  # would start them all again, and they would hold that test's output open (ctest then waits ~3 s).
  export WINEPREFIX=${WINEPREFIX:-$root/build/mingw/wineprefix}
  mkdir -p "$WINEPREFIX"
  # A server left by an interrupted run would not become persistent: end it first.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wineserver -p </dev/null >/dev/null 2>&1
  [ -f "$WINEPREFIX/system.reg" ] || echo "Creating the wine prefix $WINEPREFIX (once, 6-10 s)"
  if ! cmake/wine-run.sh wineboot </dev/null >build/mingw/wineboot.log 2>&1; then
    echo "wineboot failed:" >&2
    cat build/mingw/wineboot.log >&2
    return 1
  fi
  zh_cn_locale
  run_tests build/mingw
  # The ABI test's calls as the recorder logged them under wine, replayed on Linux against the native library:
  # the log is the same on both (make test builds native first).
  if [ -x build/native/bin/vornix ]; then
    build/native/bin/vornix replay build/mingw/tests/record/abi-record.log --library "$root/build/native/lib/libvornix.so"
  fi
  # The Windows kit, unpacked; its sample host built with mingw against it alone and run in this prefix.
  bash scripts/package.sh zip --test
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  trap - EXIT
}

bench() {
  # The benchmarks and their table of figures and goals.
  bash scripts/bench.sh
}

[ $# -gt 0 ] || { echo "usage: $0 native|m32|mingw|bench..." >&2; exit 2; }
for target in "$@"; do
  case $target in
    native | m32 | mingw | bench) ;;
    *) echo "unknown target: $target (native, m32, mingw, bench)" >&2; exit 2 ;;
  esac
done
# Every package the targets' tools come from, before the first of them runs: a missing one is named here, not
# found deep inside a build or a packaging tool.
bash scripts/deps.sh check
for target in "$@"; do
  echo "==== $target"
  start=$SECONDS
  "$target"
  echo "==== $target passed in $((SECONDS - start)) s"
done
