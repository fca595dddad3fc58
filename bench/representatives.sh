#!/usr/bin/env bash
# Representative cycles of kvel next to its barcode alone, in one run: the
# time and peak memory of persistent_homology(method = "rips") without and
# with representatives = TRUE (and with shorten = 2), their ratios, and
# TDA's ripsDiag(location = TRUE) (Dionysus) where it finishes within the
# time-out. Each measure is a fresh R process (bench/representatives_worker.R).
#   bench/representatives.sh [--timeout SECONDS] [--threads N]
# Cases: a 200-point torus (R's generator, seed 200) and
# sphere_3_192_points.dat in dimensions 1 and 2, o3_1024.txt in dimension 2
# at cut-off 1.8. Data are read from ${KVEL_DATA_DIR:-../shared/data}.
# TDA is looked for in R's libraries and in /tmp/lib-tda. Rows also go to
# bench/results/representatives.csv (representatives-VARIANT.csv with other
# options, e.g. representatives-timeout-20.csv).
set -euo pipefail
cd "$(dirname "$0")/.."
timeout_seconds=300
threads=1
while [ $# -gt 0 ]; do
  case "$1" in
    --timeout) timeout_seconds=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
data=${KVEL_DATA_DIR:-../shared/data}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export R_LIBS="${R_LIBS:-}${R_LIBS:+:}/tmp/lib-tda"
Rscript -e 'set.seed(200); n <- 200; u <- runif(n, 0, 2 * pi); v <- runif(n, 0, 2 * pi);
  x <- cbind((2 + cos(v)) * cos(u), (2 + cos(v)) * sin(u), sin(v));
  write.table(x, commandArgs(TRUE)[1], row.names = FALSE, col.names = FALSE)' "$work/torus200.txt"
have_tda=1
if ! Rscript -e 'quit(status = !requireNamespace("TDA", quietly = TRUE))' >/dev/null 2>&1; then
  have_tda=0
  echo "TDA is not installed: its column is left out." >&2
fi

measure() {  # file dim threshold mode -> "seconds kib" or "timeout" / "failed"
  local out status
  set +e
  out=$(timeout "$timeout_seconds" Rscript bench/representatives_worker.R "$1" "$2" "$3" "$4" "$threads" 2>"$work/err")
  status=$?
  set -e
  if [ $status -eq 124 ]; then echo "timeout"; return; fi
  if [ $status -ne 0 ]; then echo "failed"; return; fi
  echo "$out" | awk '{print $2, $4, $6}'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 == a && b + 0 == b && b > 0) printf "%.2f", a / b; else printf "-" }'; }
# A number with `digits` decimals, or the word it is (timeout, failed, -).
num() { awk -v x="$1" -v d="$2" 'BEGIN { if (x ~ /^[0-9]/) printf "%.*f", d, x; else printf "%s", x }'; }
mib() { awk -v x="$1" 'BEGIN { if (x ~ /^[0-9]/) printf "%.1f", x / 1024; else printf "-" }'; }
# The results file of another configuration than the default one is named after it.
variant=""
[ "$threads" = 1 ] || variant="threads-$threads"
[ "$timeout_seconds" = 300 ] || variant="${variant:+$variant-}timeout-$timeout_seconds"
record() { /usr/bin/python3 bench/harness.py "$1" representatives $variant "${@:2}"; }
record begin

printf "kvel %s thread(s); TDA ripsDiag(location = TRUE, library = \"Dionysus\"), time-out %ss\n\n" "$threads" "$timeout_seconds"
printf "%-13s %3s %4s %5s | %9s %9s %9s %6s | %9s %9s %6s | %9s %7s %9s %8s\n" \
  case dim cut bars "barcode s" "cycles s" "short s" ratio "barcode M" "cycles M" ratio \
  "TDA s" "TDA/kv" "TDA M" "TDA bars"
for spec in "torus 200|$work/torus200.txt|1|Inf" "torus 200|$work/torus200.txt|2|Inf" \
            "sphere_3_192|$data/sphere_3_192_points.dat|1|Inf" "sphere_3_192|$data/sphere_3_192_points.dat|2|Inf" \
            "o3_1024|$data/o3_1024.txt|2|1.8"; do
  IFS='|' read -r name file dim cut <<<"$spec"
  read -r bs bk bn <<<"$(measure "$file" "$dim" "$cut" barcode)"
  read -r cs ck cn <<<"$(measure "$file" "$dim" "$cut" cycles)"
  read -r ss sk sn <<<"$(measure "$file" "$dim" "$cut" shortened)"
  if [ "${cn:-}" != "${bn:-}" ]; then echo "the barcodes differ: ${bn:-} and ${cn:-} intervals" >&2; exit 1; fi
  ts="-"; tk="-"; tn="-"
  if [ $have_tda -eq 1 ]; then
    read -r ts tk tn <<<"$(measure "$file" "$dim" "$cut" tda)"
  fi
  printf "%-13s %3s %4s %5s | %9s %9s %9s %6s | %9s %9s %6s | %9s %7s %9s %8s\n" \
    "$name" "$dim" "$cut" "${bn:--}" "$(num "$bs" 4)" "$(num "$cs" 4)" "$(num "$ss" 4)" "$(ratio "$cs" "$bs")" \
    "$(mib "$bk")" "$(mib "$ck")" "$(ratio "$ck" "$bk")" \
    "$(num "$ts" 2)" "$(ratio "$ts" "$cs")" "$(mib "${tk:--}")" "${tn:--}"
  record row case="$name" dim="$dim" cut="$cut" bars="${bn:-}" barcode_s="$(num "$bs" 4)" cycles_s="$(num "$cs" 4)" \
    shortened_s="$(num "$ss" 4)" cycles_ratio="$(ratio "$cs" "$bs")" barcode_mb="$(mib "$bk")" \
    cycles_mb="$(mib "$ck")" memory_ratio="$(ratio "$ck" "$bk")" tda_s="$(num "$ts" 2)" \
    tda_kvel_time="$(ratio "$ts" "$cs")" tda_mb="$(mib "${tk:--}")" tda_bars="${tn:--}"
done
printf "\nbars: intervals of dimension 1 or more; s: seconds (best of five for kvel, one run of TDA);\n"
printf "M: MiB of peak resident memory above the R process just before the call; ratio: with\n"
printf "cycles / barcode alone; short: cycles with shorten = 2; TDA/kv: TDA's time / kvel's with cycles.\n"
