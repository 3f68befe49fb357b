#!/usr/bin/env bash
# Builds libdeflate as a static library for the Windows cross-build
# (mingw-w64), from Debian bookworm's source package, into the prefix that
# build.sh fills (it runs after build.sh). See README.md.
#   tools/windows-deps/libdeflate.sh [prefix]
# prefix: default $RANGEASC_WINDOWS_DEPS_PREFIX, else build-windows-deps/prefix
# cache:  $RANGEASC_WINDOWS_DEPS_CACHE, else build-windows-deps/cache
set -euo pipefail

libdeflate_version=1.14-1
jobs=2

[ $# -le 1 ] && [ "${1:-}" != -h ] && [ "${1:-}" != --help ] || {
  sed -n '5,7s/^# \{0,1\}//p' "$0" >&2
  exit 2
}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
prefix=${1:-${RANGEASC_WINDOWS_DEPS_PREFIX:-$root/build-windows-deps/prefix}}
cache=${RANGEASC_WINDOWS_DEPS_CACHE:-$root/build-windows-deps/cache}
mkdir -p "$prefix" "$cache"
prefix=$(cd "$prefix" && pwd)
cache=$(cd "$cache" && pwd)

triplet=x86_64-w64-mingw32
stamp=$prefix/rangeasc-windows-libdeflate.stamp

. "$here/common.sh"

packages=(dpkg-dev make debian-archive-keyring gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)
install_missing "${packages[@]}"

# The key names the source package and hashes what else shapes the library:
# this script, the source list and the compiler package.
inputs_hash=$(
  {
    cat "$0" "$here"/sources.list.d/*
    echo "gcc $(dpkg-query -W -f='${Version}' gcc-mingw-w64-x86-64-posix)"
  } | sha256sum | cut -c1-12
)
key="libdeflate-${libdeflate_version}_$inputs_hash"

if [ "$(sed -n 's/^key=//p' "$stamp" 2>/dev/null || true)" = "$key" ]; then
  say "libdeflate in $prefix is up to date ($key)"
  exit 0
fi

# One run at a time builds into the cache (the lock build.sh takes too).
exec 9>"$cache/lock"
flock 9

# The cache keeps the finished files of one key.
built=$cache/libdeflate/$key
if [ ! -f "$built/lib/libdeflate.a" ]; then
  logs=$cache/logs
  mkdir -p "$logs"
  step() {
    local name=$1
    shift
    say "$name (log: $logs/$name.log)"
    if ! "$@" >"$logs/$name.log" 2>&1; then
      tail -n 40 "$logs/$name.log" >&2
      die "$name failed"
    fi
  }
  # Debian's own package through the project's source list, with apt's lists
  # in the cache; apt-get source checks every file against the signed index.
  src=$cache/libdeflate/src
  dsc=$src/libdeflate_${libdeflate_version}.dsc
  if [ ! -f "$dsc" ]; then
    apt_options=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$here/sources.list.d"
      -o Dir::State::Lists="$cache/apt/lists" -o Dir::Cache="$cache/apt/cache"
      -o APT::Sandbox::User="$(id -un)")
    rm -rf "$src" "$src.partial"
    mkdir -p "$src.partial" "$cache/apt/lists/partial" "$cache/apt/cache/archives/partial"
    step apt-update-libdeflate apt-get "${apt_options[@]}" update
    step apt-source-libdeflate sh -c 'cd "$1" && shift && exec "$@"' - "$src.partial" \
      apt-get "${apt_options[@]}" source --download-only "libdeflate=$libdeflate_version"
    mv "$src.partial" "$src"
  fi
  work=$cache/libdeflate/work
  rm -rf "$work" "$built.new"
  step unpack-libdeflate dpkg-source -x "$dsc" "$work"
  # Its Makefile names the static library of a mingw build libdeflatestatic.lib.
  step build-libdeflate make -C "$work" -j "$jobs" CC=$triplet-gcc-posix AR=$triplet-ar \
    libdeflatestatic.lib
  mkdir -p "$built.new/lib" "$built.new/include" "$built.new/share/licenses/libdeflate"
  cp "$work/libdeflatestatic.lib" "$built.new/lib/libdeflate.a"
  cp "$work/libdeflate.h" "$built.new/include/"
  cp "$work/COPYING" "$built.new/share/licenses/libdeflate/"
  rm -rf "$work" "$built"
  mv "$built.new" "$built"
fi
cp -R "$built/." "$prefix/"
{
  echo "key=$key"
  echo "libdeflate=$libdeflate_version"
} >"$stamp"
say "libdeflate ready in $prefix ($key)"
