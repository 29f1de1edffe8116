#!/usr/bin/env bash
# Unpacks the source of libFLAC, Debian 12's flac package (the version of the
# program's libflac-dev, so that the page's FLAC files are the program's
# bytes), into DIRECTORY, for the page's wasm32 build. The source packages
# come from the machine's own Debian mirrors, each line of theirs read as
# one of sources; apt's lists of them are kept in a folder of their own, so
# that the machine's sources and lists stay as they are.
# usage: web/fetch_flac_source.sh DIRECTORY
set -euo pipefail
directory=$1
if [[ -f $directory/include/FLAC/stream_encoder.h ]]; then
  exit 0
fi
version=$(dpkg-query -W -f='${Version}' libflac-dev)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/melody-flac-source.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/lists/partial" "$scratch/cache/archives/partial" "$scratch/download" \
         "$scratch/sources.list.d"
if [[ -f /etc/apt/sources.list ]]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$scratch/sources.list"
fi
for sources in /etc/apt/sources.list.d/*.sources; do
  [[ -f $sources ]] && sed 's/^Types: deb$/Types: deb-src/' "$sources" >"$scratch/sources.list.d/${sources##*/}"
done
apt_options=(-o "Dir::Etc::SourceList=$scratch/sources.list"
             -o "Dir::Etc::SourceParts=$scratch/sources.list.d"
             -o "Dir::State::Lists=$scratch/lists" -o "Dir::Cache=$scratch/cache"
             -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update -qq
(cd "$scratch/download" && apt-get "${apt_options[@]}" source -qq --download-only "flac=$version")
dpkg-source --no-check -x "$scratch"/download/flac_*.dsc "$scratch/flac" >/dev/null
rm -rf "$directory"
mkdir -p "$(dirname "$directory")"
mv "$scratch/flac" "$directory"
