#!/usr/bin/env bash
# Vietoris-Rips persistence of kvel next to GUDHI and ripser on tori, a
# sphere and O(3): time, peak memory and their ratios, plus kvel's phases.
#   bench/rips.sh [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 -Iinst/include tests/native/tools/kvel_rips_cli.cpp -o "$work/kvel_rips_cli"
g++ -std=c++17 -O2 bench/rips_measure.cpp -o "$work/rips_measure"
/usr/bin/python3 bench/rips_bench.py "$work/kvel_rips_cli" "$work/rips_measure" --data "${KVEL_DATA_DIR:-../shared/data}" "$@"
