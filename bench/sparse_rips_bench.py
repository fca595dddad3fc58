#!/usr/bin/python3
"""Sparse Rips: kvel next to GUDHI's SparseRipsComplex (same eps), kvel's
lazy witness filtration and the exact barcode, each run in its own process.

    sparse_rips_bench.py RIPS_MEASURE [--quick] [--threads 1,8] [--large N]

Per case: the wall time of the computation inside its process (kvel: the
persistent_homology() call in R; GUDHI: the complex, its simplex tree and
persistence in Python; ripser: its whole process) and its peak memory, and
the ratios to kvel's sparse Rips on one thread. Where the exact barcode is
computed, the sparse barcodes (kvel's and GUDHI's) are checked against the
bound of ?persistent_homology (Sparse Rips): dimension 0 by sorted deaths,
the others by the bottleneck distance in log scale, the sparse diagram
shifted down by log(c) / 2, c = 1 / (1 - eps).
"""
import argparse
import math
import os
import sys
import tempfile

import numpy as np

import harness
from harness import torus, uniform

R_WORKER = os.path.join(harness.HERE, "sparse_rips_r_worker.R")
GUDHI_WORKER = r"""
import sys, time
import numpy as np
import gudhi
path, eps, dim, out = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
x = np.loadtxt(path, ndmin=2)
start = time.perf_counter()
tree = gudhi.RipsComplex(points=x, sparse=eps).create_simplex_tree(max_dimension=dim + 1)
pairs = tree.persistence(homology_coeff_field=2, min_persistence=0)
seconds = time.perf_counter() - start
with open(out, "w") as f:
    for d, (b, e) in pairs:
        if d <= dim:
            f.write("%d %.17g %.17g\n" % (d, b, e))
edges = sum(1 for s, _ in tree.get_skeleton(1) if len(s) == 2)
print("seconds %.6f edges %d" % (seconds, edges))
"""


def measured(args, limit_bytes=4_000_000_000, timeout=900):
    """(stdout, wall s, peak MB) of a process run under an address-space
    limit; None when it fails, "timeout" when it runs out of time."""
    done = harness.run(args, timeout=timeout, address_space=limit_bytes, measured=True)
    if done.status == "timeout":
        return "timeout"
    return (done.stdout, done.wall, done.peak_mb) if done.ok else None


def read_bars(path):
    bars = np.loadtxt(path, ndmin=2)
    return bars if bars.size else np.zeros((0, 3))


def kvel(points, method, eps, dim, threads, landmarks, work):
    out = os.path.join(work, "kvel_bars.txt")
    got = measured(["Rscript", R_WORKER, points, method, repr(eps), str(dim), str(threads), str(landmarks), out])
    if not isinstance(got, tuple):
        return None
    reported = harness.fields(got[0], "seconds")
    return {"seconds": reported["seconds"], "mb": reported["peak-above-baseline-kib"] / 1024.0,
            "bars": read_bars(out)}


def gudhi_sparse(points, eps, dim, work):
    out = os.path.join(work, "gudhi_bars.txt")
    got = measured([harness.DEBIAN_PYTHON, "-c", GUDHI_WORKER, points, repr(eps), str(dim), out])
    if got == "timeout":
        return {"failed": "over 15 minutes"}
    if got is None:
        return {"failed": "out of memory or failed (4 GB address-space limit)"}
    text, _, mb = got
    words = text.split()
    return {"seconds": float(words[1]), "mb": mb, "edges": int(words[3]), "bars": read_bars(out)}


def ripser(points, dim):
    if not os.path.exists("/usr/bin/ripser"):
        return None
    got = measured(["/usr/bin/ripser", "--dim", str(dim), "--format", "point-cloud", points])
    if not isinstance(got, tuple):
        return None
    _, wall, mb = got
    return {"seconds": wall, "mb": mb}


