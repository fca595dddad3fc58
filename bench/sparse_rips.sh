#!/usr/bin/env bash
# Sparse Rips persistence of kvel (persistent_homology(method = "rips",
# approximation = eps), in R) next to GUDHI's SparseRipsComplex with the same
# eps, kvel's lazy witness filtration and, where it is computable, the exact
# barcode (kvel's Rips and ripser), with the bound of the sparse barcode
# checked against the exact one: time, peak memory and ratios.
#   bench/sparse_rips.sh [--quick] [--threads 1,8] [--large N]
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 bench/rips_measure.cpp -o "$work/rips_measure"
/usr/bin/python3 bench/sparse_rips_bench.py "$work/rips_measure" "$@"
