#!/usr/bin/env bash
# Builds an image of the shared corpus with our mkisofs, genisoimage and xorriso's mkisofs emulation,
# the same options for all (xorriso has no -udf, so its image carries no UDF bridge), in alternating
# order; prints the median wall and CPU time, image size and peak memory of each. Then clash.sh: a
# folder of names that meet once cut, beside genisoimage; and chains.sh: deep trees of several branches,
# beside genisoimage.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/mkisofs/bench/common.sh"
build=${QU_BENCH_BUILD:-$root/build/bench}
corpus=${QU_BENCH_CORPUS:-$root/build/bench-corpus}
ours=$build/mkisofs/mkisofs
rounds=${MKISOFS_BENCH_ROUNDS:-3}
[ -x "$ours" ] || { echo "build the bench preset first ($ours missing)" >&2; exit 1; }
[ -d "$corpus" ] || python3 "${QU_SHARED:-$root/../shared}/bench/make-corpus.py" "$corpus"
out=$(mktemp -d "$build/mkisofs-bench.XXXXXX")
trap 'rm -rf "$out"' EXIT
opts=(-l -J -joliet-long -R)
cat $(find "$corpus" -type f) >/dev/null # every tool meets a warm page cache

# run NAME: one build of the image; prints "wall cpu peakKB bytes".
run() {
  local image=$out/$1.iso cmd
  rm -f "$image"; sync # every run starts with the earlier images on disk
  case $1 in
    ours) cmd=("$ours" -V BENCH -o "$image" "${opts[@]}" -udf "$corpus") ;;
    genisoimage) cmd=(genisoimage -quiet -input-charset utf-8 -V BENCH -o "$image" "${opts[@]}" -udf "$corpus") ;;
    xorriso) cmd=(xorriso -as mkisofs -quiet -V BENCH -o "$image" "${opts[@]}" "$corpus") ;;
  esac
  echo "$(timed "$1" "$out/time" "${cmd[@]}") $(stat -c %s "$image" 2>/dev/null || echo 0)"
  rm -f "$image"
}

declare -A walls cpus peak size
tools=(ours genisoimage xorriso)
for round in $(seq "$rounds"); do
  order=("${tools[@]:$(( (round - 1) % 3 ))}" "${tools[@]:0:$(( (round - 1) % 3 ))}") # nobody always goes first
  for t in "${order[@]}"; do
    read -r w c m s < <(run "$t")
    printf 'round %d: %-12s wall %6.2f s  cpu %5.2f s  peak %7d KiB  %12d bytes\n' "$round" "$t" "$w" "$c" "$m" "$s"
    walls[$t]+="$w "; cpus[$t]+="$c "; peak[$t]=$m; size[$t]=$s
  done
done

printf '\n%-52s %8s %8s %14s %9s\n' tool wall_s cpu_s image_bytes peak_MB
for t in "${tools[@]}"; do
  case $t in
    ours) name="mkisofs (ours) ${opts[*]} -udf" ;;
    genisoimage) name="genisoimage ${opts[*]} -udf" ;;
    xorriso) name="xorriso -as mkisofs ${opts[*]} (no -udf)" ;;
  esac
  printf '%-52s %8.2f %8.2f %14d %9.1f\n' "$name" "$(median <<<"${walls[$t]}")" "$(median <<<"${cpus[$t]}")" "${size[$t]}" \
    "$(awk -v m="${peak[$t]}" 'BEGIN { print m / 1024 }')"
done

echo
bash "$root/mkisofs/bench/clash.sh"

echo
bash "$root/mkisofs/bench/chains.sh"
