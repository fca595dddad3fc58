#!/usr/bin/env bash
# Vietoris-Rips persistence over Z/3 and Z/5: kvel next to ripserr
# (vietoris_rips(p =)), GUDHI (homology_coeff_field) and kvel over Z/2, one
# thread each, with peak memory (bench/rips_field_bench.py).
#   bench/rips_field.sh [--fields 3,5] [--timeout SECONDS] [--quick]
# ripserr is looked for in R's libraries; without it its columns are "-".
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 bench/rips_measure.cpp -o "$work/rips_measure"
/usr/bin/python3 bench/rips_field_bench.py "$work/rips_measure" --data "${KVEL_DATA_DIR:-../shared/data}" "$@"
