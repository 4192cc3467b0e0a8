#!/usr/bin/env bash
# Valgrind memcheck over the native test suite: a Debug build without sanitizers (valgrind and the sanitizers
# cannot share a process) in its own tree build/memcheck, each GoogleTest program run whole under memcheck.
# Any invalid access, use of an uninitialised value or leak (definite, indirect or possible) fails the run.
# progress_screen needs Xvfb and the window system's own caches, and is left out; progress_test runs with
# DISPLAY cleared, as ctest runs it. A program that brings its own allocator (alloc_failure_test counts and fails
# the library's allocations in its operator new and its --wrap'ed malloc) keeps it: memcheck replaces only the
# system libraries' allocator beneath it (somalloc=nouserintercepts names no library, so the program's own
# allocation functions are left alone), and still sees every block, which ends in libc's malloc.
# Usage: scripts/memcheck.sh   (MEMCHECK_BUILD=DIR: another tree)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${JOBS:-$(nproc)}
out=${MEMCHECK_BUILD:-build/memcheck}

command -v valgrind >/dev/null || { echo "memcheck: valgrind is missing (scripts/deps.sh)" >&2; exit 1; }
mkdir -p "$out"
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNIX_SANITIZE=OFF >"$out/configure.log" 2>&1 ||
  { cat "$out/configure.log" >&2; exit 1; }
cmake --build "$out" --parallel "$jobs"

programs=()
for exe in "$out"/bin/*_test; do
  [ -f "$exe" ] && [ -x "$exe" ] && programs+=("$exe")
done
[ ${#programs[@]} -gt 0 ] || { echo "memcheck: no test programs in $out/bin" >&2; exit 1; }

# Valgrind computes x87 long double in 64 bits only (a limitation its manual states), so the tests that need
# the 80-bit range (FltCmp beyond double's decimals, GetGene's overflow point) fail under it without any memory
# fault; they are left out here and run in every other build.
export GTEST_FILTER=${GTEST_FILTER:--FltCmp.ComparesToAnyNumberOfDecimalsWithoutGrowingTheText:GetGene.OverflowsToInfinityLikeADouble}

mkdir -p "$out/logs"
run_one() { # EXE: one program under memcheck; its log in build/memcheck/logs
  local exe=$1 log="$out/logs/$(basename "$1").log"
  local rc=0
  DISPLAY= valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible \
      --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --soname-synonyms=somalloc=nouserintercepts \
      --log-file="$log" \
      "$exe" --gtest_brief=1 >"$log.out" 2>&1 || rc=$?
  if [ $rc -eq 0 ]; then
    echo "memcheck: $(basename "$exe") clean"
  else
    # 99: memcheck found an error or a leak; anything else: a test failed or the program died.
    echo "memcheck: $(basename "$exe") FAILED (exit $rc):" >&2
    cat "$log" >&2
    tail -n 30 "$log.out" >&2
    return 1
  fi
}
export -f run_one
export out
printf '%s\n' "${programs[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}
echo "memcheck: ${#programs[@]} programs clean"
