#!/usr/bin/env bash
# The exact Wasserstein distance: kvel's (relative_error = 0) next to POT's
# exact solver through gudhi.wasserstein, and kvel's approximate path
# (relative error 0.01), on H0-like and H1-like diagrams of 2,000 and
# 10,000 points, orders 1 and 2: time, peak memory and their ratios. Run
# from the repository root with R_LIBS naming the library of an installed
# kvel.
#   bench/wasserstein_exact.sh [--quick] [--timeout SECONDS] [--memory GB]
set -euo pipefail
cd "$(dirname "$0")/.."
/usr/bin/python3 bench/wasserstein_exact.py "$@"
