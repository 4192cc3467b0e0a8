#!/usr/bin/env bash
# Builds the benchmarks (build/bench, Release), runs them all and prints one table: every figure beside its goal.
# Each benchmark's own output is kept in the tree's results/ for a closer look. calc_bench's PostgreSQL figure
# runs on a throw-away server (scripts/pg-server.sh), and is skipped where no server is installed.
# Usage: scripts/bench.sh    (JOBS=N overrides the build's parallelism; BENCH_ARGS go to every Google Benchmark;
# BENCH_BUILD=DIR builds and runs in DIR instead of build/bench)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=${JOBS:-$(nproc)}
build=${BENCH_BUILD:-build/bench}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNIX_BENCH=ON -DVORNIX_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$jobs"
bin=$build/bin
results=$build/results
mkdir -p "$results"

for exe in pubfunc_bench entry_bench sqlmode_bench macro_bench; do
  echo "== $exe" >&2
  # shellcheck disable=SC2086  # BENCH_ARGS is a list of options
  "$bin/$exe" --benchmark_color=false ${BENCH_ARGS:-} >"$results/$exe.txt"
done
echo "== calc_bench" >&2
# shellcheck source-path=SCRIPTDIR source=pg-server.sh
. scripts/pg-server.sh
if pg_server_installed; then
  trap pg_server_stop EXIT
  pg_server_start
  export VORNIX_PG_URL="$reader_url" VORNIX_PG_OWNER_URL="$owner_url"
else
  echo "bench: no PostgreSQL server installed (Debian package postgresql): its calc figure is skipped" >&2
  unset VORNIX_PG_URL VORNIX_PG_OWNER_URL
fi
# shellcheck disable=SC2086  # BENCH_ARGS is a list of options
"$bin/calc_bench" --benchmark_color=false ${BENCH_ARGS:-} >"$results/calc_bench.txt"
pg_server_stop
trap - EXIT
echo "== record_bench" >&2
# shellcheck disable=SC2086  # BENCH_ARGS is a list of options
"$bin/record_bench" --benchmark_color=false ${BENCH_ARGS:-} >"$results/record_bench.txt"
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
  # macro_bench: "Macro/SHAPE/BYTES TIME ms ...", held to 5 ms up to 1 KB and to 50 ms beyond.
  awk '$1 ~ /^Macro\// && $3 == "ms" {
    split($1, p, "/"); goal = p[3] <= 1024 ? 5 : 50
    printf "report macros, %s (%s bytes)\t%s ms\tat most %d ms\t%s\n", p[2], p[3], $2, goal, ($2 <= goal ? "met" : "MISSED")
  }' "$results/macro_bench.txt"
  sed -n 's/.*ratio build\/prepare \([0-9.]*\).*/SQL mode \/ sqlite3_prepare_v2\t\1\tat most 0.1/p' "$results/sqlmode_bench.txt" |
    awk -F'\t' '{ print $0 "\t" ($2 <= 0.1 ? "met" : "MISSED") }'
  # calc_bench: "calc NAME: MEASURED[ UNIT] ([DETAIL; ]goal at most G)", "calc NAME: MEASURED ([DETAIL; ]reported)"
  # or "calc NAME: skipped (WHY; goal at most G)".
  awk '
    /^calc [^:]*: / {
      name = substr($0, 1, index($0, ": ") - 1); rest = substr($0, index($0, ": ") + 2)
      measured = substr(rest, 1, index(rest, " (") - 1)
      note = substr(rest, index(rest, " (") + 2); sub(/\)$/, "", note)
      verdict = note; detail = ""
      if (match(note, /.*; /)) { detail = substr(note, 1, RLENGTH - 2); verdict = substr(note, RLENGTH + 1) }
      figure = detail == "" ? name : name " (" detail ")"
      if (verdict == "reported") { printf "%s\t%s\t(reported)\t-\n", figure, measured; next }
      goal = verdict; sub(/^goal at most /, "", goal)
      unit = ""; if (measured ~ /^[0-9.]+ /) { unit = measured; sub(/^[0-9.]+/, "", unit) }
      met = measured == "skipped" ? "-" : (goal != "" && measured + 0 <= goal + 0 ? "met" : "MISSED")
      printf "%s\t%s\tat most %s%s\t%s\n", figure, measured, goal, unit, met
    }
  ' "$results/calc_bench.txt"
  # record_bench: "KIND/direct TIME UNIT ..." and "KIND/recorded/... TIME UNIT ...": what the recorder adds.
  awk '
    function ns(v, unit) { return unit == "us" ? v * 1e3 : unit == "ms" ? v * 1e6 : unit == "s" ? v * 1e9 : v }
    $1 ~ /^(SqlMode|Calculate|CalculateCells)\/(direct|recorded)/ { split($1, p, "/"); t[p[1], p[2]] = ns($2, $3); kinds[p[1]] = 1 }
    END {
      for (k in kinds) {
        if (!((k, "direct") in t) || !((k, "recorded") in t)) continue
        added = (t[k, "recorded"] - t[k, "direct"]) / 1e3
        printf "recorder adds to a call, %s\t%.1f us\tat most 10 us\t%s\n", k, added, (added <= 10 ? "met" : "MISSED")
      }
    }
  ' "$results/record_bench.txt"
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
for figure in "utility" "entry point" "SQL mode /" "report macros, calls1000_after_4MB" "calc fused / bare loop, SQLite, 10,000 cells" \
  "calc fused / bare loop, SQLite, 100,000 cells" "calc direct / bare loop, SQLite, 10,000 cells" \
  "calc fused / bare libpq loop, PostgreSQL, 10,000 cells" "calc peak memory, fused, SQLite, 100,000 cells" \
  "calc workbook / CSV, SQLite, 100,000 cells" "calc peak memory, workbook, SQLite, 100,000 cells" \
  "calc time, fused, --scale 100" "calc time, direct, --scale 100" "RSS growth" \
  "calc fused / serial scans, SQLite, --scale 100" "calc fused / serial scans, SQLite, --scale 1000" \
  "calc peak memory, fused, SQLite, --scale 1000" "calc fused / direct, SQLite, 1 cell" \
  "calc fused / direct, SQLite, --scale 100, 60 cells"; do
  grep -qF "$figure" <<<"$table" || { echo "bench: no figure '$figure' in the output ($results)" >&2; exit 1; }
done
