#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and uses it as a user would: the exact files installed (nothing of
# the tests, GoogleTest or the fuzz targets), the library's names, the program run from the prefix with only the
# installed library reachable, a runtime-only install without the link name, and a consumer built through
# find_package(Vornix) and through pkg-config.
# Usage: install_test.sh BUILD WORK VERSION SOVERSION LIBDIR HEADER(0|1) CC CFLAGS GENERATOR MAKE_PROGRAM
set -euo pipefail
build=$1 work=$2 version=$3 soversion=$4 libdir=$5 header=$6 cc=$7 cflags=$8 generator=$9 make_program=${10}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

fail() {
  echo "install test: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
full=$work/prefix
runtime=$work/runtime
cmake --install "$build" --prefix "$full" >"$work/install.log"
cmake --install "$build" --prefix "$runtime" --component Runtime >"$work/install-runtime.log"

# Every file and link under PREFIX, one a line, the build type's name of the exported targets' file masked.
installed() {
  (cd "$1" && find . -mindepth 1 ! -type d | sed -e 's|^\./||' -e 's|VornixTargets-[a-z]*\.cmake$|VornixTargets-CONFIG.cmake|' | sort)
}
runtime_files=(bin/vornix "$libdir/libvornix.so.$soversion" "$libdir/libvornix.so.$version" share/doc/vornix/README.md
  share/doc/vornix/{COMMANDS,PLANNER,CONTAINMENT,RECORDING,BUILDING,PROGRESS}.md)
full_files=("${runtime_files[@]}" "$libdir/libvornix.so" "$libdir/pkgconfig/vornix.pc"
  "$libdir/cmake/Vornix/VornixConfig.cmake" "$libdir/cmake/Vornix/VornixConfigVersion.cmake"
  "$libdir/cmake/Vornix/VornixTargets.cmake" "$libdir/cmake/Vornix/VornixTargets-CONFIG.cmake"
  share/doc/vornix/HOST-KIT.md share/doc/vornix/examples/host/host.c share/doc/vornix/examples/host/CMakeLists.txt)
[ "$header" = 1 ] && full_files+=(include/vornix/vornix.h)
diff -u <(printf '%s\n' "${full_files[@]}" | sort) <(installed "$full") || fail "the full install differs (- expected, + installed)"
diff -u <(printf '%s\n' "${runtime_files[@]}" | sort) <(installed "$runtime") ||
  fail "the runtime install differs (- expected, + installed)"
if [ "$header" = 1 ]; then
  cmp "$source_dir/include/vornix/vornix.h" "$full/include/vornix/vornix.h" || fail "the installed header differs"
fi

# libvornix.so -> libvornix.so.N -> libvornix.so.X.Y.Z, and the library names itself by the middle one.
lib=$full/$libdir
[ "$(readlink "$lib/libvornix.so")" = "libvornix.so.$soversion" ] || fail "libvornix.so does not point at libvornix.so.$soversion"
[ "$(readlink "$lib/libvornix.so.$soversion")" = "libvornix.so.$version" ] ||
  fail "libvornix.so.$soversion does not point at libvornix.so.$version"
[ -f "$lib/libvornix.so.$version" ] && [ ! -L "$lib/libvornix.so.$version" ] || fail "libvornix.so.$version is not a file"
readelf -d "$lib/libvornix.so.$version" | grep -qF "Library soname: [libvornix.so.$soversion]" ||
  fail "the SONAME is not libvornix.so.$soversion"

# Runs a program of PREFIX with nothing pointing the loader anywhere, and checks that every libvornix the loader
# initialised is PREFIX's own. The program's output is left in $work/out.
run_on_installed() {
  local prefix=$1 log=$work/ld
  shift
  rm -f "$log".*
  env -u LD_LIBRARY_PATH -u LD_PRELOAD -u VORNIX_LIBRARY LD_DEBUG=files LD_DEBUG_OUTPUT="$log" "$@" >"$work/out" ||
    fail "$* failed: $(cat "$work/out")"
  local mapped
  mapped=$(sed -n 's/^.*calling init: \([^ ]*libvornix[^ ]*\)$/\1/p' "$log".*)
  [ -n "$mapped" ] || fail "$* loaded no libvornix"
  local want path
  want=$(realpath "$prefix/$libdir/libvornix.so.$version")
  while read -r path; do
    [ "$(realpath "$path")" = "$want" ] || fail "$* loaded $path, not $want"
  done <<<"$mapped"
}

for prefix in "$full" "$runtime"; do
  out=$(env -u LD_LIBRARY_PATH -u VORNIX_LIBRARY "$prefix/bin/vornix" --version)
  [ "$out" = "vornix $version" ] || fail "$prefix/bin/vornix --version printed '$out'"
  run_on_installed "$prefix" "$prefix/bin/vornix" storage 'WLJE(1001,DQYE)'
  [ "$(cat "$work/out")" = "WLJE_(0,0,0,1001,DQYE,0)" ] || fail "$prefix/bin/vornix storage printed '$(cat "$work/out")'"
done

# A consumer through the CMake package, found in the prefix only.
consumer=$work/consumer
cmake -S "$here/consumer" -B "$consumer" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_PREFIX_PATH="$full" -DVORNIX_EXPECTED_VERSION="$version" >"$work/consumer.log" ||
  fail "configuring the consumer failed: $(cat "$work/consumer.log")"
grep -qxF "Vornix_DIR:PATH=$full/$libdir/cmake/Vornix" "$consumer/CMakeCache.txt" ||
  fail "the consumer found $(grep '^Vornix_DIR' "$consumer/CMakeCache.txt")"
cmake --build "$consumer" >>"$work/consumer.log" || fail "building the consumer failed: $(cat "$work/consumer.log")"
run_on_installed "$full" "$consumer/consumer"

# The same through pkg-config, compiled by hand; at run time the library is found as the host's loader would.
export PKG_CONFIG_PATH=$full/$libdir/pkgconfig
[ "$(pkg-config --modversion vornix)" = "$version" ] || fail "pkg-config --modversion vornix: $(pkg-config --modversion vornix)"
# shellcheck disable=SC2086 # the flags are words
"$cc" $cflags "$here/consumer/consumer.c" $(pkg-config --cflags --libs vornix) -o "$work/consumer-pc" ||
  fail "compiling with pkg-config's flags failed"
run_on_installed "$full" env LD_LIBRARY_PATH="$full/$libdir" "$work/consumer-pc"

# The sample host of the kit (examples/host), built against the installed kit through find_package (loading the
# library by name, and linked against it) and through pkg-config (by name), and run on the installed library.
if [ "$header" = 1 ]; then
  sample=$work/sample
  cmake -S "$source_dir/examples/host" -B "$sample" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_PREFIX_PATH="$full" >"$work/sample.log" &&
    cmake --build "$sample" >>"$work/sample.log" || fail "building the sample host failed: $(cat "$work/sample.log")"
  # shellcheck disable=SC2086 # the flags are words
  "$cc" $cflags -std=c89 -pedantic-errors "$source_dir/examples/host/host.c" $(pkg-config --cflags vornix) -ldl \
    -o "$work/sample-pc" || fail "compiling the sample host with pkg-config's flags failed"
  for host in "$sample/host" "$sample/host_linked" "$work/sample-pc"; do
    run_on_installed "$full" env LD_LIBRARY_PATH="$full/$libdir" "$host"
    grep -qxF "storage mode  WLJE(1001,DQYE) -> 0 WLJE_(0,0,0,1001,DQYE,0)" "$work/out" &&
      grep -qF -- "-> 0, result status 1" "$work/out" || fail "$host printed: $(cat "$work/out")"
  done
fi

echo "install test: $full and $runtime as installed, the program, both consumers and the sample host on them"
