#!/usr/bin/env bash
# Distances between persistence diagrams: kvel's bottleneck and Wasserstein
# distances (R entry points, in-process) next to GUDHI's (its bottleneck
# distance, hera's bottleneck and Wasserstein distances, POT's Wasserstein
# distance) and TDA's when R can load it: time, peak memory, their ratios
# and the values, on random and real diagrams of 100, 1000 and 10,000
# points. Run from the repository root with R_LIBS naming the library of an
# installed kvel (and of TDA, for its columns).
#   bench/diagram_distances.sh [--quick] [--timeout SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
/usr/bin/python3 bench/diagram_distances.py "$@"
