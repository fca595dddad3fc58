#!/usr/bin/env bash
# Landscapes, silhouettes and images of kvel on diagrams of 1000 and 10,000
# bars, next to TDA's landscape() and silhouette() when TDA is installed:
# seconds per call (median of repeated calls) and the largest difference
# between the two results.
#   bench/vectorisation.sh
set -euo pipefail
cd "$(dirname "$0")/.."
Rscript bench/vectorisation_bench.R "$@"
