#!/usr/bin/env bash
# Distance matrices of many diagrams: kvel's diagram_distances() on 1 and 8
# threads (bottleneck, Wasserstein of order 1 to 1% and exact) next to a
# loop over GUDHI's pairwise functions (gudhi.bottleneck_distance,
# gudhi.hera.wasserstein_distance), on 100 and 1,000 diagrams: time, peak
# memory, their ratios and the agreement of the values. Run from the
# repository root with R_LIBS naming the library of an installed kvel.
#   bench/diagram_matrix.sh [--quick] [--timeout SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
/usr/bin/python3 bench/diagram_matrix.py "$@"
