#!/usr/bin/python3
"""Alpha filtrations: kvel against GUDHI's AlphaComplex (default precision,
then SimplexTree.persistence()) and TDA's alphaComplexDiag, one thread each.

Every run is a process of its own; its peak memory is that process's
maximum resident set (VmHWM, R's or Python's own baseline included). Printed
per input: seconds and peak MiB of each tool, kvel's time and memory as a
ratio of the faster peer's (the memory both as the peak and as the peak
above the process's resident memory before the computation: R's baseline
is larger than Python's), and whether kvel's barcode agrees with GUDHI's
(square roots taken): per dimension, the same number of bars longer than
1e-9 of the scale, with births and deaths, each sorted, equal to 1e-9
relative (ties may pair differently under GUDHI's rounding).

    alpha_bench.py [--quick] [--large] [--timeout SECONDS]
"""
import argparse
import os
import sys
import tempfile

import harness
from harness import grid, torus, uniform

try:
    import numpy as np
    import gudhi  # noqa: F401
except ImportError as error:
    print("skipping: %s" % error)
    sys.exit(77)

GUDHI_WORKER = r'''
import sys, time, math
import numpy as np
import gudhi
n, d = int(sys.argv[3]), int(sys.argv[4])
x = np.fromfile(sys.argv[1]).reshape((n, d))
base = [l for l in open("/proc/self/status") if l.startswith("VmRSS:")][0].split()[1]
start = time.perf_counter()
tree = gudhi.AlphaComplex(points=x).create_simplex_tree()
pairs = tree.persistence(homology_coeff_field=2, min_persistence=0)
seconds = time.perf_counter() - start
rows = []
for dim, (b, e) in pairs:
    if dim < d:
        rows.append("%d %r %r" % (dim, math.sqrt(b), math.sqrt(e)))
open(sys.argv[2], "w").write("\n".join(rows) + "\n")
peak = [l for l in open("/proc/self/status") if l.startswith("VmHWM:")][0].split()[1]
print(seconds, float(peak) / 1024, float(base) / 1024)
'''


def run(command, timeout):
    """(seconds, peak MiB, MiB above the baseline) as the worker prints them, "timeout", or None on
    failure."""
    done = harness.run(command, timeout=timeout)
    if done.status == "timeout":
        return "timeout"
    if not done.ok:
        sys.stderr.write(done.stderr[-2000:])
        return None
    seconds, peak, base = done.stdout.split()[-3:]
    return float(seconds), float(peak), float(peak) - float(base)


def bars(path):
    by_dim = {}
    for line in open(path):
        part = line.split()
        if len(part) == 3:
            by_dim.setdefault(int(float(part[0])), []).append((float(part[1]), float(part[2])))
    return by_dim


