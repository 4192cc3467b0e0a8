#!/usr/bin/env bash
# Builds the benchmarks (build/bench, Release), runs them all and prints one table: every figure beside its goal.
# Each benchmark's own output is kept in build/bench/results/ for a closer look.
# Usage: scripts/bench.sh    (JOBS=N overrides the build's parallelism; BENCH_ARGS go to every Google Benchmark)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${JOBS:-$(nproc)}

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNIX_BENCH=ON -DVORNIX_TESTS=OFF >/dev/null
cmake --build build/bench --parallel "$jobs"
bin=build/bench/bin
results=build/bench/results
mkdir -p "$results"

for exe in pubfunc_bench entry_bench sqlmode_bench calc_bench; do
  echo "== $exe" >&2
  # shellcheck disable=SC2086  # BENCH_ARGS is a list of options
  "$bin/$exe" --benchmark_color=false ${BENCH_ARGS:-} >"$results/$exe.txt"
done
echo "== sqlmode_memory" >&2
"$bin/sqlmode_memory" >"$results/sqlmode_memory.txt"

# figure, measured, goal, and whether it is met: one line each, aligned at the end.
table=$(
  # The growth tables: "NAME  1KB-us  1MB-us  GROWTH" after the header line that starts with the table's word.
  for pair in "pubfunc_bench:utility" "entry_bench:entry point"; do
    exe=${pair%%:*} word=${pair#*:}
    awk -v word="$word" '
      index($0, word) == 1 && /growth/ { on = 1; next }
      on && NF >= 4 { g = $4; printf "growth 1 KB to 1 MB, %s %s\t%s\tat most 1500\t%s\n", word, $1, g, (g <= 1500 ? "met" : "MISSED") }
    ' "$results/$exe.txt"
  done
  sed -n 's/.*ratio build\/prepare \([0-9.]*\).*/SQL mode \/ sqlite3_prepare_v2\t\1\tat most 0.1/p' "$results/sqlmode_bench.txt" |
    awk -F'\t' '{ print $0 "\t" ($2 <= 0.1 ? "met" : "MISSED") }'
  sed -n 's/^calc\/bare database, reuse: *\([0-9.]*\) ms, ratio \([0-9.]*\).*/calc \/ bare database, reuse (\1 ms)\t\2\tat most 1.2/p' \
    "$results/calc_bench.txt" | awk -F'\t' '{ print $0 "\t" ($2 <= 1.2 ? "met" : "MISSED") }'
  sed -n 's/^calc\/bare database, no reuse: *\([0-9.]*\) ms, ratio \([0-9.]*\).*/calc \/ bare database, no reuse (\1 ms)\t\2\t(for comparison)\t-/p' \
    "$results/calc_bench.txt"
  sed -n 's/^calc peak memory: \([0-9]*\) KB resident with reuse, \([0-9]*\) KB without.*/calc peak memory (max RSS), reuse\t\1 KB\t(reported)\t-\ncalc peak memory (max RSS), no reuse\t\2 KB\t(reported)\t-/p' \
    "$results/calc_bench.txt"
  sed -n 's/.*growth \(-*[0-9]*\) KB.*/RSS growth, 1e3 to 1e6 SQL-mode calls\t\1 KB\tat most 1024 KB/p' "$results/sqlmode_memory.txt" |
    awk -F'\t' '{ print $0 "\t" ($2 + 0 <= 1024 ? "met" : "MISSED") }'
)
echo
{
  printf 'FIGURE\tMEASURED\tGOAL\tMET\n'
  printf '%s\n' "$table"
} | awk -F'\t' '{ for (i = 1; i <= NF; i++) { cell[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) } n = NR }
  END { for (r = 1; r <= n; r++) printf "%-*s  %-*s  %-*s  %s\n", w[1], cell[r, 1], w[2], cell[r, 2], w[3], cell[r, 3], cell[r, 4] }'
if grep -q 'MISSED' <<<"$table"; then
  echo "bench: some goals missed" >&2
fi
# Every kind of figure must have been found: a benchmark whose output changed shape fails the run.
for figure in "utility" "entry point" "SQL mode /" "calc / bare database, reuse" "calc peak memory" "RSS growth"; do
  grep -qF "$figure" <<<"$table" || { echo "bench: no figure '$figure' in the output ($results)" >&2; exit 1; }
done
