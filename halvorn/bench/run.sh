#!/usr/bin/env bash
# Restore from a 1.5 GB stand-alone executable beside plain copies of the same bytes. The restore
# ends with its copy flushed to the disk; so do the peers (the loop with fsync, cp with sync).
# Goals: at most 1.2 times the plain copy's time, peak memory under 16 MB.
# Wall time swings with the machine's load and write-back; CPU time (user + system) is shown too.
set -euo pipefail
build="${QU_BENCH_BUILD:?set QU_BENCH_BUILD to the bench build}"
bench="$build/halvorn/halvorn_bench"
work="$build/halvorn/bench-data"
size="${HALVORN_BENCH_BYTES:-1500000000}"
rounds="${HALVORN_BENCH_ROUNDS:-5}"
mkdir -p "$work"
trap 'rm -f "$work"/source.exe "$work"/*.qnt' EXIT

"$bench" make "$work/source.exe" "$size"
echo "source: $size bytes ($(du -h "$work/source.exe" | cut -f1) on disk; zero stretches left sparse)"
cat "$work/source.exe" >/dev/null # same cache state for every run

# run <kind>: prints "wall cpu peakKiB"
run() {
  local kind=$1 out="$work/$1.qnt" cmd
  rm -f "$work"/*.qnt; sync # every run starts from the same page cache and disk state
  case $kind in
    restore) cmd=("$bench" restore "$work/source.exe" "$out") ;;
    loop) cmd=("$bench" copy "$work/source.exe" "$out") ;;
    cp) cmd=(sh -c 'cp --sparse=never "$1" "$2" && sync "$2"' cp "$work/source.exe" "$out") ;;
  esac
  /usr/bin/time -f "%e %U %S %M" "${cmd[@]}" 2>&1 >/dev/null | tail -1 | awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}'
}

declare -A wall cpu peak
for round in $(seq "$rounds"); do
  order="loop restore cp"; [ $((round % 2)) -eq 0 ] && order="restore cp loop" # nobody always goes first
  run loop >/dev/null # warm-up, not counted: the first run of a round was slower whatever it ran
  for kind in $order; do
    read -r w c m < <(run "$kind")
    printf "round %d: %-8s wall %6.2f s  cpu %5.2f s  peak %6d KiB\n" "$round" "$kind" "$w" "$c" "$m"
    wall[$kind]+="$w "; cpu[$kind]+="$c "; peak[$kind]=$m
  done
done
"$bench" copy "$work/source.exe" "$work/loop.qnt" >/dev/null
"$bench" restore "$work/source.exe" "$work/restore.qnt" >/dev/null
cmp "$work/loop.qnt" "$work/restore.qnt" && echo "restored bytes equal the plain loop's"
rm -f "$work"/*.qnt

median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
best() { tr ' ' '\n' | grep . | sort -n | head -1; }
for how in median best; do
  for what in wall cpu; do
    declare -n t=$what
    r=$($how <<<"${t[restore]}"); l=$($how <<<"${t[loop]}"); p=$($how <<<"${t[cp]}")
    awk -v h="$how" -v w="$what" -v r="$r" -v l="$l" -v p="$p" 'BEGIN {
      printf "%-6s %-4s restore %6.2f s | plain loop + fsync %6.2f s: ratio %.2f (goal <= 1.2) | cp + sync (whole file) %6.2f s: ratio %.2f\n",
        h, w, r, l, (l > 0 ? r / l : 0), p, (p > 0 ? r / p : 0) }'
    unset -n t
  done
done
echo "peak memory of restore: ${peak[restore]} KiB (goal < 16384 KiB)"
