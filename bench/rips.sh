#!/usr/bin/env bash
# Vietoris-Rips persistence of kvel (R entry point, in-process) next to ripser
# and GUDHI: time, peak memory and their ratios, plus kvel's phases and counts.
#   bench/rips.sh [--quick] [--large] [--only TEXT] [--threads 1,8] [--before R_LIBRARY]
#   bench/rips.sh --collapse [--before R_LIBRARY]   (the R interface, which collapses the skeleton)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 -Iinst/include tests/native/tools/kvel_rips_cli.cpp -o "$work/kvel_rips_cli" -pthread
g++ -std=c++17 -O2 bench/rips_measure.cpp -o "$work/rips_measure"
/usr/bin/python3 bench/rips_bench.py "$work/kvel_rips_cli" "$work/rips_measure" --data "${KVEL_DATA_DIR:-../shared/data}" "$@"
