#!/usr/bin/env bash
# Checks the export table of vornix.dll: each of the 56 entry points (material/family_list.h) exactly once under its plain name, no
# decorated ("@4") name, and nothing else but the exported text utilities and the progress component.
# Usage: scripts/check-dll-exports.sh path/to/vornix.dll
set -euo pipefail
dll=${1:?usage: $0 vornix.dll}

mapfile -t names < <(i686-w64-mingw32-objdump -p "$dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\] //p')
[ ${#names[@]} -gt 0 ] || { echo "$dll: no export table found" >&2; exit 1; }

utilities='asGetToken|bCheckBrackets|nRightBracket|asNextNo|GetCharConst|GetTokenID|GetFuncID|SeekTokenID|SeekFuncID|UpperCaseFormula|SplitParams|GetFuncParamList|ApartFunc|asRight|asRightThis|asRightValue|asReplaceID|AnalyzeString|PosWith|ColumnID|CellID|CellRowCol|CellRange|AnsiCode|PosOfGrade|LengthOfGrade|LengthToGrade|LenToGrade|InWhichGrade|RelToAbsYM|FltCmp|ROUND|GetGene|ConversionGene|GetCurrDate|GetCurrTime'
component='TProgressDlg|TwProgressShow|TComponent|Progressdlg|RegisteredComponent[A-Za-z]*'

# The families and entry-point suffixes, from the one list of them.
list="$(dirname "${BASH_SOURCE[0]}")/../material/family_list.h"
mapfile -t families < <(sed -n 's/^[[:space:]]*X(\([A-Z]*\),.*/\1/p' "$list")
mapfile -t suffixes < <(sed -n 's/^[[:space:]]*S(\([A-Za-z]*\)).*/\1/p' "$list")
[ ${#families[@]} -eq 8 ] && [ ${#suffixes[@]} -eq 7 ] || { echo "cannot read the family list $list" >&2; exit 1; }

bad=0
for family in "${families[@]}"; do
  for suffix in "${suffixes[@]}"; do
    count=$(printf '%s\n' "${names[@]}" | grep -cx "${family}_${suffix}" || true)
    if [ "$count" -ne 1 ]; then
      echo "${family}_${suffix} is exported $count times" >&2
      bad=1
    fi
  done
done
for name in "${names[@]}"; do
  case $name in
    *@*) echo "decorated export: $name" >&2; bad=1 ;;
    WL*_*) ;;
    _Z*)
      plain=$(printf '%s\n' "$name" | c++filt)
      if ! [[ $plain =~ ^([A-Za-z_:]+::)?($utilities|$component)(\[abi:cxx11\])?[\(:\ ] ]] && ! [[ $plain =~ ^(vtable|typeinfo)\ for\ ($component) ]]; then
        echo "unexpected export: $name ($plain)" >&2
        bad=1
      fi
      ;;
    *) echo "unexpected export: $name" >&2; bad=1 ;;
  esac
done
exit $bad
