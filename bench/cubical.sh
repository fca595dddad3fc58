#!/usr/bin/env bash
# Cubical persistence of images and volumes: kvel's persistent_homology(x,
# method = "cubical") on one and on several threads next to GUDHI's
# CubicalComplex (T-construction), ripserr's cubical (V-construction) and
# TDA's gridDiag where R can load them (gridDiag on small inputs only), the
# peers on one thread: time, peak memory, their ratios and whether the
# barcodes agree, on smoothed noise (200 x 200, 1000 x 1000, 2000 x 2000,
# 128^3), a binary image (heavy ties) and, with --large, 256^3 (with --cap 4
# every process is held to 4 GiB of address space); with --field P over Z/P,
# kvel and GUDHI only. Run from the repository
# root with R_LIBS naming the library of an installed kvel (and of ripserr
# and TDA, for their columns).
#   bench/cubical.sh [--quick] [--large] [--threads N] [--field P] [--cap GIB] [--timeout SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
/usr/bin/python3 bench/cubical_bench.py "$@"
