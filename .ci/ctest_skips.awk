# Prints the reason of each skipped ctest test, read from ctest's
# Testing/Temporary/LastTest.log: what a GoogleTest case streamed into
# GTEST_SKIP() (the lines after "...: Skipped"), or the "skipping: ..." line
# of an oracle script that exits 77. The names of the skipped tests come in
# `skipped`, separated by newlines.
#
#   awk -v skipped="$names" -f .ci/ctest_skips.awk LastTest.log
BEGIN {
    n = split(skipped, list, "\n")
    for (i = 1; i <= n; i++) if (list[i] != "") wanted[list[i]] = 1
}
/^[0-9]+\/[0-9]+ Test: / { name = $3; next }
/^Output:$/ { output = 1; reason = ""; taking = 0; getline; next }
/^<end of output>$/ {
    if (output && (name in wanted)) printf "  skipped %s: %s\n", name, (reason == "" ? "(no reason printed)" : reason)
    output = 0
    next
}
output {
    if ($0 ~ /^skipping: /) reason = substr($0, 11)
    else if (taking) {
        if ($0 == "" || $0 ~ /^\[/) taking = 0
        else reason = reason (reason == "" ? "" : " ") $0
    } else if ($0 ~ /: Skipped$/) taking = 1
}
