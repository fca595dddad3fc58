#!/usr/bin/python3
"""Distance matrices of many diagrams: kvel's diagram_distances() next to a
loop over GUDHI's pairwise functions.

    diagram_matrix.py [--quick] [--timeout SECONDS]

Sets of 100 and 1,000 diagrams (--quick: 100 only) of 20 to 60 points each
(uniform births, most points near the diagonal, a tenth far from it). Every
tool runs in a process of its own, timed around the computation of the
matrix alone, its memory the growth of the process's peak above its size
before the call:

  kvel    diagram_distances(): bottleneck (exact); Wasserstein of order 1,
          L-inf, relative error 0.01 (the default) and exact; on 1 and 8
          threads (R, in-process)
  GUDHI   a Python loop over the pairs of gudhi.bottleneck_distance (e = 0,
          exact) and gudhi.hera.wasserstein_distance (order 1, L-inf,
          delta 0.01)

A run longer than --timeout seconds (default 600) is stopped and shown as
such. The matrices are checked against kvel's on one thread: the exact
bottleneck distances must be equal, the approximate Wasserstein distances
within 1% of kvel's exact ones.
"""
import argparse
import os
import sys
import tempfile
import time

import harness
from harness import random_diagram, reset_peak, status_kib

HERE = harness.HERE


def worker(tool, path, out):
    import numpy as np
    import gudhi
    import gudhi.hera
    rows = np.loadtxt(path, ndmin=2)
    count = int(rows[:, 0].max()) + 1
    diagrams = [rows[rows[:, 0] == k][:, 1:3].reshape(-1, 2) for k in range(count)]
    if tool == "gudhi_bottleneck":
        pair = lambda x, y: gudhi.bottleneck_distance(x, y, 0)
    elif tool == "hera_wasserstein":
        pair = lambda x, y: gudhi.hera.wasserstein_distance(x, y, order=1, internal_p=np.inf, delta=0.01)
    else:
        raise ValueError(tool)
    reset_peak()
    baseline = status_kib("VmRSS")
    start = time.perf_counter()
    # The order of a `dist` object: column by column.
    values = [pair(diagrams[j], diagrams[i]) for j in range(count) for i in range(j + 1, count)]
    seconds = time.perf_counter() - start
    peak = status_kib("VmHWM")
    with open(out, "w") as f:
        f.write("\n".join("%.17g" % v for v in values) + "\n")
    print("seconds %.6f peak-above-baseline-kib %d" % (seconds, max(0, peak - baseline)))


def random_diagrams(rng, count):
    return [random_diagram(rng, int(rng.integers(20, 61))) for _ in range(count)]


# (tool, label, kind, exact, threads)
TOOLS = [
    ("kvel_bottleneck", "kvel bottleneck (exact)", "b", True, 1),
    ("kvel_bottleneck", "kvel bottleneck (exact)", "b", True, 8),
    ("gudhi_bottleneck", "loop of gudhi.bottleneck_distance e=0 (exact)", "b", True, 1),
    ("kvel_wasserstein", "kvel wasserstein (rel. error 0.01)", "w", False, 1),
    ("kvel_wasserstein", "kvel wasserstein (rel. error 0.01)", "w", False, 8),
    ("kvel_wasserstein_exact", "kvel wasserstein (exact)", "w", True, 1),
    ("kvel_wasserstein_exact", "kvel wasserstein (exact)", "w", True, 8),
    ("hera_wasserstein", "loop of gudhi.hera.wasserstein_distance delta=0.01", "w", False, 1),
]


def run_tool(tool, threads, path, out, timeout):
    if tool.startswith("kvel"):
        metric = "bottleneck" if tool == "kvel_bottleneck" else "wasserstein"
        error = "0" if tool == "kvel_wasserstein_exact" else "0.01"
        command = ["Rscript", os.path.join(HERE, "diagram_matrix_r_worker.R"), metric, error, str(threads),
                   path, out]
    else:
        command = [harness.DEBIAN_PYTHON, os.path.abspath(__file__), "--worker", tool, path, out]
    done = harness.run(command, timeout=timeout)
    if done.status == "timeout":
        return {"status": "> %g s" % timeout}
    if not done.ok:
        return {"status": "failed: " + (done.stderr.strip().splitlines() or ["?"])[-1][:60]}
    fields = done.stdout.split()
    values = [float(v) for v in open(out)]
    return {"status": "ok", "seconds": float(fields[1]), "mb": float(fields[3]) / 1024, "values": values}


