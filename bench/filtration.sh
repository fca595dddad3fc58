#!/usr/bin/env bash
# Complete flag filtrations of random points in R^3 built with add_simplex,
# sorted and reduced by kvel, next to GUDHI building and reducing the same
# filtration (Rips complex without cut-off). Rows also go to
# bench/results/filtration.csv and filtration_written.csv.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 -Iinst/include bench/filtration_bench.cpp -o "$work/filtration_bench"
PY=/usr/bin/python3
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" | head -1; }
record() { "$PY" bench/harness.py "$@"; }
record begin filtration
printf '%-22s %10s %10s %10s %10s %8s %8s\n' case kvel_s gudhi_s kvel_MB gudhi_MB t_ratio m_ratio
for spec in "100 4" "200 3"; do
  set -- $spec
  "$PY" -c "import numpy as np; np.savetxt('$work/p.txt', np.random.default_rng($1).random(($1, 3)))"
  k=$("$work/filtration_bench" "$1" "$2" 1 "$work/p.txt")
  g=$("$PY" bench/filtration_gudhi.py "$work/p.txt" "$2")
  echo "$k" | grep -v RESULT | sed 's/^/  /'
  echo "$g" | grep -v RESULT | sed 's/^/  /'
  ks=$(echo "$k" | field kvel_seconds); km=$(echo "$k" | field kvel_peak_mb)
  gs=$(echo "$g" | field gudhi_seconds); gm=$(echo "$g" | field gudhi_peak_mb)
  printf '%-22s %10s %10s %10s %10s %8.2f %8.2f\n' "N=$1 vertices<=$2" "$ks" "$gs" "$km" "$gm" \
    "$(awk "BEGIN{print $ks / $gs}")" "$(awk "BEGIN{print $km / $gm}")"
  record row filtration case="N=$1 vertices<=$2" kvel_s="$ks" gudhi_s="$gs" kvel_mb="$km" gudhi_mb="$gm" \
    time_ratio="$(awk "BEGIN{print $ks / $gs}")" memory_ratio="$(awk "BEGIN{print $km / $gm}")"
done

# Written filtrations, kvel through R as users call it (completion, then
# persistent_homology()) next to GUDHI inserting the same top simplices
# into a SimplexTree and computing its persistence: a strip of triangles
# (i, i + 1, i + 2) with random and with increasing values, and random
# tetrahedra sharing faces with tied values. kvel is the package R finds
# (R_LIBS=... bench/filtration.sh for another library).
echo
printf '%-24s %9s %9s %9s %9s %8s %8s %9s %9s %8s\n' case simplices kv_compl kv_ph gd_insert gd_pers \
  ph_ratio all_ratio kvel_MB gudhi_MB
record begin filtration_written
for spec in "strip 300000" "strip_increasing 300000" "strip 1000000" "random 300000"; do
  set -- $spec
  k=$(Rscript bench/filtration_written_r_worker.R "$1" "$2" "$work/tops.txt" | grep RESULT)
  g=$("$PY" bench/filtration_written_gudhi.py "$work/tops.txt" | grep RESULT)
  read -r _ kc kp km kn kb <<<"$k"
  read -r _ gi gp gm gn gb <<<"$g"
  if [ "$kn" != "$gn" ] || [ "$kb" != "$gb" ]; then
    echo "  $1 $2: kvel $kn simplices, $kb bars; GUDHI $gn simplices, $gb bars" >&2
  fi
  printf '%-24s %9s %9.2f %9.2f %9.2f %9.2f %8.2f %8.2f %9.0f %9.0f\n' "$1 n=$2" "$kn" "$kc" "$kp" "$gi" "$gp" \
    "$(awk "BEGIN{print $kp / $gp}")" "$(awk "BEGIN{print ($kc + $kp) / ($gi + $gp)}")" "$km" "$gm"
  record row filtration_written case="$1 n=$2" simplices="$kn" kvel_completion_s="$kc" kvel_ph_s="$kp" \
    gudhi_insert_s="$gi" gudhi_persistence_s="$gp" ph_ratio="$(awk "BEGIN{print $kp / $gp}")" \
    all_ratio="$(awk "BEGIN{print ($kc + $kp) / ($gi + $gp)}")" kvel_mb="$km" gudhi_mb="$gm"
done
