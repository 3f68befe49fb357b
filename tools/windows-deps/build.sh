#!/usr/bin/env bash
# Builds HDF5 and netCDF-C as static libraries for the Windows cross-build
# (mingw-w64), from Debian bookworm's source packages. See README.md.
#   tools/windows-deps/build.sh [--check] [--force] [prefix]
# prefix: default $RANGEASC_WINDOWS_DEPS_PREFIX, else build-windows-deps/prefix
# cache:  $RANGEASC_WINDOWS_DEPS_CACHE, else build-windows-deps/cache
set -euo pipefail

hdf5_version=1.10.8+repack1-1
netcdf_version=1:4.9.0-3
jobs=2

usage() {
  sed -n '4,6s/^# \{0,1\}//p' "$0" >&2
  exit 2
}
check=0
force=0
prefix=
for arg in "$@"; do
  case $arg in
    --check) check=1 ;;
    --force) force=1 ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) [ -z "$prefix" ] || usage; prefix=$arg ;;
  esac
done

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
prefix=${prefix:-${RANGEASC_WINDOWS_DEPS_PREFIX:-$root/build-windows-deps/prefix}}
cache=${RANGEASC_WINDOWS_DEPS_CACHE:-$root/build-windows-deps/cache}
mkdir -p "$prefix" "$cache"
prefix=$(cd "$prefix" && pwd)
cache=$(cd "$cache" && pwd)

triplet=x86_64-w64-mingw32
sysroot=/usr/$triplet
toolchain=$root/cmake/mingw-w64-x86_64.cmake
stamp_name=rangeasc-windows-deps.stamp
# Order matters for static linking: each library before what it uses. The
# few system libraries they need are among mingw's defaults.
link_libs=(-lnetcdf -lhdf5_hl -lhdf5 -lz)

. "$here/common.sh"

# Debian 12 installs wine64 outside the PATH.
find_wine() {
  local wine
  wine=$(command -v wine64 || command -v wine || true)
  [ -n "$wine" ] || wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || die "no wine64 (package wine64)"
  echo "$wine"
}

packages=(cmake ninja-build dpkg-dev patch debian-archive-keyring gcc-mingw-w64-x86-64-posix
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine64 netcdf-bin)
install_missing "${packages[@]}"

