#!/usr/bin/env bash
# Classical scaling of the Wasserstein distances between the barcodes of
# many small clouds: kvel's diagram_mds() next to TDApplied's diagram_mds()
# on the same distance (order 2, L-infinity, exact), each in its own R
# process on one thread: time, peak memory above the process's baseline,
# their ratios, and the largest difference of the coordinates (up to the
# sign of each axis). Run from the repository root with R_LIBS naming a
# library that holds kvel and TDApplied.
#   bench/learning.sh [COUNT ...]   (default 30 60)
set -euo pipefail
cd "$(dirname "$0")/.."
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(30 60)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%8s %12s %12s %8s %14s %14s %8s %12s\n' diagrams kvel_s TDApplied_s ratio kvel_peak_kib TDA_peak_kib ratio max_diff
for n in "${counts[@]}"; do
  read -r _ ks _ km < <(Rscript bench/learning_r_worker.R kvel "$n" "$out/kvel.txt")
  read -r _ ts _ tm < <(Rscript bench/learning_r_worker.R TDApplied "$n" "$out/tda.txt")
  diff=$(Rscript -e 'a <- as.matrix(read.table(commandArgs(TRUE)[1])); b <- as.matrix(read.table(commandArgs(TRUE)[2]));
    s <- sign(colSums(a * b)); cat(signif(max(abs(sweep(a, 2, s, "*") - b)), 3))' "$out/kvel.txt" "$out/tda.txt")
  awk -v n="$n" -v ks="$ks" -v ts="$ts" -v km="$km" -v tm="$tm" -v d="$diff" 'BEGIN {
    printf "%8d %12.3f %12.3f %8.2f %14d %14d %8.2f %12s\n", n, ks, ts, ts / ks, km, tm, (km > 0 ? tm / km : 0), d }'
done
