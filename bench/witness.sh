#!/usr/bin/env bash
# Lazy witness persistence of kvel (100 landmarks, 1000 candidates, dimension
# 1) on noisy circles and tori in R^3 of 10^4, 10^5, 10^6 points and the
# Clifford torus, phase by phase, next to GUDHI's EuclideanWitnessComplex
# with as many landmarks: time, peak memory, ratio, growth from 10^5 to 10^6;
# kvel on 1, 2, 4, 8 and all threads (bench/witness.sh [THREAD COUNTS]).
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KVEL_DATA_DIR="${KVEL_DATA_DIR:-$(pwd)/../shared/data}"
"${CXX:-g++}" -std=c++17 -O2 -Iinst/include bench/witness_bench.cpp -o "$work/witness_bench" -pthread
/usr/bin/python3 bench/witness_gudhi.py drive "$work/witness_bench" "$work" "${1:-1,2,4,8,all}"