# The key names the sources and hashes what else shapes the libraries:
# this script, its patches and source list, the toolchain file, and the
# compiler and zlib packages.
installed() { dpkg-query -W -f='${Version}' "$1"; }
inputs_hash=$(
  {
    cat "$0" "$here"/sources.list.d/* "$here"/patches/* "$toolchain"
    echo "gcc $(installed gcc-mingw-w64-x86-64-posix)"
    echo "zlib $(installed libz-mingw-w64-dev)"
  } | sha256sum | cut -c1-12
)
key="hdf5-${hdf5_version}_netcdf-${netcdf_version#*:}_$inputs_hash"

# Only one run at a time may build into the cache.
exec 9>"$cache/lock"
flock 9

wine_run=$cache/wine-run
ensure_wine() {
  local wine
  wine=$(find_wine)
  # Configure checks and H5detect of the cross build run through this.
  cat >"$wine_run" <<EOF
#!/bin/sh
# Runs a Windows program of the cross build under Wine (written by build.sh).
export WINEPREFIX='$cache/wine' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
exec '$wine' "\$@"
EOF
  chmod +x "$wine_run"
  if [ ! -f "$cache/wine/system.reg" ]; then
    say "creating the Wine prefix $cache/wine"
    WINEPREFIX="$cache/wine" WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' \
      "$wine" wineboot -i >/dev/null 2>&1 || true
  fi
}

# The Wine prefix holds some 700 MB of Windows DLLs: not worth keeping in a
# cache that CI may store, when making it again takes seconds.
drop_wine() {
  [ -d "$cache/wine" ] || return 0
  local wineserver
  wineserver=$(command -v wineserver || echo "$(dirname "$(find_wine)")/wineserver")
  # Waits for this prefix's wineserver to go, so that nothing still writes there.
  WINEPREFIX="$cache/wine" "$wineserver" -w 2>/dev/null || true
  rm -rf "$cache/wine"
}

# Runs a step with its output in a log; shows the end of the log if it fails.
logs=$cache/logs
step() {
  local name=$1
  shift
  mkdir -p "$logs"
  say "$name (log: $logs/$name.log)"
  if ! "$@" >"$logs/$name.log" 2>&1; then
    tail -n 40 "$logs/$name.log" >&2
    die "$name failed"
  fi
}

smoke() {
  local dir=$cache/smoke
  rm -rf "$dir"
  mkdir -p "$dir"
  ensure_wine
  say "smoke test in $dir"
  $triplet-gcc-posix -std=c99 -O2 -Wall -Werror -static -I"$prefix/include" \
    "$here/smoke.c" -o "$dir/smoke.exe" -L"$prefix/lib" "${link_libs[@]}" ||
    die "smoke.c does not build against $prefix"
  # A static build imports system DLLs only: no zlib1, libhdf5 or libwinpthread.
  local dll others
  others=$($triplet-objdump -p "$dir/smoke.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
    while read -r dll; do
      case ${dll,,} in
        kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | advapi32.dll | ws2_32.dll | \
          shlwapi.dll | user32.dll | shell32.dll | ole32.dll | bcrypt.dll) ;;
        *) echo "$dll" ;;
      esac
    done)
  [ -z "$others" ] || die "smoke.exe imports non-system DLLs: $others"
  (cd "$dir" && "$wine_run" smoke.exe smoke.nc) || die "smoke.exe failed under Wine"
  # The file must be one that Linux tools read the same way.
  local header data
  header=$(ncdump -s -h "$dir/smoke.nc")
  grep -q ':_Format = "netCDF-4"' <<<"$header" || die "ncdump: smoke.nc is not NetCDF-4"
  grep -q 'grid:_DeflateLevel = 5' <<<"$header" || die "ncdump: grid is not deflated"
  data=$(ncdump -v grid "$dir/smoke.nc" | tr -d ' \n')
  grep -q 'grid=0.5,1.5,2.5,3.5,4.5,5.5,6.5,7.5,8.5,9.5,10.5,11.5;' <<<"$data" ||
    die "ncdump: grid holds other values"
  say "smoke test passed: smoke.exe wrote a deflated NetCDF-4 file that ncdump reads"
  drop_wine
}

stamp_key() { sed -n 's/^key=//p' "$1/$stamp_name" 2>/dev/null || true; }

if [ $force = 0 ] && [ "$(stamp_key "$prefix")" = "$key" ]; then
  say "$prefix is up to date ($key)"
  [ $check = 0 ] || smoke
  exit 0
fi

# The cache keeps one finished prefix; a CI job that keeps the cache only
# copies it.
install_prefix() {
  [ "$cache/prefix" != "$prefix" ] || return 0
  # Never wipe a folder that this script did not fill.
  if [ -n "$(ls -A "$prefix")" ] && [ ! -f "$prefix/$stamp_name" ]; then
    die "$prefix is not empty and holds no $stamp_name: not replacing it"
  fi
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  cp -a "$cache/prefix" "$prefix"
  say "prefix ready in $prefix ($key)"
}
if [ $force = 0 ] && [ "$(stamp_key "$cache/prefix")" = "$key" ]; then
  install_prefix
  [ $check = 0 ] || smoke
  exit 0
fi

start=$SECONDS
say "building $key"

# Sources: Debian's own packages through the project's source list, with
# apt's lists in the cache so that the system's apt setup stays as it is.
src=$cache/src
apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$here/sources.list.d"
  -o Dir::State::Lists="$cache/apt/lists" -o Dir::Cache="$cache/apt/cache"
  -o APT::Sandbox::User="$(id -un)")
hdf5_dsc=$src/hdf5_${hdf5_version#*:}.dsc
netcdf_dsc=$src/netcdf_${netcdf_version#*:}.dsc
if [ ! -f "$hdf5_dsc" ] || [ ! -f "$netcdf_dsc" ]; then
  # Downloaded aside and moved in whole, so that src/ never holds half of it.
  rm -rf "$src" "$src.partial"
  mkdir -p "$src.partial" "$cache/apt/lists/partial" "$cache/apt/cache/archives/partial"
  step apt-update apt-get "${apt_options[@]}" update
  # apt-get source checks every file against the signed index.
  step apt-source sh -c 'cd "$1" && shift && exec "$@"' - "$src.partial" \
    apt-get "${apt_options[@]}" source --download-only "hdf5=$hdf5_version" "netcdf=$netcdf_version"
  mv "$src.partial" "$src"
fi

work=$cache/work
stage=$cache/prefix.new
rm -rf "$work" "$stage"
mkdir -p "$work"
# dpkg-source checks the files against the .dsc and applies Debian's patches.
step unpack-hdf5 dpkg-source -x "$hdf5_dsc" "$work/hdf5"
step unpack-netcdf dpkg-source -x "$netcdf_dsc" "$work/netcdf"
step patch-hdf5 patch -d "$work/hdf5" -p1 -i "$here/patches/hdf5-sys-wait.patch"

ensure_wine
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_CROSSCOMPILING_EMULATOR="$wine_run"
  -DBUILD_SHARED_LIBS=OFF -DZLIB_LIBRARY="$sysroot/lib/libz.a" -DZLIB_INCLUDE_DIR="$sysroot/include")

# HDF5's configure must run in its build directory: a try_run writes there.
mkdir -p "$work/hdf5-build"
cd "$work/hdf5-build"
step configure-hdf5 cmake "${common[@]}" -S "$work/hdf5" -B . \
  -DBUILD_STATIC_LIBS=ON -DBUILD_TESTING=OFF -DHDF5_BUILD_TOOLS=OFF -DHDF5_BUILD_UTILS=OFF \
  -DHDF5_BUILD_EXAMPLES=OFF -DHDF5_BUILD_HL_LIB=ON -DHDF5_BUILD_FORTRAN=OFF -DHDF5_BUILD_CPP_LIB=OFF \
  -DHDF5_BUILD_JAVA=OFF -DHDF5_ENABLE_PARALLEL=OFF -DHDF5_ENABLE_THREADSAFE=OFF -DHDF5_BUILD_DOC=OFF \
  -DHDF5_ENABLE_Z_LIB_SUPPORT=ON -DZLIB_USE_EXTERNAL=OFF -DHDF5_ENABLE_SZIP_SUPPORT=OFF \
  -DHDF5_NO_PACKAGES=ON -DHDF5_ENABLE_EMBEDDED_LIBINFO=OFF
step build-hdf5 cmake --build . -j "$jobs"
step install-hdf5 cmake --install .

mkdir -p "$work/netcdf-build"
cd "$work/netcdf-build"
step configure-netcdf cmake "${common[@]}" -S "$work/netcdf" -B . \
  -DNC_FIND_SHARED_LIBS=OFF -DENABLE_NETCDF_4=ON -DENABLE_HDF5=ON \
  -DHDF5_C_LIBRARY="$stage/lib/libhdf5.a" -DHDF5_HL_LIBRARY="$stage/lib/libhdf5_hl.a" \
  -DHDF5_INCLUDE_DIR="$stage/include" -DHAVE_HDF5_H="$stage/include" \
  -DENABLE_DAP=OFF -DENABLE_BYTERANGE=OFF -DENABLE_NCZARR=OFF -DENABLE_NCZARR_FILTERS=OFF \
  -DENABLE_TESTS=OFF -DBUILD_UTILITIES=OFF -DENABLE_EXAMPLES=OFF -DENABLE_PLUGINS=OFF \
  -DENABLE_FILTER_TESTING=OFF -DENABLE_LIBXML2=OFF -DENABLE_HDF4=OFF -DENABLE_PNETCDF=OFF \
  -DENABLE_DOXYGEN=OFF -DCMAKE_DISABLE_FIND_PACKAGE_CURL=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_Szip=ON -DCMAKE_DISABLE_FIND_PACKAGE_Bz2=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_Blosc=ON -DCMAKE_DISABLE_FIND_PACKAGE_Zstd=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_Zip=ON
step build-netcdf cmake --build . -j "$jobs"
step install-netcdf cmake --install .
cd "$root"

# nc-config, the .pc files and netCDF's CMake package name the staging
# folder, not the prefix: the project links the libraries by path instead.
rm -rf "$stage/bin" "$stage/lib/cmake" "$stage/lib/pkgconfig" "$stage/share"
mkdir -p "$stage/share/licenses/hdf5" "$stage/share/licenses/netcdf"
cp "$work/hdf5/COPYING" "$stage/share/licenses/hdf5/"
cp "$work/netcdf/COPYRIGHT" "$stage/share/licenses/netcdf/"
[ -f "$stage/include/netcdf.h" ] && [ -f "$stage/lib/libnetcdf.a" ] || die "no netcdf.h or libnetcdf.a in $stage"
{
  echo "key=$key"
  echo "hdf5=$hdf5_version"
  echo "netcdf=$netcdf_version"
  echo "libs=${link_libs[*]}"
} >"$stage/$stamp_name"
rm -rf "$cache/prefix" "$work"
mv "$stage" "$cache/prefix"
install_prefix
smoke
say "built in $((SECONDS - start)) s"
