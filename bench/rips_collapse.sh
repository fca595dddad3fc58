#!/usr/bin/env bash
# The Rips cases where persistent_homology() collapses the skeleton, next to
# ripser, with peak memory (bench/rips.sh --collapse); --before R_LIBRARY
# adds another build of kvel, e.g. one without the collapse.
#   bench/rips_collapse.sh [--before R_LIBRARY] [--only TEXT] [--threads 1,8]
exec "$(dirname "$0")/rips.sh" --collapse "$@"
