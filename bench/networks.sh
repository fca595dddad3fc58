#!/usr/bin/env bash
# Weighted graphs, the DTM filtration and user filtrations: kvel (R, in-process)
# next to GUDHI (Debian's python3-gudhi) and TDA where it applies: time, peak
# memory, their ratios and whether the barcodes agree. Run from the repository
# root with an installed kvel (make install).
#   bench/networks.sh [--quick] [--timeout SECONDS] [--threads all,1] [--cases graph,dtm,filtration]
set -euo pipefail
cd "$(dirname "$0")/.."
/usr/bin/python3 bench/networks.py "$@"
