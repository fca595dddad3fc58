#!/usr/bin/env bash
# Cubical persistence of images and volumes: kvel's persistent_homology(x,
# method = "cubical") next to GUDHI's CubicalComplex (T-construction, both
# one thread) and TDA's gridDiag where R can load it (small inputs only):
# time, peak memory, their ratios and whether the barcodes agree, on
# smoothed noise (1000 x 1000, 2000 x 2000, 128^3), a binary image and,
# with --large, 256^3. Run from the repository root with R_LIBS naming the
# library of an installed kvel (and of TDA, for its column).
#   bench/cubical.sh [--quick] [--large] [--timeout SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
/usr/bin/python3 bench/cubical_bench.py "$@"
