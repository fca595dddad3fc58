#!/usr/bin/env bash
# persistent_homology() on a list of 64 clouds of 2000 points in R^3 (noisy
# circles and tori) by the default method: on the sequential plan and on
# plan(multisession, workers = 4); times, speed-up and peak memory.
#   bench/many_clouds.sh [--clouds N] [--points N] [--workers N]
# Run from anywhere with R_LIBS pointing at a library holding kvel.
set -euo pipefail
cd "$(dirname "$0")/.."
exec Rscript bench/many_clouds.R "$@"