def within_bound(exact, sparse, eps, top):
    """The largest excess over the bound (<= 0: within it), and a word."""
    import gudhi
    c = 1 / (1 - eps)
    x = np.sort(exact[exact[:, 0] == 0, 2])
    y = np.sort(sparse[sparse[:, 0] == 0, 2])
    if len(x) != len(y):
        return "H0 counts differ"
    finite = np.isfinite(x)
    worst = 0.0
    if finite.any():
        worst = max(worst, float(np.max(x[finite] - y[finite])), float(np.max(y[finite] / (c * x[finite]) - 1)))
    h = math.log(c) / 2
    for d in range(1, top + 1):
        a = exact[exact[:, 0] == d, 1:]
        b = sparse[sparse[:, 0] == d, 1:]
        a = np.log(a) if len(a) else np.zeros((0, 2))
        b = np.log(b) - h if len(b) else np.zeros((0, 2))
        worst = max(worst, gudhi.bottleneck_distance(a, b) - h)
    return "within" if worst <= 1e-9 else "OUTSIDE by %.3g" % worst


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("measure")
    parser.add_argument("--quick", action="store_true", help="the small cases only")
    parser.add_argument("--threads", default="1,8")
    parser.add_argument("--large", type=int, default=100000, help="points of the large torus")
    options = parser.parse_args()
    harness.use_launcher(options.measure)
    results = harness.Results("sparse_rips", "quick" if options.quick else "")
    threads = [int(t) for t in options.threads.split(",")]
    # (cloud, points, dimension, eps, whether the exact barcode is computed)
    cases = [("cube", 1500, 1, 0.5, True), ("torus", 2000, 1, 0.5, True), ("torus", 2000, 1, 0.2, True)]
    if not options.quick:
        cases += [("torus", 20000, 1, 0.5, False), ("torus", options.large, 1, 0.5, False)]
    print("kvel sparse Rips on %s threads; GUDHI, ripser and kvel's exact Rips and witness on one." %
          ", ".join(map(str, threads)))
    print("ratios: the tool's time (memory) over kvel's sparse Rips on one thread; "
          "bound: the sparse barcode against the exact one.")
    header = "%-28s %-28s %9s %9s %9s %9s  %s" % ("case", "tool", "seconds", "ratio", "peak MB", "ratio", "bound")
    print(header)
    print("-" * len(header))
    with tempfile.TemporaryDirectory() as work:
        for cloud, n, dim, eps, exact_too in cases:
            points = os.path.join(work, "%s%d.txt" % (cloud, n))
            x = torus(n, n) if cloud == "torus" else uniform(n, 3, n)
            np.savetxt(points, x, fmt="%.17g")
            name = "%s %d, dim %d, eps %g" % (cloud, n, dim, eps)
            exact = kvel(points, "rips", 0, dim, 1, 0, work) if exact_too else None
            rows = []
            base = None
            for t in threads:
                k = kvel(points, "rips", eps, dim, t, 0, work)
                if base is None:
                    base = k
                bound = within_bound(exact["bars"], k["bars"], eps, dim) if exact is not None else "-"
                rows.append(("kvel sparse, %d thr" % t, k, bound))
            g = gudhi_sparse(points, eps, dim, work)
            if "failed" in g:
                rows.append(("GUDHI SparseRips", None, g["failed"]))
            else:
                bound = within_bound(exact["bars"], g["bars"], eps, dim) if exact is not None else "-"
                rows.append(("GUDHI SparseRips (%d edges)" % g["edges"], g, bound))
            w = kvel(points, "witness", 0, dim, 1, 100, work)
            rows.append(("kvel witness 100 lm, 1 thr", w, "-"))
            if exact is not None:
                rows.append(("kvel exact Rips, 1 thr", exact, "-"))
                r = ripser(points, dim) if n <= 5000 else None
                if r is not None:
                    rows.append(("ripser exact", r, "-"))
            for tool, x, bound in rows:
                results.add(case=name, tool=tool, seconds=None if x is None else x["seconds"],
                            time_ratio=None if x is None else x["seconds"] / base["seconds"],
                            peak_mb=None if x is None else x["mb"],
                            memory_ratio=None if x is None else harness.ratio(x["mb"], base["mb"]), bound=bound)
                if x is None:
                    print("%-28s %-28s %9s %9s %9s %9s  %s" % (name, tool, "-", "-", "-", "-", bound))
                    continue
                print("%-28s %-28s %9.3f %9.2f %9.1f %9.2f  %s" % (
                    name, tool, x["seconds"], x["seconds"] / base["seconds"], x["mb"],
                    x["mb"] / base["mb"] if base["mb"] > 0 else float("nan"), bound))
                sys.stdout.flush()
    results.close()


if __name__ == "__main__":
    main()
