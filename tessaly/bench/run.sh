#!/usr/bin/env bash
# Tessaly's whole job under Wine on the shared corpus beside the same mkisofs.exe run directly with
# the same arguments, its standard error once to NUL and once on a pipe the driver drains (the win64
# build: Tessaly.exe, mkisofs.exe and tessaly_bench.exe). Prints each round and the medians; the goal
# is a front-end that adds 5% or less.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
win=${QU_WIN64_BUILD:-$root/build/win64}
corpus=${QU_BENCH_CORPUS:-$root/build/bench-corpus}
rounds=${TESSALY_BENCH_ROUNDS:-7}
for f in "$root/dist/win64/Tessaly.exe" "$root/dist/win64/mkisofs.exe" "$win/tessaly/tessaly_bench.exe"; do
  [ -f "$f" ] || { echo "build the win64 preset first ($f missing)" >&2; exit 1; }
done
[ -d "$corpus" ] || python3 "${QU_SHARED:-$root/../shared}/bench/make-corpus.py" "$corpus"
out=$(mktemp -d "$win/tessaly-bench.XXXXXX")
trap 'rm -rf "$out"' EXIT
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
cat $(find "$corpus" -type f) >/dev/null # both runs meet a warm page cache

source "$root/tools/test-env"
start_display
start_wine
trap 'rm -rf "$out"; stop_services' EXIT
/usr/lib/wine/wine64 "$win/tessaly/tessaly_bench.exe" "$(winpath "$root/dist/win64/Tessaly.exe")" \
  "$(winpath "$root/dist/win64/mkisofs.exe")" "$(winpath "$corpus")" "$(winpath "$out/bench.iso")" "$rounds"
