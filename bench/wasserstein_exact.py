#!/usr/bin/python3
"""The exact Wasserstein distance: kvel next to POT, and kvel's approximation.

    wasserstein_exact.py [--quick] [--timeout SECONDS] [--memory GB]

Pairs of diagrams of 2,000 and 10,000 points (--quick: 2,000 only), of two
kinds: H0-like (every birth 0, deaths as the edge lengths of a minimum
spanning tree of a random cloud are spread: the square root of a gamma
variate, so that many costs tie) and H1-like (uniform births, most points
near the diagonal, a tenth far from it). For orders 1 and 2, L-infinity:

  kvel exact   wasserstein_distance(relative_error = 0) (R, in-process)
  POT          gudhi.wasserstein.wasserstein_distance (POT's exact network
               simplex on the dense cost matrix)
  kvel 1%      wasserstein_distance(relative_error = 0.01)

Every tool runs in a process of its own under an address-space limit of
--memory GB (default 4), timed around the call alone, its memory the
growth of the process's peak above its size before the call (a call
shorter than 0.2 s is repeated and its mean time shown). A run longer than
--timeout seconds (default 300) is stopped and shown as such. The exact
values must agree to 1e-9 relative; the approximate one must be within 1%.
"""
import argparse
import os
import sys
import tempfile

import harness
from harness import print_measured, random_diagram

HERE = harness.HERE


def pot_worker(fx, fy, order):
    import numpy as np
    from gudhi import wasserstein
    x = np.loadtxt(fx, ndmin=2).reshape(-1, 2)
    y = np.loadtxt(fy, ndmin=2).reshape(-1, 2)
    run = lambda: wasserstein.wasserstein_distance(x, y, order=order, internal_p=np.inf)
    print_measured(run)


def h0_diagram(rng, count):
    import numpy as np
    return np.column_stack([np.zeros(count), np.sqrt(rng.gamma(2.0, 0.05, count))])


def run_tool(tool, fx, fy, order, timeout, memory_gb):
    if tool == "pot":
        command = [harness.DEBIAN_PYTHON, os.path.abspath(__file__), "--worker", fx, fy, str(order)]
    else:
        command = ["Rscript", os.path.join(HERE, "diagram_distances_r_worker.R"), tool, fx, fy, str(order)]
    done = harness.run(command, timeout=timeout, address_space=int(memory_gb * 1024 ** 3))
    if done.status == "timeout":
        return {"status": "> %g s" % timeout}
    if not done.ok:
        last = (done.stderr.strip().splitlines() or ["?"])[-1]
        if "alloc" in last or "memory" in last.lower():
            return {"status": "out of memory at %g GB" % memory_gb}
        return {"status": "failed: " + last[:50]}
    fields = done.stdout.split()
    return {"status": "ok", "seconds": float(fields[1]), "mb": float(fields[3]) / 1024, "value": float(fields[5])}


TOOLS = [("kvel_wasserstein_exact", "kvel exact"), ("pot", "POT exact"), ("kvel_wasserstein", "kvel 1%")]


def cell(r):
    if r["status"] != "ok":
        return "%-22s" % r["status"]
    return "%8.3f s %8.1f MB   " % (r["seconds"], r["mb"])


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--worker":
        pot_worker(sys.argv[2], sys.argv[3], float(sys.argv[4]))
        return
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--timeout", type=float, default=300)
    parser.add_argument("--memory", type=float, default=4)
    args = parser.parse_args()
    import numpy as np
    sizes = [2000] if args.quick else [2000, 10000]
    print("Exact Wasserstein distance, L-infinity ground metric; time and peak memory above the")
    print("process's size before the call; ratio = POT's time / kvel exact's (> 1: kvel faster).")
    print("%-6s %-3s %-5s  %-22s %-22s %-22s %7s  %s" %
          ("points", "kind", "order", "kvel exact", "POT exact", "kvel 1%", "ratio", "values"))
    failures = 0
    results = harness.Results("wasserstein_exact", "quick" if args.quick else "")
    with tempfile.TemporaryDirectory() as tmp:
        for size in sizes:
            for kind, make in (("H0", h0_diagram), ("H1", random_diagram)):
                rng = np.random.default_rng(size + (0 if kind == "H0" else 1))
                fx = os.path.join(tmp, "%s_%d_x.txt" % (kind, size))
                fy = os.path.join(tmp, "%s_%d_y.txt" % (kind, size))
                np.savetxt(fx, make(rng, size), fmt="%.17g")
                np.savetxt(fy, make(rng, size), fmt="%.17g")
                for order in (1, 2):
                    found = {tool: run_tool(tool, fx, fy, order, args.timeout, args.memory) for tool, _ in TOOLS}
                    exact, pot, approx = (found[t] for t, _ in TOOLS)
                    ratio = "%7.2f" % (pot["seconds"] / exact["seconds"]) if exact["status"] == pot["status"] == "ok" else "     --"
                    notes = []
                    if exact["status"] == "ok" and pot["status"] == "ok":
                        agree = abs(exact["value"] - pot["value"]) <= 1e-9 * abs(pot["value"])
                        notes.append("exact = POT" if agree else "EXACT != POT (%.12g, %.12g)" % (exact["value"], pot["value"]))
                        failures += not agree
                    if exact["status"] == "ok" and approx["status"] == "ok":
                        within = exact["value"] <= approx["value"] * (1 + 1e-12) <= exact["value"] * 1.01 * (1 + 1e-12)
                        notes.append("1% within" if within else "1% OUT OF BOUND")
                        failures += not within
                    if exact["status"] == "ok":
                        notes.append("%.10g" % exact["value"])
                    part = lambda r, key: r.get(key) if r["status"] == "ok" else None
                    results.add(points=size, kind=kind, order=order, kvel_exact_s=part(exact, "seconds"),
                                kvel_exact_mb=part(exact, "mb"), pot_s=part(pot, "seconds"), pot_mb=part(pot, "mb"),
                                kvel_approx_s=part(approx, "seconds"), kvel_approx_mb=part(approx, "mb"),
                                pot_kvel_time=harness.ratio(part(pot, "seconds"), part(exact, "seconds")),
                                notes=", ".join(notes),
                                status=" ".join(r["status"] for r in (exact, pot, approx) if r["status"] != "ok"))
                    print("%-6d %-4s %-5d %s %s %s %s  %s" % (size, kind, order, cell(exact), cell(pot), cell(approx),
                                                             ratio, ", ".join(notes)), flush=True)
    results.close()
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()
