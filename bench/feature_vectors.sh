#!/usr/bin/env bash
# The feature vectors of kvel (tropical_coordinates(), template_functions(),
# complex_polynomial(), algebraic_functions(), persistence_blocks(),
# barcode_statistics()) next to TDAvec's (computeTropicalCoordinates(), ...,
# computeStats(), C++ through Rcpp, one call per diagram), on 1,000 cubical
# barcodes of random images with 100-300 intervals in dimension 1: seconds
# for the whole feature matrix (median of 5 runs), the peak memory of a call
# (the larger of R's heap and the resident memory above their use before
# it), their ratios and the largest relative difference of
# the values. Each measurement runs in a process of its own. Run from the
# repository root with R_LIBS naming the library of an installed kvel.
#   bench/feature_vectors.sh [threads]   (kvel's second thread count, default 4)
set -euo pipefail
cd "$(dirname "$0")/.."
Rscript bench/feature_vectors_r_worker.R driver "${1:-4}"
