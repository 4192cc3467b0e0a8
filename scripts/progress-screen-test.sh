#!/usr/bin/env bash
# The progress window on a real X screen (a private Xvfb): runs the component tests against the real window,
# then shows the window at 40 %, takes a screenshot and checks from the picture alone that the window is
# 390 x 55, centred, with about 40 % of its bar filled and its prompt drawn. ctest runs it (tests/CMakeLists.txt).
#   linux: the FLTK window of libvornix.so
#   wine:  the Win32 window of vornix.dll, in a prefix of its own under a zh_CN.UTF-8 locale (code page 936)
# Usage: progress-screen-test.sh linux|wine SCREEN-PROGRAM TEST-PROGRAM OUTDIR GEOMETRY-PROGRAM
#   (screenshots go to OUTDIR; GEOMETRY-PROGRAM prints the form's own settings, where its prompt and bar are)
set -euo pipefail
mode=$1 screen_exe=$2 test_exe=$3 out=$4 geometry_exe=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
screen_w=1024 screen_h=768

fail() { echo "progress-screen-test: $*" >&2; exit 1; }
for tool in Xvfb xwd convert; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps.sh installs xvfb, x11-apps, imagemagick)"
done
mkdir -p "$out"
rm -f "$out"/shot-*.png "$out"/display

pids=()
own_wineserver=0
cleanup() {
  # Only this test's own prefix: the caller's WINEPREFIX belongs to the other tests of the run.
  if [ $own_wineserver -eq 1 ]; then wineserver -k 2>/dev/null || true; fi
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# A private screen: Xvfb picks a free display number and writes it once it accepts connections. Black root,
# so that the window stands out; no window manager, as on a bare machine.
Xvfb -displayfd 3 -screen 0 "${screen_w}x${screen_h}x24" -br -nolisten tcp 3>"$out/display" \
  </dev/null >"$out/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
[ -s "$out/display" ] || { cat "$out/xvfb.log" >&2; fail "Xvfb did not start within 10 s"; }
export DISPLAY=":$(head -n1 "$out/display")"
export VORNIX_PROGRESS_ON_SCREEN=1

# fontconfig's caches live as long as the process and are never freed: not a leak of the library's.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/scripts/progress-screen-lsan.supp"
run_tests() { "$test_exe" --gtest_brief=1; }
show() { "$screen_exe" 40; }

if [ "$mode" = wine ]; then
  # Wine takes its ANSI code page from the locale: 936 only under zh_CN; C.UTF-8 would draw boxes.
  locale -a 2>/dev/null | grep -qix 'zh_CN.utf8' ||
    fail "the zh_CN.UTF-8 locale is missing (scripts/test.sh generates it with localedef)"
  export LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8
  # A prefix of its own, whose desktop is this screen: the shared test prefix was started without a display.
  export WINEPREFIX="$out/wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  own_wineserver=1
  wineserver -k 2>/dev/null || true
  wineserver -p </dev/null >/dev/null 2>&1
  wine wineboot </dev/null >"$out/wineboot.log" 2>&1 || { cat "$out/wineboot.log" >&2; fail "wineboot failed"; }
  # Wine has no SimSun: name the CJK font it falls back to, so that the prompt is drawn the same every time.
  subst='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
  for face in 宋体 SimSun; do
    wine reg add "$subst" /v "$face" /d "WenQuanYi Zen Hei" /f </dev/null >/dev/null 2>&1 ||
      fail "could not set the font substitute for $face"
  done
  run_tests() { "$here/cmake/wine-run.sh" "$test_exe" --gtest_brief=1; }
  show() { wine "$screen_exe" 40; }
fi

# The window, the prompt and the bar where the form's settings put them.
if [ "$mode" = wine ]; then geometry=$(wine "$geometry_exe" | tr -d '\r'); else geometry=$("$geometry_exe"); fi
read -r _ win_w win_h _ prompt_x prompt_y prompt_w prompt_h _ bar_x bar_y bar_w bar_h <<<"$geometry"
[ -n "${bar_h:-}" ] || fail "the form's settings could not be read ($geometry)"

echo "== the component's tests on the real window ($mode, DISPLAY=$DISPLAY)"
run_tests

echo "== screenshot at 40 %"
fifo="$out/screen.in"
rm -f "$fifo"
mkfifo "$fifo"
show <"$fifo" >"$out/screen.out" 2>"$out/screen.err" &
screen_pid=$!
pids+=($screen_pid)
exec 7>"$fifo"  # the program runs until this closes
for _ in $(seq 300); do grep -qs shown "$out/screen.out" && break; sleep 0.1; done
grep -qs shown "$out/screen.out" || { cat "$out/screen.err" >&2; fail "the window was not shown within 30 s"; }

# Checks one screenshot; prints what it found. The window may need a moment to be drawn: a few tries.
check_shot() {
  local shot=$1 box w h x y
  box=$(convert "$shot" -format '%@' info:)  # the bounding box of everything that is not the black root
  [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || { echo "no window in the picture ($box)"; return 1; }
  w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
  echo "window ${w}x${h} at $x,$y"
  [ "$w" -eq $win_w ] && [ "$h" -eq $win_h ] || { echo "not ${win_w}x${win_h}"; return 1; }
  [ "$x" -eq $(((screen_w - win_w) / 2)) ] && [ "$y" -eq $(((screen_h - win_h) / 2)) ] || {
    echo "not centred on ${screen_w}x${screen_h}"
    return 1
  }
  # The bar: along its middle row, the filled colour is the one just inside the left end, the empty colour the
  # one just inside the right end; the fill ends where the last filled pixel is.
  local fraction
  fraction=$(convert "$shot" -crop "${bar_w}x1+$((x + bar_x))+$((y + bar_y + bar_h / 2))" +repage txt:- | awk -v w="$bar_w" '
    NR > 1 { split($1, p, ","); c[p[1] + 0] = $3 }
    END {
      fill = c[4]; empty = c[w - 5]
      if (fill == empty) { print "none"; exit }
      for (i = 0; i < w; i++) if (c[i] == fill) { if (first == "") first = i; last = i }
      for (i = w - 1; i >= 0; i--) if (c[i] == empty) { end = i; break }
      printf "%.3f\n", (last - first + 1) / (end - first + 1)
    }')
  echo "bar filled: $fraction"
  [ "$fraction" != none ] && awk -v f="$fraction" 'BEGIN { exit !(f >= 0.35 && f <= 0.45) }' || {
    echo "the bar is not filled to about 40 %"
    return 1
  }
  # The prompt: a drawn text has more than the panel's colour in its box (wine draws it unsmoothed: two
  # colours; FLTK smooths it: many).
  local colours
  colours=$(convert "$shot" -crop "${prompt_w}x${prompt_h}+$((x + prompt_x))+$((y + prompt_y))" +repage -format '%k' info:)
  echo "prompt box colours: $colours"
  [ "$colours" -ge 2 ] || { echo "the prompt is not drawn"; return 1; }
}

shot="$out/shot-$mode.png"
ok=0
for attempt in $(seq 20); do
  xwd -root -silent -display "$DISPLAY" | convert xwd:- "$shot"
  if report=$(check_shot "$shot"); then ok=1; break; fi
  sleep 0.25
done
echo "$report"
exec 7>&-
for _ in $(seq 100); do kill -0 "$screen_pid" 2>/dev/null || break; sleep 0.1; done
[ $ok -eq 1 ] || fail "the screenshot $shot does not show the progress window as designed"
wait "$screen_pid" || fail "the program showing the window failed"
echo "screenshot: $shot"
