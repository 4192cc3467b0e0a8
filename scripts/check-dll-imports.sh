#!/usr/bin/env bash
# Checks that the Windows build's DLL and programs import only system DLLs (and vornix.dll itself), so that
# vornix.dll can be dropped beside the host without the mingw runtime (libstdc++, libgcc, libwinpthread).
# Usage: scripts/check-dll-imports.sh DIR   (the mingw build's bin folder)
set -euo pipefail
dir=${1:?usage: $0 DIR}
allowed='^(kernel32|msvcrt|user32|gdi32|advapi32|shell32|ole32|oleaut32|comctl32|comdlg32|ws2_32|shlwapi|version|winmm|imm32|vornix)\.dll$'

shopt -s nullglob
files=("$dir"/*.dll "$dir"/*.exe)
[ ${#files[@]} -gt 0 ] || { echo "no .dll or .exe in $dir" >&2; exit 1; }
[ -f "$dir/vornix.dll" ] || { echo "$dir/vornix.dll is missing" >&2; exit 1; }

bad=0
for f in "${files[@]}"; do
  while read -r dll; do
    if ! [[ ${dll,,} =~ $allowed ]]; then
      echo "$f imports $dll, which is not a system DLL (is -static missing from its link?)" >&2
      bad=1
    fi
  done < <(i686-w64-mingw32-objdump -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p')
done
exit $bad
