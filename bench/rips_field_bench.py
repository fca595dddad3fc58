#!/usr/bin/python3
"""Vietoris-Rips persistence over Z/3 and Z/5: kvel next to ripserr (Ripser
with coefficients) and GUDHI, and kvel over Z/p next to kvel over Z/2, every
measure in a process of its own in the same run.

    rips_field_bench.py RIPS_MEASURE [--data DIR] [--fields 3,5] [--timeout S] [--quick]

Per case and field p, on one thread:
  * kvel: persistent_homology(method = "rips", field = p, threads = 1) timed
    in an R process (bench/rips_field_r_worker.R), and its peak memory above
    the process's size just before the call; the same over Z/2;
  * ripserr: ripserr::vietoris_rips(p = p) timed the same way, in its own
    R process;
  * GUDHI: RipsComplex + create_simplex_tree + persistence with
    homology_coeff_field = p, in its Python process, with that process's
    peak memory; not run on the random cubes (minutes and gigabytes over
    Z/2 already);
  * the ratios kvel/ripserr and kvel/GUDHI of time and memory, kvel Z/p over
    kvel Z/2, and whether the tools agree on the number of intervals per
    dimension.
Every process runs under a 4 GB address-space limit and the time-out.
"""
import argparse
import os
import sys
import tempfile

import harness
from harness import cube, data_file, orthogonal_matrices, sphere, torus

R_WORKER = os.path.join(harness.HERE, "rips_field_r_worker.R")
LIMIT = 4294967296  # bytes of address space per process

GUDHI_WORKER = r"""
import sys, time
import numpy as np
import gudhi
path, fmt, dim, threshold, field = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5])
data = np.loadtxt(path, ndmin=2)
start = time.perf_counter()
if fmt == "distance":
    rips = gudhi.RipsComplex(distance_matrix=data, max_edge_length=threshold)
else:
    rips = gudhi.RipsComplex(points=data, max_edge_length=threshold)
tree = rips.create_simplex_tree(max_dimension=dim + 1)
pairs = tree.persistence(homology_coeff_field=field, min_persistence=0)
seconds = time.perf_counter() - start
counts = {}
for d, _ in pairs:
    if d <= dim:
        counts[d] = counts.get(d, 0) + 1
print("seconds %.6f" % seconds)
print("counts " + " ".join("%d:%d" % (d, counts[d]) for d in sorted(counts)))
"""


def measured(args, timeout):
    """(stdout, wall s, peak MB) of a process under the launcher, or None
    when it fails or runs out of time."""
    done = harness.run(args, timeout=timeout, address_space=LIMIT, measured=True)
    return (done.stdout, done.wall, done.peak_mb) if done.ok else None


def parse(out):
    result = {"counts": harness.counts(out)}
    measured = harness.fields(out, "seconds")
    if measured:
        result["seconds"] = measured["seconds"]
        if "peak-above-baseline-kib" in measured:
            result["mb"] = measured["peak-above-baseline-kib"] / 1024.0
    return result


def r_tool(tool, path, fmt, dim, threshold, field, timeout):
    cut = "Inf" if threshold is None else repr(threshold)
    got = measured(["Rscript", R_WORKER, tool, path, fmt, str(dim), cut, str(field)], timeout)
    return None if got is None else parse(got[0])