def agreement(values, reference, exact):
    if reference is None or values is None:
        return "-"
    if values == reference:
        return "equal"
    worst = max(abs(v - r) / max(abs(r), 1e-300) for v, r in zip(values, reference))
    ok = worst <= (1e-12 if exact else 0.01 * (1 + 1e-9))
    return "%s (%.1e)" % ("agrees" if ok else "DIFFERS", worst)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--worker", nargs=3)
    args = parser.parse_args()
    if args.worker:
        worker(*args.worker)
        return
    try:
        import numpy as np
        import gudhi  # noqa: F401
        import gudhi.hera  # noqa: F401
    except ImportError as error:
        print("GUDHI is not available to /usr/bin/python3 (%s); nothing to compare with" % error)
        return
    counts = [100] if args.quick else [100, 1000]
    results_file = harness.Results("diagram_matrix", "quick" if args.quick else "")
    work = tempfile.mkdtemp(prefix="kvel-matrix-bench-")
    rng = np.random.default_rng(11)
    print("Distance matrices of many diagrams (%d cores available): seconds for the whole matrix, "
          "peak memory above the process's size, and the ratio to the loop over GUDHI's pairwise "
          "function of the same distance.\n" % len(os.sched_getaffinity(0)))
    for count in counts:
        diagrams = random_diagrams(rng, count)
        path = os.path.join(work, "diagrams_%d.txt" % count)
        with open(path, "w") as f:
            for k, d in enumerate(diagrams):
                for b, e in d:
                    f.write("%d %.17g %.17g\n" % (k, b, e))
        points = sum(len(d) for d in diagrams)
        pairs = count * (count - 1) // 2
        results = []
        for tool, label, kind, exact, threads in TOOLS:
            out = os.path.join(work, "out_%s_%d_%d.txt" % (tool, threads, count))
            r = run_tool(tool, threads, path, out, args.timeout)
            sys.stderr.write("%d diagrams %s %d threads: %s\n" % (count, tool, threads,
                                                                  {k: v for k, v in r.items() if k != "values"}))
            results.append((tool, label, kind, exact, threads, r))
        reference = {}
        for tool, label, kind, exact, threads, r in results:
            if threads == 1 and exact and r["status"] == "ok" and tool.startswith("kvel"):
                reference[kind] = r["values"]
        peer = {kind: r.get("seconds") for tool, label, kind, exact, threads, r in results
                if not tool.startswith("kvel") and r["status"] == "ok"}
        print("%d diagrams (%d points, %d pairs)" % (count, points, pairs))
        print("  %-52s %7s %10s %9s %12s  %s" % ("tool", "threads", "seconds", "peak MB", "vs GUDHI", "values"))
        for tool, label, kind, exact, threads, r in results:
            if r["status"] != "ok":
                results_file.add(diagrams=count, points=points, pairs=pairs, tool=label, threads=threads,
                                 status=r["status"])
                print("  %-52s %7d %10s" % (label, threads, r["status"]))
                continue
            ratio = "%.2fx" % (peer[kind] / r["seconds"]) if peer.get(kind) and tool.startswith("kvel") else "-"
            shown = "reference" if r["values"] is reference.get(kind) else \
                agreement(r["values"], reference.get(kind), exact)
            results_file.add(diagrams=count, points=points, pairs=pairs, tool=label, threads=threads, status="ok",
                             seconds=r["seconds"], peak_mb=r["mb"], vs_gudhi=ratio, values=shown)
            print("  %-52s %7d %10.3f %9.1f %12s  %s" % (label, threads, r["seconds"], r["mb"], ratio, shown))
        print()
    print("vs GUDHI: how many times faster kvel is than the loop over GUDHI's function of the same distance")
    print("(its exact bottleneck distance; hera's Wasserstein distance to 1%). The loop runs in one Python")
    print("process; GUDHI's functions use one thread.")
    results_file.close()


if __name__ == "__main__":
    main()
