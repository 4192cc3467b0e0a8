#!/usr/bin/env bash
# The packages of the kit, built from Release trees of their own:
#   build/package/vornix_VERSION_amd64.deb       command line, library, header, pkg-config and CMake files, docs
#   build/package-win/vornix-VERSION-win32.zip   vornix.dll, its import library and .def file, the header, the
#                                                sample host's source and the host engineer's page
# Usage: scripts/package.sh [deb|zip|all] [--test]
#   --test: use each package as a host engineer would, in a scratch folder: unpack it, build the sample host
#   against what it holds (pkg-config and find_package on Linux, the mingw compiler on Windows) and run it; run
#   the packaged vornix demo. (The zip's sample runs under wine, in the wine prefix the caller has set up.)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
what=${1:-all}
test=0
[ "${2:-}" = --test ] && test=1

fail() { echo "package: $*" >&2; exit 1; }

deb_package() {
  local tree=build/package
  cmake -S . -B $tree -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORNIX_TESTS=OFF -DVORNIX_FLTK=OFF >/dev/null
  cmake --build $tree --parallel "$jobs"
  (cd $tree && cpack -G DEB >cpack.log) || { cat $tree/cpack.log >&2; fail "cpack failed"; }
  local pkg
  pkg=$(ls $tree/vornix_*_amd64.deb)
  echo "package: $pkg"
  [ $test -eq 1 ] || return 0

  # What it declares: the libraries its files link, found by dpkg-shlibdeps.
  local depends
  depends=$(dpkg-deb -f "$pkg" Depends)
  echo "package: Depends: $depends"
  for lib in libc6 libsqlite3 libpq5 libstdc++6; do
    [[ $depends == *"$lib"* ]] || fail "$pkg does not declare $lib"
  done
  local work=$tree/test
  rm -rf $work
  mkdir -p $work
  dpkg-deb -x "$pkg" $work/root
  local usr=$root/$work/root/usr
  # The sample host, both ways, from the package's own copy of its source.
  local sample=$usr/share/doc/vornix/examples/host
  cmake -S "$sample" -B $work/host -G Ninja -DCMAKE_PREFIX_PATH="$usr" >$work/host.log || { cat $work/host.log >&2; fail "configuring the sample host failed"; }
  cmake --build $work/host >>$work/host.log || { cat $work/host.log >&2; fail "building the sample host failed"; }
  # shellcheck disable=SC2046 # the flags are words
  PKG_CONFIG_PATH=$usr/lib/pkgconfig cc -std=c89 -pedantic-errors "$sample/host.c" \
    $(PKG_CONFIG_PATH=$usr/lib/pkgconfig pkg-config --cflags vornix) -ldl -o $work/host-pc
  local libdir
  libdir=$(dirname "$(find "$usr" -name 'libvornix.so.0' | head -n1)")
  for host in $work/host/host $work/host-pc; do
    LD_LIBRARY_PATH=$libdir "$host" >$work/out || fail "$host failed: $(cat $work/out)"
    grep -qxF "storage mode  WLJE(1001,DQYE) -> 0 WLJE_(0,0,0,1001,DQYE,0)" $work/out || fail "$host printed: $(cat $work/out)"
  done
  # The packaged program finds the packaged library by itself and runs the demo.
  "$usr/bin/vornix" demo --db $work/demo.db >$work/demo.out || fail "vornix demo from the package failed"
  grep -q "合计" $work/demo.out || fail "vornix demo printed no report: $(head -n 5 $work/demo.out)"
  echo "package: $pkg unpacked, the sample host built both ways and run, vornix demo run"
}

zip_package() {
  local tree=build/package-win
  cmake -S . -B $tree -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVORNIX_TESTS=OFF >/dev/null
  cmake --build $tree --parallel "$jobs"
  (cd $tree && cpack -G ZIP >cpack.log) || { cat $tree/cpack.log >&2; fail "cpack failed"; }
  local pkg
  pkg=$(ls $tree/vornix-*-win32.zip)
  echo "package: $pkg"
  [ $test -eq 1 ] || return 0

  local work=$tree/test
  rm -rf $work
  mkdir -p $work
  unzip -q "$pkg" -d $work
  local kit
  kit=$(ls -d $work/vornix-*-win32)
  for f in bin/vornix.dll lib/libvornix.dll.a lib/vornix.def include/vornix/vornix.h share/doc/vornix/HOST-KIT.md \
           share/doc/vornix/examples/host/host.c; do
    [ -f "$kit/$f" ] || fail "the kit has no $f"
  done
  # The sample host with the mingw compiler against the kit alone, run under wine beside the kit's DLL.
  i686-w64-mingw32-gcc -std=c89 -pedantic-errors -I"$kit/include" "$kit/share/doc/vornix/examples/host/host.c" \
    -L"$kit/lib" -lvornix -o "$kit/bin/host.exe"
  (cd "$kit/bin" && "$root/cmake/wine-run.sh" ./host.exe) >$work/out 2>$work/err || fail "host.exe failed: $(cat $work/out $work/err)"
  tr -d '\r' <$work/out | grep -qxF "storage mode  WLJE(1001,DQYE) -> 0 WLJE_(0,0,0,1001,DQYE,0)" ||
    fail "host.exe printed: $(cat $work/out)"
  echo "package: $pkg unpacked, the sample host built with mingw against the kit and run under wine"
}

case $what in
  deb) deb_package ;;
  zip) zip_package ;;
  all) deb_package; zip_package ;;
  *) fail "usage: $0 [deb|zip|all] [--test]" ;;
esac