def gudhi(path, fmt, dim, threshold, field, timeout):
    edge = float("inf") if threshold is None else threshold
    got = measured([harness.DEBIAN_PYTHON, "-c", GUDHI_WORKER, path, fmt, str(dim), repr(edge), str(field)], timeout)
    if got is None:
        return None
    result = parse(got[0])
    result["mb"] = got[2]  # the whole process: the interpreter, numpy and gudhi are about 35 MB of it
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("measure", help="the rips_measure launcher")
    parser.add_argument("--data", default=os.environ.get("KVEL_DATA_DIR", ""))
    parser.add_argument("--fields", default="3,5")
    parser.add_argument("--timeout", type=float, default=900)
    parser.add_argument("--quick", action="store_true", help="the small cases only")
    options = parser.parse_args()
    harness.use_launcher(options.measure)
    if not options.data:
        options.data = harness.data_dir()
    fields = [int(f) for f in options.fields.split(",")]
    results = harness.Results("rips_field", "quick" if options.quick else "")

    with tempfile.TemporaryDirectory() as work:
        t200 = harness.saved(work, "torus200.txt", torus(200, 200))
        c1000 = harness.saved(work, "cube1000.txt", cube(1000, 1))
        c2000 = harness.saved(work, "cube2000.txt", cube(2000, 2))
        sph, sph_name = data_file("sphere_3_192_points.dat", lambda: sphere(192, 3), work, options.data)
        o3, o3_name = data_file("o3_1024.txt", lambda: orthogonal_matrices(1024, 4), work, options.data)
        cases = [
            ("torus 200", t200, "point-cloud", 1, None),
            ("torus 200", t200, "point-cloud", 2, None),
            (sph_name, sph, "point-cloud", 2, None),
            (o3_name, o3, "point-cloud", 3, 1.8),
            ("cube 1000", c1000, "point-cloud", 1, None),
            ("cube 2000", c2000, "point-cloud", 1, None),
        ]
        if options.quick:
            cases = [cases[0], cases[2], cases[4]]
        without_gudhi = {"cube 1000", "cube 2000"}

        print("Vietoris-Rips over Z/p, one thread each: kvel (R, persistent_homology(field = p)) next to "
              "ripserr::vietoris_rips(p = p), GUDHI (homology_coeff_field = p) and kvel over Z/2.")
        print("Memory: peak above the R process's size before the call (kvel, ripserr); GUDHI: its whole process.")
        header = "%-24s %3s %4s %2s | %8s %9s %8s | %5s %5s | %8s %6s | %7s %7s %8s %5s | %s" % (
            "case", "dim", "cut", "p", "kvel_s", "ripserr_s", "gudhi_s", "k/r", "k/g", "kvelZ2_s", "Zp/Z2",
            "kvel_MB", "rip_MB", "gudhi_MB", "k/r", "intervals")
        print(header)
        print("-" * len(header))
        for name, path, fmt, dim, threshold in cases:
            z2 = r_tool("kvel", path, fmt, dim, threshold, 2, options.timeout)
            for field in fields:
                k = r_tool("kvel", path, fmt, dim, threshold, field, options.timeout)
                r = r_tool("ripserr", path, fmt, dim, threshold, field, options.timeout)
                g = None if name in without_gudhi else gudhi(path, fmt, dim, threshold, field, options.timeout)

                def figure(x, key, digits):
                    return "-" if x is None or key not in x else "%.*f" % (digits, x[key])

                def ratio(a, b, key):
                    if a is None or b is None or not b.get(key):
                        return "-"
                    return "%.2f" % (a[key] / b[key])

                # ripserr computes in single precision: at a cut-off its edges may differ.
                def verdict():
                    if k is None:
                        return "-"
                    differ = [tool for tool, x in (("ripserr", r), ("GUDHI", g))
                              if x is not None and x["counts"] != k["counts"]]
                    if not differ:
                        return "agree"
                    return "differ from %s: k=%s r=%s g=%s" % (
                        " and ".join(differ), k["counts"], None if r is None else r["counts"],
                        None if g is None else g["counts"])
                value = lambda x, key: None if x is None else x.get(key)
                results.add(case=name, dim=dim, cut=threshold, p=field, kvel_s=value(k, "seconds"),
                            ripserr_s=value(r, "seconds"), gudhi_s=value(g, "seconds"),
                            kvel_ripserr_time=harness.ratio(value(k, "seconds"), value(r, "seconds")),
                            kvel_gudhi_time=harness.ratio(value(k, "seconds"), value(g, "seconds")),
                            kvel_z2_s=value(z2, "seconds"),
                            zp_z2_time=harness.ratio(value(k, "seconds"), value(z2, "seconds")),
                            kvel_mb=value(k, "mb"), ripserr_mb=value(r, "mb"), gudhi_mb=value(g, "mb"),
                            kvel_ripserr_memory=harness.ratio(value(k, "mb"), value(r, "mb")), agreement=verdict())
                print("%-24s %3d %4s %2d | %8s %9s %8s | %5s %5s | %8s %6s | %7s %7s %8s %5s | %s" % (
                    name, dim, "none" if threshold is None else "%g" % threshold, field,
                    figure(k, "seconds", 3), figure(r, "seconds", 3), figure(g, "seconds", 3),
                    ratio(k, r, "seconds"), ratio(k, g, "seconds"),
                    figure(z2, "seconds", 3), ratio(k, z2, "seconds"),
                    figure(k, "mb", 1), figure(r, "mb", 1), figure(g, "mb", 1), ratio(k, r, "mb"), verdict()))
                sys.stdout.flush()
    results.close()


if __name__ == "__main__":
    main()
