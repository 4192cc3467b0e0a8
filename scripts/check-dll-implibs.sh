#!/usr/bin/env bash
# Checks the import libraries of vornix.dll against the family list (material/family_list.h): each of the 56 entry
# points is reached under the name a __stdcall call refers to (_F_S@4) and imported by its plain name F_S, the
# DLL's export, in libvornix.dll.a (MinGW: the member defining _F_S@4 names F_S in its .idata$6) and in vornix.lib
# (MSVC: a short import of _F_S@4 whose name type is "undecorate", i.e. F_S); and vornix.lib holds nothing else.
# Usage: scripts/check-dll-implibs.sh DIR   (the folder of libvornix.dll.a and vornix.lib)
set -euo pipefail
dir=${1:?usage: $0 DIR}
mingw=$dir/libvornix.dll.a msvc=$dir/vornix.lib
for f in "$mingw" "$msvc"; do
  [ -f "$f" ] || { echo "$f is missing" >&2; exit 1; }
done

list="$(dirname "${BASH_SOURCE[0]}")/../material/family_list.h"
mapfile -t families < <(sed -n 's/^[[:space:]]*X(\([A-Z]*\),.*/\1/p' "$list")
mapfile -t suffixes < <(sed -n 's/^[[:space:]]*S(\([A-Za-z]*\)).*/\1/p' "$list")
[ ${#families[@]} -eq 8 ] && [ ${#suffixes[@]} -eq 7 ] || { echo "cannot read the family list $list" >&2; exit 1; }
entries=()
for family in "${families[@]}"; do
  for suffix in "${suffixes[@]}"; do
    entries+=("${family}_${suffix}")
  done
done

# MinGW: "MEMBER SYMBOL" for each code symbol, "MEMBER NAME" for each imported name (hint, then the name).
mingw_symbols=$(i686-w64-mingw32-nm -A "$mingw" | sed -n 's/^[^:]*:\([^:]*\):[0-9a-f]* T \(.*\)$/\1 \2/p')
mingw_names=$(i686-w64-mingw32-objdump -s -j '.idata$6' "$mingw" | awk '
  function byte(h) { return index("0123456789abcdef", substr(h, 1, 1)) * 16 + index("0123456789abcdef", substr(h, 2, 1)) - 17 }
  /^In archive/ { next }
  /file format/ { sub(/:.*/, ""); member = $0; next }
  /^ [0-9a-f]+ / { h = substr($0, 7, 35); gsub(/ /, "", h); hex[member] = hex[member] h }
  END {
    for (m in hex) {
      name = ""
      for (i = 5; i < length(hex[m]); i += 2) {  # after the two bytes of the hint, up to the NUL
        b = byte(substr(hex[m], i, 2))
        if (b == 0) break
        name = name sprintf("%c", b)
      }
      print m, name
    }
  }')
# MSVC: "SYMBOL NAME-TYPE" for each short import.
msvc_imports=$(llvm-readobj "$msvc" | awk '
  /^Name type:/ { type = $3 }
  /^Symbol: / && $2 !~ /^__imp_/ { print $2, type }')

bad=0
for e in "${entries[@]}"; do
  member=$(awk -v s="_${e}@4" '$2 == s { print $1 }' <<<"$mingw_symbols")
  if [ -z "$member" ]; then
    echo "$mingw: no _${e}@4" >&2
    bad=1
  else
    name=$(awk -v m="$member" '$1 == m { print $2 }' <<<"$mingw_names")
    [ "$name" = "$e" ] || { echo "$mingw: _${e}@4 imports '$name', not $e" >&2; bad=1; }
  fi
  type=$(awk -v s="_${e}@4" '$1 == s { print $2 }' <<<"$msvc_imports")
  if [ -z "$type" ]; then
    echo "$msvc: no _${e}@4" >&2
    bad=1
  elif [ "$type" != undecorate ]; then
    echo "$msvc: _${e}@4 is imported by name type $type, not undecorate ($e)" >&2
    bad=1
  fi
done
count=$(wc -l <<<"$msvc_imports")
[ "$count" -eq ${#entries[@]} ] || { echo "$msvc: $count imports, not the ${#entries[@]} entry points" >&2; bad=1; }
[ $bad -eq 0 ] && echo "import libraries: the ${#entries[@]} entry points as _F_S@4, imported as F_S, in $mingw and $msvc"
exit $bad
