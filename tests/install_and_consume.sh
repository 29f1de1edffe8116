#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds and runs a small
# consumer against it twice: with find_package and with pkg-config; then a
# probe through pkg-config at C++17 and at C++23.
set -euo pipefail
build_dir=$1
source_dir=$2
example=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tools' own output goes to a log in the scratch folder, shown on failure.
log=$work/log
trap 'cat "$log" >&2' ERR
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" >>"$log"
libdir=$(dirname "$(find "$prefix" -name 'libtonekit.so' | head -n 1)")
for link in libtonekit.so libtonekit.so.1 libscorebook.so libscorebook.so.1; do
  test -L "$libdir/$link" || { echo "missing symlink $link"; exit 1; }
done
test -f "$prefix/include/melody.h"
test -x "$prefix/bin/melody"
test -f "$prefix/share/man/man1/melody.1"
"$prefix/bin/melody" "$example" "$work/installed-program.wav"

cmake -S "$source_dir" -B "$work/with-cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >>"$log"
cmake --build "$work/with-cmake" >>"$log"
LD_LIBRARY_PATH=$libdir "$work/with-cmake/consumer" "$example" "$work/cmake.wav"

export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
c++ -o "$work/with-pkg-config" "$source_dir/main.cpp" $(pkg-config --cflags --libs tonekit scorebook)
LD_LIBRARY_PATH=$libdir "$work/with-pkg-config" "$example" "$work/pkg-config.wav"

cmp "$work/cmake.wav" "$work/pkg-config.wav"

# The consumer's own language standard is kept, older and newer than ours.
for standard in 17 23; do
  # shellcheck disable=SC2046
  c++ -std=c++$standard -DPROBE_STANDARD=$standard -o "$work/standard-$standard" \
    "$source_dir/standard_probe.cpp" $(pkg-config --cflags --libs tonekit)
  LD_LIBRARY_PATH=$libdir "$work/standard-$standard"
done
echo "installed package consumed with find_package and pkg-config"
