#!/usr/bin/env python3
"""tools/bench_tables.py on a small README and results folder: a marked
table is written again from its file (its rows chosen, its figures
rounded), a table without its file is kept, the text around the markers is
untouched, a second pass changes nothing, and a marker without its end or
of an unknown table stops the run.

    bench_tables_test.py REPOSITORY_ROOT
"""
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the tree
sys.path.insert(0, os.path.join(os.path.abspath(sys.argv[1]), "tools"))
import bench_tables  # noqa: E402

README = """# Title

Before.

<!-- begin bench-table rips -->

| hand | typed |
| --- | --- |
| old | 1 |

<!-- end bench-table rips -->

Between.

<!-- begin bench-table witness -->

| kept | as it is |

<!-- end bench-table witness -->

After.
"""

RIPS = """case,dim,cut,threads,kvel_s,ripser_s,gudhi_s,kvel_ripser_time,kvel_gudhi_time,speedup,kvel_mb,ripser_mb,gudhi_mb,kvel_ripser_memory,kvel_gudhi_memory,agree
torus 100,1,,1,0.002,0.0088,0.073603,0.227273,0.0271728,1,3.17188,3.82812,44.5625,0.828571,0.0711781,True
torus 100,1,,2,0.002,0.0088,0.073603,0.227273,0.0271728,1,3.19141,3.82812,44.5625,0.833673,0.0716164,True
o3,3,1.8,1,1.07,2.45,,0.44,,1,9.6,44.3,,0.22,,True
"""

EXPECTED_RIPS = """| case | dim | cut-off | kvel | ripser | GUDHI | kvel/ripser time | kvel MB | ripser MB | GUDHI MB | kvel/ripser memory |
| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |
| torus 100 | 1 | none | 0.002 | 0.0088 | 0.0736 | 0.227 | 3.17 | 3.83 | 44.6 | 0.829 |
| o3 | 3 | 1.8 | 1.07 | 2.45 | - | 0.44 | 9.6 | 44.3 | - | 0.22 |"""


def main():
    failures = []

    def expect(what, ok):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as results:
        with open(os.path.join(results, "rips.csv"), "w") as f:
            f.write(RIPS)
        report = []
        once = bench_tables.rewrite(README, results, "", report)
        expect("the rips table from rips.csv, the one-thread rows only", EXPECTED_RIPS in once)
        expect("the hand-typed rows gone", "| old | 1 |" not in once)
        expect("the witness table kept without witness.csv", "| kept | as it is |" in once)
        expect("the text around the markers kept",
               all(t in once for t in ("Before.", "Between.", "After.", "<!-- end bench-table rips -->")))
        expect("the report names both tables",
               any(r.startswith("rips: from") for r in report) and any(r.startswith("witness: kept") for r in report))
        expect("a second pass changes nothing", bench_tables.rewrite(once, results, "", []) == once)
        expect("a variant reads NAME-VARIANT.csv, kept when absent",
               bench_tables.rewrite(README, results, "quick", []) == README)
        for broken, why in ((README.replace("<!-- end bench-table rips -->\n", ""), "a marker without its end"),
                            (README.replace("bench-table witness", "bench-table nowhere"), "an unknown table")):
            try:
                bench_tables.rewrite(broken, results, "", [])
                failures.append(why + " is not refused")
            except SystemExit:
                pass
    figures = [("0.0271728", "0.0272"), ("3894.1", "3894"), ("113.211", "113"), ("54", "54"), ("", "-"),
               ("True", "True"), ("1e-05", "1e-05")]
    for given, shown in figures:
        expect("figure(%r) is %r, not %r" % (given, shown, bench_tables.figure(given)),
               bench_tables.figure(given) == shown)
    for failure in failures:
        print("FAILED " + failure)
    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
