#!/usr/bin/env bash
# A whole analysis of many small clouds (noisy circles, figure eights and
# blobs) by kvel and by TDApplied on the same barcodes, step by step, each
# tool in its own R process on one thread: the distance matrix (Wasserstein
# of order 2, exact, on both sides), the kernel matrix, classical scaling,
# kernel k-means, kernel PCA, a support vector machine with 5-fold
# cross-validation over two kernel parameters and dimensions 0 and 1, the
# HSIC independence test of two halves of the list (gamma approximation)
# and the permutation test of the same halves (20 permutations): time,
# peak memory above the process's baseline, their ratios. The kernels
# differ: kvel's kernel methods use its sliced Wasserstein kernel
# (bandwidth 1), TDApplied has only the persistence Fisher kernel (sigma 1,
# t 1). TDApplied computes in a worker process of its own, whose memory
# its peak column does not count. Then the thread scaling of kvel's cross
# matrices between two lists of PAIRS random diagrams of 100 to 300 intervals (bottleneck distance and
# sliced Wasserstein kernel, 1, 2, 4, 8 threads), with the checksum of the
# entries, which must not change with the threads. Writes
# bench/results/learning[-quick].csv and learning_threads[-quick].csv. Run
# from the repository root with R_LIBS naming libraries that hold kvel and
# TDApplied.
#   bench/learning.sh [--quick] [--per-shape N] [--points P] [--pairs M] [--threads 1,2,4,8]
set -euo pipefail
cd "$(dirname "$0")/.."
per_shape=30 points=60 pairs=1000 threads=1,2,4,8 variant=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) per_shape=10 points=40 pairs=200 threads=1,2 variant=quick ;;
    --per-shape) per_shape=$2; shift ;;
    --points) points=$2; shift ;;
    --pairs) pairs=$2; shift ;;
    --threads) threads=$2; shift ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
harness() { /usr/bin/python3 bench/harness.py "$@"; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "analysis of $((3 * per_shape)) clouds of $points points; kernels: kvel sliced Wasserstein, TDApplied persistence Fisher"
Rscript bench/learning_r_worker.R analysis kvel "$per_shape" "$points" > "$out/kvel.txt"
if Rscript -e 'quit(status = !requireNamespace("TDApplied", quietly = TRUE))' >/dev/null 2>&1; then
  Rscript bench/learning_r_worker.R analysis TDApplied "$per_shape" "$points" > "$out/tda.txt"
else
  echo "TDApplied is not installed: its columns are empty" >&2
  : > "$out/tda.txt"
fi
harness begin learning $variant
printf '%-13s %10s %12s %8s %14s %14s %8s\n' step kvel_s TDApplied_s ratio kvel_peak_kib TDA_peak_kib ratio
while read -r _ name _ ks _ km; do
  read -r ts tm < <(awk -v n="$name" '$1 == "step" && $2 == n { print $4, $6 }' "$out/tda.txt") || true
  awk -v n="$name" -v ks="$ks" -v km="$km" -v ts="${ts:-}" -v tm="${tm:-}" 'BEGIN {
    printf "%-13s %10.3f %12s %8s %14d %14s %8s\n", n, ks, (ts == "" ? "-" : sprintf("%.3f", ts)),
      (ts == "" ? "-" : sprintf("%.1f", ts / ks)), km, (tm == "" ? "-" : tm),
      (tm == "" || km == 0 ? "-" : sprintf("%.1f", tm / km)) }'
  harness row learning $variant diagrams=$((3 * per_shape)) points=$points step="$name" \
    kvel_s="$ks" TDApplied_s="${ts:-}" kvel_peak_kib="$km" TDApplied_peak_kib="${tm:-}"
  ts="" tm=""
done < <(grep '^step ' "$out/kvel.txt")

echo
echo "cross matrices of $pairs x $pairs diagrams of 100 to 300 intervals"
harness begin learning_threads $variant
printf '%-19s %8s %10s %8s %14s %24s\n' matrix threads seconds speedup peak_kib checksum
declare -A single
for t in ${threads//,/ }; do
  Rscript bench/learning_r_worker.R cross "$pairs" "$t" > "$out/cross.txt"
  for m in bottleneck sliced_wasserstein; do
    read -r s k < <(awk -v m="$m" '$1 == "step" && $2 == m { print $4, $6 }' "$out/cross.txt")
    c=$(awk -v m="$m" '$1 == "checksum" && $2 == m { print $3 }' "$out/cross.txt")
    [ -n "${single[$m]:-}" ] || single[$m]=$s
    awk -v m="$m" -v t="$t" -v s="$s" -v one="${single[$m]}" -v k="$k" -v c="$c" 'BEGIN {
      printf "%-19s %8d %10.3f %8.2f %14d %24s\n", m, t, s, one / s, k, c }'
    harness row learning_threads $variant pairs="$pairs" matrix="$m" threads="$t" seconds="$s" \
      peak_kib="$k" checksum="$c"
  done
done
