#!/usr/bin/env bash
# Extracts an archive of the shared corpus with the stub's extraction core (all cores and one thread),
# beside Info-ZIP unzip and 7-Zip in the same run; prints wall time and peak memory of each, and the ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QU_BENCH_BUILD:-$root/build/bench}
corpus=${QU_BENCH_CORPUS:-$root/build/bench-corpus}
extract=$build/sfxstub/bench_sfx_extract
[ -x "$extract" ] || { echo "build the bench preset first ($extract missing)" >&2; exit 1; }
[ -d "$corpus" ] || python3 "${QU_SHARED:-$root/../shared}/bench/make-corpus.py" "$corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
archive=$work/corpus.zip
(cd "$corpus" && zip -qr -6 "$archive" .)
cat "$archive" >/dev/null # the archive in the page cache for every tool alike

# measure OUTDIR COMMAND...: one run into a fresh folder; prints "wall peakKB".
measure() {
  local dir=$1; shift
  rm -rf "$dir"; mkdir -p "$dir"; sync
  /usr/bin/time -o "$work/time" -f "%e %M" "$@" >/dev/null 2>&1 || echo "  ($1 failed)" >&2
  tail -1 "$work/time"
}

declare -A wall peak
run() {
  local name=$1; shift
  read -r w m < <(measure "$@")
  wall[$name]=$w; peak[$name]=$m
}
run "stub core (default)" "$work/ours" "$extract" "$archive" "$work/ours"
run "stub core (1 thread)" "$work/ours1" "$extract" "$archive" "$work/ours1" 1
run "Info-ZIP unzip -q" "$work/unzip" unzip -q "$archive" -d "$work/unzip"
run "7-Zip 7z x" "$work/7z" 7z x -y "-o$work/7z" "$archive"

# The same files, sizes and contents as unzip's.
if diff -rq "$work/ours" "$work/unzip" >/dev/null && diff -rq "$work/ours1" "$work/unzip" >/dev/null; then
  same=yes
else
  same=NO
fi

echo "archive: $(stat -c %s "$archive") bytes, $(unzip -Z1 "$archive" | wc -l) entries; output identical to unzip's: $same"
printf '%-26s %8s %9s %14s %14s\n' tool wall_s peak_MB "unzip/this" "7z/this"
for name in "stub core (default)" "stub core (1 thread)" "Info-ZIP unzip -q" "7-Zip 7z x"; do
  printf '%-26s %8s %9.1f %14.2f %14.2f\n' "$name" "${wall[$name]}" "$(awk -v k="${peak[$name]}" 'BEGIN{print k/1024}')" \
    "$(awk -v a="${wall[Info-ZIP unzip -q]}" -v b="${wall[$name]}" 'BEGIN{print (b>0)?a/b:0}')" \
    "$(awk -v a="${wall[7-Zip 7z x]}" -v b="${wall[$name]}" 'BEGIN{print (b>0)?a/b:0}')"
done
[ "$same" = yes ]
