#!/usr/bin/env bash
# Packs the shared corpus into a self-extractor as Dorvane does (the zip component and the real engine
# DLL, under Wine) at levels 1, 6 and 9, beside Info-ZIP's `zip -qr` natively at the same levels; prints
# wall time, output size and peak memory of each, and the ratios to Info-ZIP.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
win=${QU_WIN64_BUILD:-$root/build/win64}
corpus=${QU_BENCH_CORPUS:-$root/build/bench-corpus}
bench=$win/dorvane/dorvane_pack_bench.exe
# The job runs as Windows code under Wine: the win64 build of it, made here when missing.
if [ ! -f "$bench" ] && [ -z "${QU_WIN64_BUILD:-}" ]; then
  (cd "$root" && cmake --preset win64 >/dev/null && cmake --build --preset win64 --target dorvane_pack_bench >/dev/null)
fi
[ -f "$bench" ] || { echo "build the win64 preset first ($bench missing)" >&2; exit 1; }
[ -f "$win/dorvane/DelZip179.dll" ] || { echo "the engine is missing beside $bench" >&2; exit 1; }
[ -d "$corpus" ] || python3 "${QU_SHARED:-$root/../shared}/bench/make-corpus.py" "$corpus"
cat $(find "$corpus" -type f) >/dev/null # every run meets a warm page cache, the first one too
# A Wine prefix of its own: the tests' prefix keeps its display and its server.
export WINEPREFIX=${QU_BENCH_WINEPREFIX:-$root/build/bench-wineprefix}
source "$root/tools/test-env"
start_wine
out=$(mktemp -d)
trap 'rm -rf "$out"; /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT
winpath() { local p; p=$(cd "$(dirname "$1")" && pwd)/$(basename "$1"); p=${p//\//\\}; echo "Z:$p"; }
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

# measure ARCHIVE COMMAND...: one run in the corpus folder; prints "wall peakKB size".
measure() {
  local archive=$1; shift
  rm -f "$archive"
  (cd "$corpus" && /usr/bin/time -o "$out/time" -f "%e %M" "$@" >/dev/null 2>&1) || echo "  ($1 failed)" >&2
  echo "$(tail -1 "$out/time") $(stat -c %s "$archive" 2>/dev/null || echo 0)"
}

printf '%-28s %8s %14s %9s\n' tool wall_s bytes peak_MB
for level in 1 6 9; do
  read -r dw dm ds < <(measure "$out/d.exe" /usr/lib/wine/wine64 "$bench" "$(winpath "$corpus")" "$(winpath "$out")\\d.exe" "$level")
  printf '%-28s %8.2f %14d %9.1f\n' "Dorvane job -$level (Wine)" "$dw" "$ds" "$(div "$dm" 1024)"
  read -r zw zm zs < <(measure "$out/z.zip" zip -qr "-$level" "$out/z.zip" .)
  printf '%-28s %8.2f %14d %9.1f\n' "zip -qr -$level" "$zw" "$zs" "$(div "$zm" 1024)"
  printf '  level %d: time Dorvane/zip %.2f, size Dorvane/zip %.4f (%+d bytes, the self-extractor stub included)\n' \
    "$level" "$(div "$dw" "$zw")" "$(div "$ds" "$zs")" "$(( ds - zs ))"
done
