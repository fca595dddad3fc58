#!/usr/bin/env bash
# The lazy witness filtration with many landmarks on 10^6 points of a torus in
# R^3 (dimension 1): kvel with and without the edges above the cone value left
# out (same rows, checked), on 1 and 8 threads, next to GUDHI's strong witness
# complex on the same number of farthest-point landmarks, every run in its own
# process: time, ratios, peak memory.
#   bench/witness_landmarks.sh [POINTS] [LANDMARK COUNTS, e.g. 200,400,800] [THREADS, e.g. 1,8]
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-g++}" -std=c++17 -O2 -Iinst/include bench/witness_landmarks.cpp -o "$work/witness_landmarks" -pthread
g++ -std=c++17 -O2 bench/rips_measure.cpp -o "$work/rips_measure"
/usr/bin/python3 bench/witness_landmarks.py "$work" "${1:-1000000}" "${2:-200,400,800}" "${3:-1,8}"
