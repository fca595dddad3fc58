#!/usr/bin/python3
"""Distances between persistence diagrams: kvel next to GUDHI and TDA.

    diagram_distances.py [--quick] [--timeout SECONDS]

Pairs of diagrams of about 100, 1000 and 10,000 points (--quick: the first
two): random ones (uniform births, most points near the diagonal, a tenth
far from it) and real ones (H1 of noisy annuli, by kvel). Every tool runs
in a process of its own, timed around the call alone, its memory the growth
of the process's peak above its size before the call:

  kvel       bottleneck_distance(); wasserstein_distance(order 1, L-inf,
             relative_error 0.01), and exact (relative_error 0, cubic time)
             up to 1000 points (R, in-process)
  GUDHI      gudhi.bottleneck_distance (e = 0, exact, and the default e,
             the smallest double, whose last bits may be off), gudhi.hera.bottleneck_distance (delta 0, exact, and the
             default 0.01), gudhi.hera.wasserstein_distance (order 1, L-inf,
             delta 0.01), gudhi.wasserstein.wasserstein_distance (POT, exact)
  TDA        TDA::bottleneck, TDA::wasserstein (p = 1), when R can load TDA

A call shorter than 0.2 s is repeated for 0.2 s and its mean time shown
(the memory is that of the first call). A
run that takes longer than --timeout seconds (default 100) is stopped and
shown as such, and that tool is not run on the larger diagrams of the same
kind. Values are checked against kvel's: exact bottleneck values
must be equal, approximate ones within their tool's bound.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import harness
from harness import print_measured, random_diagram

HERE = harness.HERE


def worker(tool, fx, fy):
    import numpy as np
    import gudhi
    import gudhi.hera
    x = np.loadtxt(fx, ndmin=2).reshape(-1, 2)
    y = np.loadtxt(fy, ndmin=2).reshape(-1, 2)
    if tool == "gudhi_bottleneck_exact":
        run = lambda: gudhi.bottleneck_distance(x, y, 0)
    elif tool == "gudhi_bottleneck":
        run = lambda: gudhi.bottleneck_distance(x, y)
    elif tool == "hera_bottleneck_exact":
        run = lambda: gudhi.hera.bottleneck_distance(x, y, delta=0)
    elif tool == "hera_bottleneck":
        run = lambda: gudhi.hera.bottleneck_distance(x, y)
    elif tool == "hera_wasserstein":
        run = lambda: gudhi.hera.wasserstein_distance(x, y, order=1, internal_p=np.inf, delta=0.01)
    elif tool == "pot_wasserstein":
        from gudhi import wasserstein
        run = lambda: wasserstein.wasserstein_distance(x, y, order=1, internal_p=np.inf)
    else:
        raise ValueError(tool)
    print_measured(run)


def run_tool(tool, fx, fy, timeout):
    if tool.startswith("kvel") or tool.startswith("tda"):
        command = ["Rscript", os.path.join(HERE, "diagram_distances_r_worker.R"), tool, fx, fy]
    else:
        command = [harness.DEBIAN_PYTHON, os.path.abspath(__file__), "--worker", tool, fx, fy]
    done = harness.run(command, timeout=timeout)
    if done.status == "timeout":
        return {"status": "> %g s" % timeout}
    if not done.ok:
        return {"status": "failed: " + (done.stderr.strip().splitlines() or ["?"])[-1][:60]}
    fields = done.stdout.split()
    return {"status": "ok", "seconds": float(fields[1]), "mb": float(fields[3]) / 1024, "value": float(fields[5])}


# (tool, label, kind, bound): kind "b" bottleneck or "w" Wasserstein; bound
# None for exact, else the relative error the tool allows (an additive one
# for gudhi's default e, shown as the difference).
TOOLS = [
    ("kvel_bottleneck", "kvel bottleneck (exact)", "b", None),
    ("gudhi_bottleneck_exact", "gudhi.bottleneck_distance e=0 (exact)", "b", None),
    ("gudhi_bottleneck", "gudhi.bottleneck_distance (default e)", "b", 1e-12),
    ("hera_bottleneck_exact", "gudhi.hera.bottleneck_distance delta=0 (exact)", "b", None),
    ("hera_bottleneck", "gudhi.hera.bottleneck_distance delta=0.01", "b", 0.01),
    ("tda_bottleneck", "TDA::bottleneck", "b", None),
    ("kvel_wasserstein", "kvel wasserstein (rel. error 0.01)", "w", 0.01),
    ("kvel_wasserstein_exact", "kvel wasserstein (exact)", "w", None),
    ("hera_wasserstein", "gudhi.hera.wasserstein_distance delta=0.01", "w", 0.01),
    ("pot_wasserstein", "gudhi.wasserstein (POT, exact)", "w", None),
    ("tda_wasserstein", "TDA::wasserstein", "w", None),
]

# Run up to 1000 points only: the cubic exact method.
SMALL_ONLY = {"kvel_wasserstein_exact"}


def agreement(kind, bound, value, reference):
    """How a value compares with the reference (kvel's exact bottleneck, or
    the exact Wasserstein distance when one is known)."""
    if reference is None:
        return "-"
    if reference == value:
        return "equal"
    relative = abs(value - reference) / max(abs(reference), 1e-300)
    if bound is None:
        ok = relative <= 1e-9
    else:
        ok = relative <= bound * (1 + 1e-9)
    return "%s (%.1e)" % ("agrees" if ok else "DIFFERS", relative)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--timeout", type=float, default=100)
    parser.add_argument("--worker", nargs=3)
    args = parser.parse_args()
    if args.worker:
        worker(*args.worker)
        return
    try:
        import numpy as np
        import gudhi  # noqa: F401
    except ImportError as error:
        print("GUDHI is not available to /usr/bin/python3 (%s); nothing to compare with" % error)
        return
    sizes = [100, 1000] if args.quick else [100, 1000, 10000]
    have_tda = harness.r_has("TDA")
    if not have_tda:
        print("TDA cannot be loaded by R (R_LIBS=%s): its columns are left out\n" % os.environ.get("R_LIBS", ""))
    work = tempfile.mkdtemp(prefix="kvel-diagram-bench-")
    subprocess.run(["Rscript", os.path.join(HERE, "diagram_distances_make.R"), work] + [str(s) for s in sizes],
                   check=True)
    rng = np.random.default_rng(7)
    cases = []
    for size in sizes:
        for side, count in (("x", size), ("y", size + size // 10)):
            np.savetxt(os.path.join(work, "random_%d_%s.txt" % (size, side)), random_diagram(rng, count),
                       fmt="%.17g")
        cases.append(("random", size))
        cases.append(("real", size))
    rows = []
    timed_out = set()
    for kind, size in cases:
        fx = os.path.join(work, "%s_%d_x.txt" % (kind, size))
        fy = os.path.join(work, "%s_%d_y.txt" % (kind, size))
        nx = sum(1 for _ in open(fx))
        ny = sum(1 for _ in open(fy))
        results = {}
        for tool, label, measure, bound in TOOLS:
            if tool.startswith("tda") and not have_tda:
                continue
            if tool in SMALL_ONLY and size > 1000:
                results[tool] = {"status": "not run (cubic time)"}
                continue
            if (kind, tool) in timed_out:
                results[tool] = {"status": "not run (timed out on fewer points)"}
                continue
            results[tool] = run_tool(tool, fx, fy, args.timeout)
            if results[tool]["status"].startswith(">"):
                timed_out.add((kind, tool))
            sys.stderr.write("%s %d %s: %s\n" % (kind, size, tool, results[tool]))
        rows.append((kind, size, nx, ny, results))
    print_tables(rows, have_tda, harness.Results("diagram_distances", "quick" if args.quick else ""))


def print_tables(rows, have_tda, results_file):
    print("Times in seconds, inside the process; memory: growth of the peak resident size during the call, MB;")
    print("kvel/peer below 1 means kvel is faster. Values checked against kvel's exact bottleneck distance and")
    print("against the exact Wasserstein distance (kvel's exact one, else POT's) with each tool's bound.\n")
    header = "| diagrams | points | tool | seconds | kvel/peer time | MB | value | value check |"
    print(header)
    print("|" + " --- |" * 8)
    for kind, size, nx, ny, results in rows:
        kvel_b = results.get("kvel_bottleneck", {})
        kvel_w = results.get("kvel_wasserstein", {})
        exact_w = None
        for source in ("kvel_wasserstein_exact", "pot_wasserstein"):
            if results.get(source, {}).get("status") == "ok":
                exact_w = results[source]["value"]
                break
        for tool, label, measure, bound in TOOLS:
            if tool not in results:
                continue
            r = results[tool]
            ours = kvel_b if measure == "b" else kvel_w
            if r["status"] != "ok":
                results_file.add(diagrams=kind, points="%d + %d" % (nx, ny), tool=label, status=r["status"])
                print("| %s | %d + %d | %s | %s | | | | |" % (kind, nx, ny, label, r["status"]))
                continue
            ratio = ""
            if ours.get("status") == "ok" and not tool.startswith("kvel") and r["seconds"] > 0:
                ratio = "%.3g" % (ours["seconds"] / r["seconds"])
            reference = kvel_b.get("value") if measure == "b" else exact_w
            if tool == "kvel_bottleneck" or tool == "kvel_wasserstein_exact":
                check = "reference"
            elif tool == "pot_wasserstein" and exact_w == r["value"]:
                check = "reference" if results.get("kvel_wasserstein_exact", {}).get("status") != "ok" else \
                    agreement(measure, bound, r["value"], reference)
            else:
                check = agreement(measure, bound, r["value"], reference)
            results_file.add(diagrams=kind, points="%d + %d" % (nx, ny), tool=label, status="ok",
                             seconds=r["seconds"], kvel_peer_time=ratio, mb=r["mb"], value="%.10g" % r["value"],
                             check=check)
            print("| %s | %d + %d | %s | %.4g | %s | %.1f | %.10g | %s |" %
                  (kind, nx, ny, label, r["seconds"], ratio, r["mb"], r["value"], check))
    results_file.close()


if __name__ == "__main__":
    main()
