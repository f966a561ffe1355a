#!/bin/bash
# What zavroctl's phonebook commands print, into one file per command, so that two builds can be
# compared byte for byte: pops, countries (every access mask used), regions and cities of the first
# countries and regions of each book, and pop for a few IDs of each file.
#
#   bench/phonebook_outputs.sh build/release/stage/bin/zavroctl /tmp/out-new [BOOK_DIR...]
#   diff -r /tmp/out-old /tmp/out-new
#
# Books default to the demo configuration and the 1M-record book phonebook_ratios.py generates.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 ZAVROCTL OUTDIR [BOOK_DIR...]" >&2
  exit 2
fi
ctl=$1
out=$2
shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
books=("$@")
if [ ${#books[@]} -eq 0 ]; then
  books=("$here/data/demo" "${TMPDIR:-/tmp}/zavro-bench-pb-1000000")
fi
mkdir -p "$out"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache TMPDIR=$home
for book in "${books[@]}"; do
  tag=$(basename "$book")
  "$ctl" --config "$book" pops >"$out/$tag.pops"
  "$ctl" --config "$book" countries >"$out/$tag.countries"
  for mask in 1 2 4 8 0x100 0x200 0x300; do
    "$ctl" --config "$book" countries --access $mask >"$out/$tag.countries.$mask"
  done
  for cc in $(grep -v '^#' "$book/country.txt" | cut -d, -f1 | head -12) ZZ; do
    "$ctl" --config "$book" regions "$cc" >"$out/$tag.regions.$cc"
    "$ctl" --config "$book" cities "$cc" >"$out/$tag.cities.$cc"
    for rc in $(grep "^$cc," "$book/region.txt" | cut -d, -f2 | head -3); do
      "$ctl" --config "$book" cities "$cc" "$rc" >"$out/$tag.cities.$cc.$rc"
    done
  done
  for file in pbook.txt cbook.txt; do
    [ -f "$book/$file" ] || continue
    for id in $(grep -v '^#' "$book/$file" | cut -d, -f6 | head -5); do
      "$ctl" --config "$book" pop "$id" >"$out/$tag.pop.$id" 2>&1 || true
    done
  done
done
