#!/usr/bin/env bash
# Builds tests/subproject, which takes the checkout with add_subdirectory,
# with shared and with static libraries (BUILD_SHARED_LIBS): it gets the
# libraries alone, its program renders as the installed package's consumer
# does, and installing it installs nothing of melody.
set -euo pipefail
source_dir=$1
example=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The tools' own output goes to a log in the scratch folder, shown on failure.
# No build type, so no optimisation: what is built is the question here,
# and the bytes do not depend on it.
log=$work/log
trap 'cat "$log" >&2' ERR

for shared in ON OFF; do
  build=$work/build-$shared
  cmake -S "$source_dir/tests/subproject" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE= \
    -DMELODY_SOURCE_DIR="$source_dir" -DBUILD_SHARED_LIBS=$shared >>"$log"
  cmake --build "$build" >>"$log"
  if [ "$shared" = ON ]; then
    find "$build" -name 'libtonekit.so*' | grep -q . || { echo "no shared tonekit"; exit 1; }
  else
    find "$build" -name 'libtonekit.a' | grep -q . || { echo "no static tonekit"; exit 1; }
    if find "$build" -name 'libtonekit.so*' | grep -q .; then echo "a shared tonekit"; exit 1; fi
  fi
  "$build/consumer" "$example" "$work/$shared.wav"
  cmake --install "$build" --prefix "$work/prefix-$shared" >>"$log"
  if [ -e "$work/prefix-$shared" ] && [ -n "$(find "$work/prefix-$shared" -type f)" ]; then
    echo "installing the consumer installed melody's files:"
    find "$work/prefix-$shared" -type f
    exit 1
  fi
done
cmp "$work/ON.wav" "$work/OFF.wav"
echo "the subproject gives the libraries alone, shared or static"
