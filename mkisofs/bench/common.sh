# What the mkisofs bench scripts share; they source it.

# median: the median of the numbers on standard input, separated by spaces.
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# timed NAME TIMEFILE COMMAND...: runs COMMAND, its output dropped; prints "wall cpu peakKB".
timed() {
  local name=$1 file=$2
  shift 2
  /usr/bin/time -o "$file" -f "%e %U %S %M" "$@" >/dev/null 2>&1 || echo "  ($name failed)" >&2
  tail -1 "$file" | awk '{printf "%s %.2f %s\n", $1, $2 + $3, $4}'
}

# summary NAME WALLS CPUS PEAKKB: one line of the table, the median wall and CPU time and the peak in MB.
summary() {
  printf '%-56s %8.2f %8.2f %9.1f\n' "$1" "$(median <<<"$2")" "$(median <<<"$3")" "$(awk -v m="$4" 'BEGIN { print m / 1024 }')"
}
