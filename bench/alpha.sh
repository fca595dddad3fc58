#!/usr/bin/env bash
# Alpha filtrations of points in the plane and in space: kvel's
# persistent_homology(x, method = "alpha") next to GUDHI's AlphaComplex +
# SimplexTree.persistence() and TDA's alphaComplexDiag (where R has TDA and
# it finishes in time): seconds, peak memory, kvel's ratios to the faster
# peer, and whether the barcodes agree. Uniform points in the unit square
# and cube (10^4, 10^5; 10^6 with --large), 10^5 points on a torus in R^3
# and a 3-D grid (the cube of 10^6 points for kvel alone: GUDHI would need
# about 10 GiB). Run from the repository root with R_LIBS naming the
# library of an installed kvel (and of TDA, for its column).
#   bench/alpha.sh [--quick] [--large] [--timeout SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
/usr/bin/python3 bench/alpha_bench.py "$@"
