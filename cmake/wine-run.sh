#!/usr/bin/env bash
# Runs a Windows program of the mingw build under wine: ctest's CMAKE_CROSSCOMPILING_EMULATOR.
# WINEPREFIX comes from the caller (scripts/test.sh keeps it inside the build tree); the default is the one
# scripts/test.sh uses. A missing DLL shows only as exit code 53: rerun with WINEDEBUG=-all,err+module.
set -euo pipefail

export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/mingw/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
# A 32-bit prefix even where wine64 is installed too; no Mono or Gecko installer on the prefix's first start.
export WINEARCH=win32
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# Wine 8.0 (32-bit) now and then dies of SIGSEGV itself while ending a process in which another thread still
# waits (GoogleTest keeps such a watcher thread), about once in a hundred runs on a busy machine. The program
# has finished by then. A fault of the program itself is no such signal (wine reports it as an exception:
# exit code 5 for an access violation), so only this case runs the program again. The output is held back
# meanwhile, so that ctest never reads a test list twice.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3 4 5; do
  status=0
  { wine "$@" >"$out" 2>"$err"; } 2>/dev/null || status=$? # without bash's own "Segmentation fault" line
  [ "$status" -eq 139 ] || break
  echo "wine-run.sh: wine died of SIGSEGV ending $1 (attempt $attempt of 5)" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
