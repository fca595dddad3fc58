#!/usr/bin/env bash
# The Euclidean distances, a Rips and a lazy witness barcode timed with the
# library of this tree next to the library of an earlier revision (default:
# where this branch left main), the same program compiled against each, at
# -O2 as R builds it; the ratio is this tree's
# time over the other's. Cases "_at_1e300" run on the cloud scaled by 1e300,
# whose every distance the earlier library got wrong (Inf). Rows also go
# to bench/results/distance_scale.csv (distance_scale-VARIANT.csv for
# another size).
#
#   bench/distance_scale.sh [REVISION] [N] [DIM] [REPEATS]
set -euo pipefail
cd "$(dirname "$0")/.."
rev=${1:-$(git merge-base HEAD main)}
n=${2:-2000}
dim=${3:-3}
repeats=${4:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/before"
git archive "$rev" inst/include | tar -x -C "$work/before"
g++ -std=c++17 -O2 -Iinst/include bench/distance_scale_bench.cpp -o "$work/after" -lpthread
g++ -std=c++17 -O2 -I"$work/before/inst/include" bench/distance_scale_bench.cpp -o "$work/before_bin" -lpthread
"$work/after" "$n" "$dim" "$repeats" > "$work/after.txt"
"$work/before_bin" "$n" "$dim" "$repeats" > "$work/before.txt"
# The results file of another size than the default one is named after it.
variant=""
[ "$n $dim $repeats" = "2000 3 5" ] || variant="$n-points-$dim-dims-$repeats-repeats"
record() { /usr/bin/python3 bench/harness.py "$1" distance_scale $variant "${@:2}"; }
record begin
printf '%-34s %12s %12s %8s\n' case "this_s" "${rev}_s" ratio
while read -r name value; do
  case "$name" in peak_mb=*) continue ;; esac
  a=${value#seconds=}
  b=$(awk -v c="$name" '$1 == c { sub("seconds=", "", $2); print $2 }' "$work/before.txt")
  printf '%-34s %12s %12s %8.3f\n' "$name" "$a" "$b" "$(awk "BEGIN{print $a / $b}")"
  record row case="$name" revision="$rev" points="$n" dim="$dim" this_s="$a" other_s="$b" \
    ratio="$(awk "BEGIN{print $a / $b}")"
done < "$work/after.txt"
printf '%-34s %12s %12s %8.3f\n' peak_mb "$(sed -n 's/peak_mb=//p' "$work/after.txt")" \
  "$(sed -n 's/peak_mb=//p' "$work/before.txt")" \
  "$(awk "BEGIN{print $(sed -n 's/peak_mb=//p' "$work/after.txt") / $(sed -n 's/peak_mb=//p' "$work/before.txt")}")"
