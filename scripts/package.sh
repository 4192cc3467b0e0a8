#!/usr/bin/env bash
# The packages of the kit, built from Release trees of their own:
#   build/package/vornix_VERSION_amd64.deb       command line, library, header, pkg-config and CMake files, docs
#   build/package-win/vornix-VERSION-win32.zip   vornix.dll, its import libraries (libvornix.dll.a for MinGW,
#                                                vornix.lib for MSVC) and .def file, the header, the sample
#                                                host's source and the host engineer's page
# Usage: scripts/package.sh [deb|zip|all] [--test]   (PACKAGE_BUILD=DIR, PACKAGE_WIN_BUILD=DIR: other trees)
#   --test: use each package as a host engineer would, in a scratch folder: unpack it, build the sample host
#   against what it holds (pkg-config and find_package on Linux, the mingw compiler on Windows) and run it; run
#   the packaged vornix demo. (The zip's sample runs under wine, in the wine prefix the caller has set up; it is
#   built by name and linked against each import library, libvornix.dll.a and vornix.lib.)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
what=${1:-all}
test=0
[ "${2:-}" = --test ] && test=1

fail() { echo "package: $*" >&2; exit 1; }

deb_package() {
  local tree=${PACKAGE_BUILD:-build/package}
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
  # The sample host from the package's own copy of its source: through find_package (loading the library by
  # name, and linked against it) and through pkg-config.
  local sample=$usr/share/doc/vornix/examples/host
  cmake -S "$sample" -B $work/host -G Ninja -DCMAKE_PREFIX_PATH="$usr" >$work/host.log || { cat $work/host.log >&2; fail "configuring the sample host failed"; }
  cmake --build $work/host >>$work/host.log || { cat $work/host.log >&2; fail "building the sample host failed"; }
  # shellcheck disable=SC2046 # the flags are words
  PKG_CONFIG_PATH=$usr/lib/pkgconfig cc -std=c89 -pedantic-errors "$sample/host.c" \
    $(PKG_CONFIG_PATH=$usr/lib/pkgconfig pkg-config --cflags vornix) -ldl -o $work/host-pc
  local libdir
  libdir=$(dirname "$(find "$usr" -name 'libvornix.so.0' | head -n1)")
  for host in $work/host/host $work/host/host_linked $work/host-pc; do
    LD_LIBRARY_PATH=$libdir "$host" >$work/out || fail "$host failed: $(cat $work/out)"
    grep -qxF "storage mode  WLJE(1001,DQYE) -> 0 WLJE_(0,0,0,1001,DQYE,0)" $work/out || fail "$host printed: $(cat $work/out)"
  done
  # The packaged program finds the packaged library by itself and runs the demo.
  "$usr/bin/vornix" demo --db $work/demo.db >$work/demo.out || fail "vornix demo from the package failed"
  grep -q "合计" $work/demo.out || fail "vornix demo printed no report: $(head -n 5 $work/demo.out)"
  echo "package: $pkg unpacked, the sample host built both ways and run, vornix demo run"
}

zip_package() {
  local tree=${PACKAGE_WIN_BUILD:-build/package-win}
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
  for f in bin/vornix.dll lib/libvornix.dll.a lib/vornix.lib lib/vornix.def include/vornix/vornix.h \
           share/doc/vornix/HOST-KIT.md share/doc/vornix/examples/host/host.c; do
    [ -f "$kit/$f" ] || fail "the kit has no $f"
  done
  bash scripts/check-dll-exports.sh "$kit/bin/vornix.dll"
  bash scripts/check-dll-implibs.sh "$kit/lib"
  # The sample host with the mingw compiler against the kit alone, loading the DLL by name and linked against
  # libvornix.dll.a; each run under wine beside the kit's DLL.
  local sample=$kit/share/doc/vornix/examples/host/host.c
  i686-w64-mingw32-gcc -std=c89 -pedantic-errors -I"$kit/include" "$sample" -o "$kit/bin/host.exe"
  i686-w64-mingw32-gcc -std=c89 -pedantic-errors -DHOST_LINKED -I"$kit/include" "$sample" -L"$kit/lib" -lvornix \
    -o "$kit/bin/host_linked.exe"
  local host
  for host in host.exe host_linked.exe; do
    (cd "$kit/bin" && "$root/cmake/wine-run.sh" ./$host) >$work/out 2>$work/err || fail "$host failed: $(cat $work/out $work/err)"
    tr -d '\r' <$work/out | grep -qxF "storage mode  WLJE(1001,DQYE) -> 0 WLJE_(0,0,0,1001,DQYE,0)" ||
      fail "$host printed: $(cat $work/out)"
  done
  # An MSVC-style host (clang for i686-pc-windows-msvc, lld-link) linked against vornix.lib alone, run under wine.
  clang --target=i686-pc-windows-msvc -std=c89 -pedantic-errors -Wall -Wextra -Werror -O1 -I"$kit/include" \
    -c tests/kit/msvc_host.c -o $work/msvc_host.obj
  lld-link -nologo -entry:host_start -subsystem:console -nodefaultlib -out:"$kit/bin/msvc_host.exe" \
    $work/msvc_host.obj "$kit/lib/vornix.lib"
  (cd "$kit/bin" && "$root/cmake/wine-run.sh" ./msvc_host.exe) >$work/out 2>$work/err ||
    fail "msvc_host.exe failed (exit $?): $(cat $work/out $work/err)"
  echo "package: $pkg unpacked; the sample host built with mingw against the kit by name and linked against" \
    "libvornix.dll.a, and a host linked against vornix.lib with lld-link, each run under wine"
}

case $what in
  deb) deb_package ;;
  zip) zip_package ;;
  all) deb_package; zip_package ;;
  *) fail "usage: $0 [deb|zip|all] [--test]" ;;
esac