def agree(a, b):
    scale = max([e for rows in list(a.values()) + list(b.values()) for _, e in rows if np.isfinite(e)] + [1.0])
    for dim in set(a) | set(b):
        x = [r for r in a.get(dim, []) if r[1] - r[0] > 1e-9 * scale]
        y = [r for r in b.get(dim, []) if r[1] - r[0] > 1e-9 * scale]
        if len(x) != len(y):
            return False
        for column in (0, 1):
            u = np.sort([r[column] for r in x])
            v = np.sort([r[column] for r in y])
            if not np.array_equal(np.isinf(u), np.isinf(v)):
                return False
            f = np.isfinite(u)
            if f.any() and np.max(np.abs(u[f] - v[f])) > 1e-9 * scale:
                return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--large", action="store_true")
    parser.add_argument("--timeout", type=float, default=900)
    options = parser.parse_args()
    if options.quick:
        cases = [("square 10^4", uniform(10 ** 4, 2, 1)), ("cube 10^4", uniform(10 ** 4, 3, 2)),
                 ("grid 20^3", grid(20, 3))]
    else:
        cases = [("square 10^4", uniform(10 ** 4, 2, 1)), ("square 10^5", uniform(10 ** 5, 2, 2)),
                 ("cube 10^4", uniform(10 ** 4, 3, 3)), ("cube 10^5", uniform(10 ** 5, 3, 4)),
                 ("torus 10^5", torus(10 ** 5, 5)), ("grid 46^3", grid(46, 3))]
        if options.large:
            # GUDHI needs about 10 GiB for the cube of 10^6 points: kvel alone there.
            cases += [("square 10^6", uniform(10 ** 6, 2, 6)), ("cube 10^6", uniform(10 ** 6, 3, 7))]
    have_tda = harness.r_has("TDA")
    here = harness.HERE
    results = harness.Results("alpha", "quick" if options.quick else ("large" if options.large else ""))
    print("%-12s %8s %9s %8s %9s %8s %9s %7s %7s %7s %6s" %
          ("input", "kvel s", "kvel MiB", "gudhi s", "gudhi MiB", "TDA s", "TDA MiB", "t ratio", "m ratio",
           "m+ ratio", "agree"))
    with tempfile.TemporaryDirectory() as work:
        gudhi_script = os.path.join(work, "gudhi_worker.py")
        open(gudhi_script, "w").write(GUDHI_WORKER)
        for name, x in cases:
            data = os.path.join(work, "points.bin")
            np.ascontiguousarray(x, dtype=np.float64).tofile(data)
            size = [str(x.shape[0]), str(x.shape[1])]
            ours_out, theirs_out, tda_out = (os.path.join(work, f) for f in ("kvel.txt", "gudhi.txt", "tda.txt"))
            ours = run(["Rscript", os.path.join(here, "alpha_r_worker.R"), "kvel", data, ours_out] + size,
                       options.timeout)
            theirs = None
            if not (x.shape[1] == 3 and x.shape[0] > 10 ** 5):
                theirs = run([harness.DEBIAN_PYTHON, gudhi_script, data, theirs_out] + size, options.timeout)
            tda = None
            if have_tda and x.shape[0] <= 10 ** 5:
                tda = run(["Rscript", os.path.join(here, "alpha_r_worker.R"), "tda", data, tda_out] + size,
                          options.timeout)
            ok = lambda r: isinstance(r, tuple)
            peers = [r for r in (theirs, tda) if ok(r)]
            fastest = min(peers, key=lambda r: r[0]) if peers else None
            agreement = "yes" if ok(ours) and ok(theirs) and agree(bars(ours_out), bars(theirs_out)) else \
                ("NO" if ok(ours) and ok(theirs) else "-")
            cell = lambda r, i, w: ("%*.2f" % (w, r[i])) if ok(r) else "%*s" % (w, r if r else "failed")
            ratio = lambda i: "%7.2f" % (ours[i] / fastest[i]) if ok(ours) and fastest else "%7s" % "-"
            part = lambda r, i: r[i] if ok(r) else None
            results.add(input=name, kvel_s=part(ours, 0), kvel_mb=part(ours, 1), gudhi_s=part(theirs, 0),
                        gudhi_mb=part(theirs, 1), tda_s=part(tda, 0), tda_mb=part(tda, 1),
                        time_ratio=harness.ratio(part(ours, 0), part(fastest, 0)),
                        memory_ratio=harness.ratio(part(ours, 1), part(fastest, 1)),
                        memory_above_ratio=harness.ratio(part(ours, 2), part(fastest, 2)), agree=agreement)
            print("%-12s %s %s %s %s %s %s %s %s %s %6s" %
                  (name, cell(ours, 0, 8), cell(ours, 1, 9),
                   cell(theirs, 0, 8) if theirs else "%8s" % "-", cell(theirs, 1, 9) if theirs else "%9s" % "-",
                   cell(tda, 0, 8) if tda else "%8s" % "-", cell(tda, 1, 9) if tda else "%9s" % "-",
                   ratio(0), ratio(1), ratio(2), agreement), flush=True)
    results.close()


if __name__ == "__main__":
    main()
