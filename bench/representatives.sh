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
# TDA is looked for in R's libraries and in /tmp/lib-tda.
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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

printf "kvel %s thread(s); TDA ripsDiag(location = TRUE, library = \"Dionysus\"), time-out %ss\n\n" "$threads" "$timeout_seconds"
printf "%-22s %3s %5s %6s | %9s %9s %9s %6s | %9s %9s %6s | %9s %6s | %10s %9s\n" \
  case dim cut bars "barcode s" "cycles s" "short s" ratio "barcode M" "cycles M" ratio \
  "TDA s" "TDA/c" "TDA M" "TDA bars"
for spec in "torus 200|$work/torus200.txt|1|Inf" "torus 200|$work/torus200.txt|2|Inf" \
            "sphere_3_192|$data/sphere_3_192_points.dat|1|Inf" "sphere_3_192|$data/sphere_3_192_points.dat|2|Inf" \
            "o3_1024|$data/o3_1024.txt|2|1.8"; do
  IFS='|' read -r name file dim cut <<<"$spec"
  read -r bs bk bn <<<"$(measure "$file" "$dim" "$cut" barcode)"
  read -r cs ck cn <<<"$(measure "$file" "$dim" "$cut" cycles)"
  read -r ss sk sn <<<"$(measure "$file" "$dim" "$cut" shortened)"
  if [ "$cn" != "$bn" ]; then echo "the barcodes differ: $bn and $cn intervals" >&2; exit 1; fi
  ts="-"; tk="-"; tn="-"; tr="-"
  if [ $have_tda -eq 1 ]; then
    read -r ts tk tn <<<"$(measure "$file" "$dim" "$cut" tda)"
    tk=${tk:--}; tn=${tn:--}
    if [ "$tk" != "-" ]; then tr=$(ratio "$ts" "$cs"); tk=$(awk -v k="$tk" 'BEGIN { printf "%.1f", k / 1024 }'); fi
  fi
  printf "%-22s %3s %5s %6s | %9.3f %9.3f %9.3f %6s | %9.1f %9.1f %6s | %9s %6s | %10s %9s\n" \
    "$name" "$dim" "$cut" "$bn" "$bs" "$cs" "$ss" "$(ratio "$cs" "$bs")" \
    "$(awk -v k="$bk" 'BEGIN { print k / 1024 }')" "$(awk -v k="$ck" 'BEGIN { print k / 1024 }')" \
    "$(ratio "$ck" "$bk")" "$ts" "$tr" "$tk" "$tn"
done
printf "\nbars: intervals of dimension 1 or more; s: seconds (best of three for kvel); M: MiB of peak\n"
printf "resident memory above the R process before the call; ratio: with cycles / barcode alone;\n"
printf "TDA/c: TDA's time / kvel's with cycles.\n"
