#!/usr/bin/env bash
# Packs the shared corpus at levels 1, 6 and 9 with the engine core (all cores and one thread), beside
# Info-ZIP and 7-Zip in the same run; prints wall time, archive size and peak memory of each, and the ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QU_BENCH_BUILD:-$root/build/bench}
corpus=${QU_BENCH_CORPUS:-$root/build/bench-corpus}
dzpack=$build/engine/dzpack
[ -x "$dzpack" ] || { echo "build the bench preset first ($dzpack missing)" >&2; exit 1; }
[ -d "$corpus" ] || python3 "${QU_SHARED:-$root/../shared}/bench/make-corpus.py" "$corpus"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cores=$(nproc)
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

# measure NAME ARCHIVE COMMAND...: one run in the corpus folder; prints "wall size peakKB".
measure() {
  local archive=$1; shift
  rm -f "$archive"
  (cd "$corpus" && /usr/bin/time -o "$out/time" -f "%e %M" "$@" >/dev/null 2>&1) || echo "  ($1 failed)" >&2
  echo "$(tail -1 "$out/time") $(stat -c %s "$archive" 2>/dev/null || echo 0)"
}

printf '%-28s %8s %14s %9s\n' tool wall_s bytes peak_MB
for level in 1 6 9; do
  declare -A wall size peak
  run() {
    local name=$1; shift
    read -r w m s < <(measure "$@")
    wall[$name]=$w; size[$name]=$s; peak[$name]=$m
    printf '%-28s %8.2f %14d %9.1f\n' "$name" "$w" "$s" "$(div "$m" 1024)"
  }
  run "engine -$level ($cores threads)" "$out/e.zip" "$dzpack" "$out/e.zip" "$level" 0 .
  run "engine -$level (1 thread)" "$out/e1.zip" "$dzpack" "$out/e1.zip" "$level" 1 .
  run "zip -qr -$level" "$out/z.zip" zip -qr "-$level" "$out/z.zip" .
  run "7z -tzip -mx=$level -mmt" "$out/7.zip" 7z a -tzip "-mx=$level" -mmt "$out/7.zip" .
  e="engine -$level ($cores threads)"; e1="engine -$level (1 thread)"; z="zip -qr -$level"; s="7z -tzip -mx=$level -mmt"
  printf '  level %d: size engine/zip %.4f, 1-thread time engine/zip %.2f, all-core time engine/7z %.2f, engine/zip %.2f\n' \
    "$level" "$(div "${size[$e]}" "${size[$z]}")" "$(div "${wall[$e1]}" "${wall[$z]}")" \
    "$(div "${wall[$e]}" "${wall[$s]}")" "$(div "${wall[$e]}" "${wall[$z]}")"
  unset wall size peak
done
