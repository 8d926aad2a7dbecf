#!/usr/bin/env bash
# Names that meet once cut: a folder of 40,000 files whose names share a 31-character prefix (exported
# photos), so that every ISO 9660 name clashes and is numbered. Our mkisofs beside genisoimage with the
# same options; prints the median wall and CPU time and peak memory of each against the goal (ours at
# most 1 s). The files are empty (the naming is what is measured); the tree is made at run time, once,
# in the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/mkisofs/bench/common.sh"
build=${QU_BENCH_BUILD:-$root/build/bench}
ours=$build/mkisofs/mkisofs
files=${MKISOFS_CLASH_FILES:-40000}
rounds=${MKISOFS_CLASH_ROUNDS:-3}          # ours
peer_rounds=${MKISOFS_CLASH_PEER_ROUNDS:-1} # genisoimage takes minutes
goal=1.0
[ -x "$ours" ] || { echo "build the bench preset first ($ours missing)" >&2; exit 1; }
tree=$build/mkisofs-clash-$files
if [ ! -f "$tree.made" ]; then
  rm -rf "$tree"
  python3 - "$tree" "$files" <<'PY'
import os, sys
tree, files = sys.argv[1], int(sys.argv[2])
os.makedirs(tree)
for i in range(files):
    open(os.path.join(tree, "IMG_exported_2024-06-17_camera_%05d.jpg" % i), "w").close()
PY
  touch "$tree.made"
fi
out=$(mktemp -d "$build/mkisofs-clash.XXXXXX")
trap 'rm -rf "$out"' EXIT
opts=(-l -J -joliet-long -R -udf)
ls -f "$tree" >/dev/null # every tool meets a warm cache

# run NAME: one image; prints "wall cpu peakKB".
run() {
  local image=$out/$1.iso cmd
  rm -f "$image"; sync
  case $1 in
    ours) cmd=("$ours" -quiet -V CLASH -o "$image" "${opts[@]}" "$tree") ;;
    genisoimage) cmd=(genisoimage -quiet -input-charset utf-8 -V CLASH -o "$image" "${opts[@]}" "$tree") ;;
  esac
  timed "$1" "$out/time" "${cmd[@]}"
  rm -f "$image"
}

declare -A walls cpus peak
for t in ours genisoimage; do
  n=$rounds
  [ "$t" = ours ] || n=$peer_rounds
  for round in $(seq "$n"); do
    read -r w c m < <(run "$t")
    printf 'round %d: %-12s wall %7.2f s  cpu %7.2f s  peak %7d KiB\n' "$round" "$t" "$w" "$c" "$m"
    walls[$t]+="$w "; cpus[$t]+="$c "; peak[$t]=$m
  done
done

printf '\n%-56s %8s %8s %9s\n' "$files files sharing a 31-character prefix" wall_s cpu_s peak_MB
for t in ours genisoimage; do
  case $t in
    ours) name="mkisofs (ours) ${opts[*]}" ;;
    genisoimage) name="genisoimage ${opts[*]}" ;;
  esac
  summary "$name" "${walls[$t]}" "${cpus[$t]}" "${peak[$t]}"
done
wall=$(median <<<"${walls[ours]}")
awk -v w="$wall" -v g="$goal" 'BEGIN { printf "goal: ours at most %.1f s: %s\n", g, (w <= g ? "met" : "missed") }'
