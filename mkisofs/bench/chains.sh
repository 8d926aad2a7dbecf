#!/usr/bin/env bash
# Deep trees of several branches: 20 chains of 300 folders and 4 chains of 2,000, a small file at every
# level. Files are written level by level across the chains, so a tool that opens folders again from
# the top for each step to another chain slows down with the square of the depth. Our mkisofs beside
# genisoimage with the same options (and beside another build of ours given in MKISOFS_CHAINS_OTHER,
# such as one of an earlier version); prints the median wall and CPU time and peak memory of each.
# The trees are made at run time, once, in the build folder. Every tool runs with an unlimited stack:
# genisoimage walks the tree recursively and overflows the usual one on the 2,000 levels.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/mkisofs/bench/common.sh"
build=${QU_BENCH_BUILD:-$root/build/bench}
ours=$build/mkisofs/mkisofs
other=${MKISOFS_CHAINS_OTHER:-}
rounds=${MKISOFS_CHAINS_ROUNDS:-3}
peer_rounds=${MKISOFS_CHAINS_PEER_ROUNDS:-1}   # genisoimage takes a minute on the deeper tree
other_rounds=${MKISOFS_CHAINS_OTHER_ROUNDS:-1} # an earlier build may take minutes
[ -x "$ours" ] || { echo "build the bench preset first ($ours missing)" >&2; exit 1; }
out=$(mktemp -d "$build/mkisofs-chains.XXXXXX")
trap 'rm -rf "$out"' EXIT
opts=(-l -J -joliet-long -R -udf)

# make TREE CHAINS LEVELS: folders made relative to the last one, as the paths pass the system's limit.
make() {
  [ -f "$1.made" ] && return
  rm -rf "$1"
  python3 - "$1" "$2" "$3" <<'PY'
import os, sys
tree, chains, levels = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(tree)
top = os.open(tree, os.O_RDONLY | os.O_DIRECTORY)
for c in range(chains):
    fd = os.dup(top)
    for level in range(levels):
        name = "chain%02d" % c if level == 0 else "d"
        os.mkdir(name, dir_fd=fd)
        below = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = below
        f = os.open("level%d.txt" % level, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(f, b"chain %d level %d\n" % (c, level))
        os.close(f)
    os.close(fd)
PY
  touch "$1.made"
}

# run TOOL TREE: one image; prints "wall cpu peakKB".
run() {
  local image=$out/$1.iso cmd
  rm -f "$image"; sync
  case $1 in
    ours) cmd=("$ours" -quiet -V CHAINS -o "$image" "${opts[@]}" "$2") ;;
    other) cmd=("$other" -quiet -V CHAINS -o "$image" "${opts[@]}" "$2") ;;
    genisoimage) cmd=(genisoimage -quiet -input-charset utf-8 -V CHAINS -o "$image" "${opts[@]}" "$2") ;;
  esac
  (ulimit -s unlimited || :; timed "$1" "$out/time" "${cmd[@]}")
  rm -f "$image"
}

tools=(ours genisoimage)
[ -n "$other" ] && tools+=(other)
for shape in "20 300" "4 2000"; do
  read -r chains levels <<<"$shape"
  tree=$build/mkisofs-chains-${chains}x$levels
  make "$tree" "$chains" "$levels"
  find "$tree" -type f -exec cat {} + >/dev/null # every tool meets a warm cache
  declare -A walls=() cpus=() peak=()
  for t in "${tools[@]}"; do
    n=$rounds
    [ "$t" = genisoimage ] && n=$peer_rounds
    [ "$t" = other ] && n=$other_rounds
    for round in $(seq "$n"); do
      read -r w c m < <(run "$t" "$tree")
      printf '%s x %s, round %d: %-12s wall %7.2f s  cpu %7.2f s  peak %7d KiB\n' "$chains" "$levels" "$round" "$t" "$w" "$c" "$m"
      walls[$t]+="$w "; cpus[$t]+="$c "; peak[$t]=$m
    done
  done
  printf '\n%-56s %8s %8s %9s\n' "$chains chains of $levels folders, a file at every level" wall_s cpu_s peak_MB
  for t in "${tools[@]}"; do
    case $t in
      ours) name="mkisofs (ours) ${opts[*]}" ;;
      other) name="mkisofs (other build) ${opts[*]}" ;;
      genisoimage) name="genisoimage ${opts[*]}" ;;
    esac
    summary "$name" "${walls[$t]}" "${cpus[$t]}" "${peak[$t]}"
  done
  awk -v o="$(median <<<"${walls[ours]}")" -v g="$(median <<<"${walls[genisoimage]}")" \
    'BEGIN { printf "goal: ours ahead of genisoimage: %s\n\n", (o < g ? "met" : "missed") }'
done
