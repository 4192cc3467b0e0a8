#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, AddressSanitizer and UndefinedBehaviorSanitizer in their own
# tree build/fuzz, and runs them on a working copy of the seed corpus (fuzz/corpus/TARGET stays as committed):
#   scripts/fuzz.sh smoke [SECONDS]          each target SECONDS (default 8) in turn; part of `make test`
#   scripts/fuzz.sh long SECONDS [WORKERS]   every target at once, each in libFuzzer's fork mode with WORKERS
#                                            processes (default: the cores shared out), for SECONDS of wall time
# A crash, a sanitizer report or a leak stops the run and fails it; the input is left in build/fuzz/crashes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
out=build/fuzz
targets=(storage_mode user_mode sql_mode batch pubfunc)

build() {
  command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (scripts/deps.sh)" >&2; return 1; }
  # A tree configured from another source folder (the copy older versions of this script made) starts afresh.
  if [ -f "$out/tree/CMakeCache.txt" ] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$out/tree/CMakeCache.txt"; then
    rm -rf "$out/tree" "$out/src"
  fi
  local flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all"
  # The library's texts are byte escapes, so clang (which knows no GBK execution character set) builds the tree
  # as it is.
  CC=clang CXX=clang++ cmake -S . -B "$out/tree" -G Ninja -DCMAKE_BUILD_TYPE= \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" -DVORNIX_FUZZ=ON -DVORNIX_TESTS=OFF -DVORNIX_FLTK=OFF \
    >"$out/configure.log" || { cat "$out/configure.log" >&2; return 1; }
  cmake --build "$out/tree" --parallel "$jobs"
}

# A working corpus per target, seeded from the repository's; libFuzzer adds what it finds there.
corpus() {
  mkdir -p "$out/corpus/$1" "$out/crashes/$1"
  cp -n fuzz/corpus/"$1"/* "$out/corpus/$1/" 2>/dev/null || true
  echo "$out/corpus/$1"
}

# The shared object of the library is made and destroyed by every input (IFInit ... IFExit), so libFuzzer's
# leak check after an input and LeakSanitizer's at exit both see every allocation returned.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
common=(-max_len=8192 -rss_limit_mb=2048 -print_final_stats=1)

smoke() {
  local seconds=${1:-8} target
  for target in "${targets[@]}"; do
    local log="$out/$target.smoke.log"
    # Every input of the corpus runs in milliseconds; one that takes seconds does unbounded work (the corpus
    # holds two whose macro expansion once grew without end).
    if ! "$out/tree/bin/${target}_fuzz" "${common[@]}" -timeout=5 -max_total_time="$seconds" \
        -artifact_prefix="$out/crashes/$target/" "$(corpus "$target")" >"$log" 2>&1; then
      tail -n 60 "$log" >&2
      echo "fuzz: $target failed; the input is in $out/crashes/$target" >&2
      return 1
    fi
    echo "fuzz smoke: $target $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs," \
      "$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+')"
  done
}

long() {
  local seconds=${1:?usage: scripts/fuzz.sh long SECONDS [WORKERS]}
  local workers=${2:-$(( jobs / ${#targets[@]} > 0 ? jobs / ${#targets[@]} : 1 ))} target pids=() failed=0
  for target in "${targets[@]}"; do
    # `times` in the subshell: the CPU time of the target and its workers, the measure of how long it fuzzed.
    ( rc=0
      "$out/tree/bin/${target}_fuzz" "${common[@]}" -timeout=20 -fork="$workers" -max_total_time="$seconds" \
        -artifact_prefix="$out/crashes/$target/" "$(corpus "$target")" >"$out/$target.long.log" 2>&1 || rc=$?
      times >"$out/$target.times"  # the shell's line, then its children's
      exit $rc ) &
    pids+=($!)
  done
  local i
  for i in "${!targets[@]}"; do
    wait "${pids[$i]}" || { failed=1; echo "fuzz: ${targets[$i]} failed (see $out/${targets[$i]}.long.log)" >&2; }
  done
  for target in "${targets[@]}"; do
    # Fork mode's status lines: "#EXECS: cov: N ft: N corp: N exec/s N oom/timeout/crash: a/b/c time: Ns ...".
    echo "fuzz long: $target ($workers workers, CPU user/system $(sed -n 2p "$out/$target.times"))" \
      "$(grep -E '^#[0-9]+: cov' "$out/$target.long.log" | tail -n 1)"
  done
  return $failed
}

mode=${1:-smoke}
shift || true
case $mode in
  smoke | long) ;;
  *) echo "usage: $0 smoke [SECONDS] | long SECONDS [WORKERS]" >&2; exit 2 ;;
esac
mkdir -p "$out"
build
"$mode" "$@"
