#!/usr/bin/python3
"""Vietoris-Rips persistence: kvel next to ripser and GUDHI, every case run
by each tool in its own process in the same run.

    rips_bench.py KVEL_RIPS_CLI RIPS_MEASURE [--data DIR] [--quick] [--threads 1,2,4,8,all]
    rips_bench.py KVEL_RIPS_CLI RIPS_MEASURE --collapse [--before R_LIBRARY] [--threads 1]

Per case:
  * kvel: the R entry point (vr_euclidean_kvel / vr_metric_kvel) timed inside
    an R process (bench/rips_r_worker.R), and its peak memory above the R
    process's size just before the call, once per thread count, with its
    speed-up over one thread;
  * ripser (Debian): the wall time of its process and its peak memory;
  * GUDHI (Debian): RipsComplex + create_simplex_tree + persistence timed in
    its Python process, and the peak memory of that process (the interpreter
    with numpy and gudhi is about 35 MB of it);
  * the ratios kvel/ripser and kvel/GUDHI of time and memory, and whether the
    three agree on the number of intervals per dimension.
With --collapse, the cases where the R interface collapses the skeleton
(noisy circle, integer grids, random cube, sphere, torus): kvel through
persistent_homology() next to ripser (and, with --before, another build's
persistent_homology(), e.g. one without the collapse), time and peak memory,
then kvel alone on a random cube of 16,000 points (every process capped at
4 GB of address space).
Otherwise, kvel's phases from the native pipeline (kvel_rips_cli --phases): the
1-skeleton, each dimension's reduction, and its counts: simplices, columns
left after clearing and apparent pairs, pairs taken at once (emergent),
columns reduced with additions, and the bytes of the reduction matrix per
reduced column.
"""
import argparse
import math
import os
import sys
import tempfile

import harness
from harness import cube, data_file, distance_quantile, grid, noisy_circle, orthogonal_matrices, \
    rounded_distances, sphere, torus, uniform

GUDHI_WORKER = r"""
import sys, time
import numpy as np
import gudhi
path, fmt, dim, threshold = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
data = np.loadtxt(path, ndmin=2)
start = time.perf_counter()
if fmt == "distance":
    rips = gudhi.RipsComplex(distance_matrix=data, max_edge_length=threshold)
else:
    rips = gudhi.RipsComplex(points=data, max_edge_length=threshold)
tree = rips.create_simplex_tree(max_dimension=dim + 1)
pairs = tree.persistence(homology_coeff_field=2, min_persistence=0)
seconds = time.perf_counter() - start
counts = {}
for d, _ in pairs:
    if d <= dim:
        counts[d] = counts.get(d, 0) + 1
print("seconds %.6f simplices %d" % (seconds, tree.num_simplices()))
print("counts " + " ".join("%d:%d" % (d, counts[d]) for d in sorted(counts)))
"""

R_WORKER = os.path.join(harness.HERE, "rips_r_worker.R")


def run_measured(args, cap=None):
    """Runs a process through the launcher: (stdout, stderr, wall s, peak MB)."""
    done = harness.run(args, address_space=cap, measured=True)
    if not done.ok:
        raise RuntimeError("%s failed (%s): %s" % (args[0], done.returncode, done.stderr.strip()[-500:]))
    return done.stdout, done.stderr, done.wall, done.peak_mb


def kvel_r(path, fmt, dim, threshold, threads, library=None, call="entry", cap=None):
    cut = "Inf" if threshold is None else repr(threshold)
    args = ["Rscript", R_WORKER, path, fmt, str(dim), cut, str(threads), call]
    if library:
        args = ["env", "R_LIBS=" + library] + args
    out, _, wall, mb = run_measured(args, cap)
    measured = harness.fields(out, "seconds")
    return {"wall": wall, "process_mb": mb, "counts": harness.counts(out), "seconds": measured["seconds"],
            "mb": measured["peak-above-baseline-kib"] / 1024.0}


def kvel_phases(cli, path, fmt, dim, threshold, threads):
    args = [cli, "--dim", str(dim), "--format", fmt, "--phases", "--threads", str(threads)]
    if threshold is not None:
        args += ["--threshold", repr(threshold)]
    args.append(path)
    _, err, _, mb = run_measured(args)
    phases = {"dimensions": [], "mb": mb}
    for line in err.splitlines():
        words = line.split()
        if not words:
            continue
        if words[0] == "dimension":
            phases["dimensions"].append(dict(zip(words[2::2], [float(w) for w in words[3::2]])))
            phases["dimensions"][-1]["dimension"] = int(words[1])
        elif words[0] == "phase":
            phases.update({name: float(value) for name, value in zip(words[1::2], words[2::2])})
        elif words[0] == "points":
            phases.update({name: int(value) for name, value in zip(words[0::2], words[1::2])})
    return phases


def gudhi(path, fmt, dim, threshold):
    edge = math.inf if threshold is None else threshold
    out, _, wall, mb = run_measured([harness.DEBIAN_PYTHON, "-c", GUDHI_WORKER, path, fmt, str(dim), repr(edge)])
    return {"seconds": harness.fields(out, "seconds")["seconds"], "wall": wall, "mb": mb,
            "counts": harness.counts(out)}


def ripser(path, fmt, dim, threshold):
    if not os.path.exists("/usr/bin/ripser"):
        return None
    args = ["/usr/bin/ripser", "--dim", str(dim), "--format", fmt]
    if threshold is not None:
        args += ["--threshold", repr(threshold)]
    args.append(path)
    out, _, wall, mb = run_measured(args)
    counts = {}
    current = None
    for line in out.splitlines():
        if line.startswith("persistence intervals in dim"):
            current = int(line.split()[-1].rstrip(":"))
        elif line.strip().startswith("[") and current is not None:
            counts[current] = counts.get(current, 0) + 1
    return {"seconds": wall, "wall": wall, "mb": mb, "counts": counts}


CAP = 4 * 10**9  # bytes of address space per process in the collapse cases


def collapse_cases(options, saved, data_dir, work, results):
    """The R interface, which collapses, next to ripser (and another build)."""
    sph, sph_name = data_file("sphere_3_192_points.dat", lambda: sphere(192, 3), work, data_dir)
    cases = [
        ("noisy circle 1000", saved("circle1000.txt", noisy_circle(1000, 7)), 1),
        ("grid 45x45 (ties)", saved("grid45.txt", grid(45)), 1),
        ("grid 60x60 (ties)", saved("grid60.txt", grid(60)), 1),
        ("cube 4000", saved("cube4000.txt", cube(4000, 3)), 1),
        (sph_name, sph, 2),
        ("torus 400", saved("torus400.txt", torus(400, 400)), 2),
        ("torus 2000 in R^3", saved("torus2000.txt", torus(2000, 2000)), 1),
    ]
    if options.only:
        cases = [c for c in cases if options.only in c[0]]
    threads = [1 if t == "all" else int(t) for t in options.threads.split(",")]
    header = "%-26s %3s %3s | %8s %8s %6s | %8s %8s %6s" % (
        "case", "dim", "thr", "kvel_s", "ripser_s", "k/r", "kvel_MB", "rip_MB", "k/r")
    if options.before:
        header += " | %9s %9s %7s %7s" % ("before_s", "before_MB", "k/b_s", "k/b_MB")
    print("kvel: persistent_homology(method = \"rips\") in R, timed in its process; ripser (Debian) on one thread.")
    print(header)
    print("-" * len(header))
    for name, path, dim in cases:
        r = ripser(path, "point-cloud", dim, None)
        for t in threads:
            k = kvel_r(path, "point-cloud", dim, None, t, call="interface", cap=CAP)
            row = {"case": name, "dim": dim, "threads": t, "kvel_s": k["seconds"],
                   "ripser_s": None if r is None else r["seconds"],
                   "kvel_ripser_time": None if r is None else k["seconds"] / r["seconds"], "kvel_mb": k["mb"],
                   "ripser_mb": None if r is None else r["mb"],
                   "kvel_ripser_memory": None if r is None else k["mb"] / r["mb"]}
            line = "%-26s %3d %3d | %8.3f %8s %6s | %8.1f %8s %6s" % (
                name, dim, t, k["seconds"], "-" if r is None else "%.3f" % r["seconds"],
                "-" if r is None else "%.2f" % (k["seconds"] / r["seconds"]), k["mb"],
                "-" if r is None else "%.1f" % r["mb"], "-" if r is None else "%.2f" % (k["mb"] / r["mb"]))
            if options.before:
                b = kvel_r(path, "point-cloud", dim, None, t, options.before, call="interface", cap=CAP)
                line += " | %9.3f %9.1f %7.2f %7.2f" % (b["seconds"], b["mb"], k["seconds"] / b["seconds"],
                                                       k["mb"] / b["mb"] if b["mb"] > 0 else 0)
                row.update(before_s=b["seconds"], before_mb=b["mb"], kvel_before_time=k["seconds"] / b["seconds"])
                if b["counts"] != k["counts"]:
                    line += " DIFFER before=%s" % b["counts"]
            if r is not None and r["counts"] != k["counts"]:
                line += " DIFFER ripser=%s kvel=%s" % (r["counts"], k["counts"])
            row["agree"] = "DIFFER" not in line
            results.add(**row)
            print(line)
            sys.stdout.flush()
    if not options.only or "16000" in options.only:
        path = saved("cube16000.txt", cube(16000, 16))
        k = kvel_r(path, "point-cloud", 1, None, threads[0], call="interface", cap=CAP)
        print("%-26s %3d %3d | %8.3f %8s %6s | %8.1f   (kvel alone, under a 4 GB cap)" % (
            "cube 16000", 1, threads[0], k["seconds"], "-", "-", k["mb"]))
        results.add(case="cube 16000", dim=1, threads=threads[0], kvel_s=k["seconds"], kvel_mb=k["mb"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("measure", help="the rips_measure launcher")
    parser.add_argument("--data", default=os.environ.get("KVEL_DATA_DIR", ""))
    parser.add_argument("--quick", action="store_true", help="the small cases only")
    parser.add_argument("--large", action="store_true",
                        help="also the large cases (grid 45x45, noisy circle 1000, cube 4000, torus 400, R^10)")
    parser.add_argument("--only", default="", help="only the cases whose name contains this text")
    parser.add_argument("--before", default="",
                        help="an R library holding another build of kvel, timed next to this one (before/after)")
    parser.add_argument("--threads", default="1,2,4,8,all",
                        help="thread counts of kvel, comma-separated ('all': every core)")
    parser.add_argument("--collapse", action="store_true",
                        help="the cases where the R interface collapses the skeleton, through persistent_homology()")
    options = parser.parse_args()
    harness.use_launcher(options.measure)
    if not options.data:
        options.data = harness.data_dir()
    variant = "-".join(v for v in ("quick" if options.quick else "", "large" if options.large else "",
                                   "only" if options.only else "", "before" if options.before else "") if v)

    with tempfile.TemporaryDirectory() as work:
        def saved(name, array):
            return harness.saved(work, name, array)

        if options.collapse:
            if options.threads == parser.get_default("threads"):
                options.threads = "1"
            results = harness.Results("rips_collapse", variant)
            collapse_cases(options, saved, options.data, work, results)
            results.close()
            return
        results = harness.Results("rips", variant)
        phases = harness.Results("rips_phases", variant)

        t100 = saved("torus100.txt", torus(100, 100))
        t200 = saved("torus200.txt", torus(200, 200))
        c1000 = saved("cube1000.txt", cube(1000, 1))
        c2000 = saved("cube2000.txt", cube(2000, 2))
        g30 = saved("grid30.txt", grid(30))
        rd = saved("rounded300.txt", rounded_distances(300, 5, 0.05))
        sph, sph_name = data_file("sphere_3_192_points.dat", lambda: sphere(192, 3), work, options.data)
        o3, o3_name = data_file("o3_1024.txt", lambda: orthogonal_matrices(1024, 4), work, options.data)
        cases = [
            ("torus 100", t100, "point-cloud", 1, None),
            ("torus 100", t100, "point-cloud", 2, None),
            ("torus 200", t200, "point-cloud", 1, None),
            ("torus 200", t200, "point-cloud", 2, None),
            (sph_name, sph, "point-cloud", 2, None),
            (o3_name, o3, "point-cloud", 3, 1.8),
            ("cube 1000", c1000, "point-cloud", 1, None),   # GUDHI: 4 minutes, 9.6 GB
            ("cube 2000", c2000, "point-cloud", 1, None),   # GUDHI: out of memory
            ("grid 30x30 (ties)", g30, "point-cloud", 1, None),
            ("rounded distances 300 (ties)", rd, "distance", 2, 0.5),
        ]
        if options.quick:
            cases = [cases[0], cases[2], cases[6]]
        if options.large:
            r10 = uniform(300, 10, 10)
            cases += [
                ("grid 45x45 (ties)", saved("grid45.txt", grid(45)), "point-cloud", 1, None),
                ("noisy circle 1000", saved("circle1000.txt", noisy_circle(1000, 7)), "point-cloud", 1, None),
                ("cube 4000", saved("cube4000.txt", cube(4000, 3)), "point-cloud", 1, None),
                ("torus 400", saved("torus400.txt", torus(400, 400)), "point-cloud", 2, None),
                ("300 in R^10, 30% cut", saved("r10.txt", r10), "point-cloud", 3, distance_quantile(r10, 0.3)),
            ]
            without_gudhi_large = {"grid 45x45 (ties)", "noisy circle 1000", "cube 4000", "torus 400"}
        else:
            without_gudhi_large = set()
        if options.only:
            cases = [c for c in cases if options.only in c[0]]

        cores = harness.cores()
        thread_counts = harness.thread_counts(options.threads)

        header = "%-30s %3s %5s %3s | %8s %8s %8s | %6s %6s %7s | %8s %8s %8s | %6s %6s | %s" % (
            "case", "dim", "cut", "thr", "kvel_s", "ripser_s", "gudhi_s", "k/r", "k/g", "speedup",
            "kvel_MB", "rip_MB", "gudhi_MB", "k/r", "k/g", "intervals")
        if options.before:
            header += " | before_s before_MB now/before"
        print("kvel on %s threads (this machine has %d cores for this process); ripser and GUDHI on one."
              % (", ".join(str(t) for t in thread_counts), cores))
        print("speedup: kvel's time on one thread over its time on this many (per added thread: "
              "speedup / threads).")
        print(header)
        print("-" * len(header))
        phase_lines = []
        without_gudhi = {"cube 1000", "cube 2000"} | without_gudhi_large
        for name, path, fmt, dim, threshold in cases:
            r = ripser(path, fmt, dim, threshold)
            g = None if name in without_gudhi else gudhi(path, fmt, dim, threshold)
            single = None
            for threads in thread_counts:
                k = kvel_r(path, fmt, dim, threshold, threads)
                if single is None:
                    single = k
                agree = (g is None or k["counts"] == g["counts"]) and (r is None or r["counts"] == k["counts"])

                def figure(x, key, digits):
                    return "-" if x is None else "%.*f" % (digits, x[key])

                def ratio(x, key):
                    return "-" if x is None or x[key] == 0 else "%.2f" % (k[key] / x[key])

                speedup = "%.2f" % (single["seconds"] / k["seconds"]) if k["seconds"] > 0 else "-"
                row = {"case": name, "dim": dim, "cut": threshold, "threads": threads, "kvel_s": k["seconds"],
                       "ripser_s": None if r is None else r["seconds"], "gudhi_s": None if g is None else g["seconds"],
                       "kvel_ripser_time": harness.ratio(k["seconds"], None if r is None else r["seconds"]),
                       "kvel_gudhi_time": harness.ratio(k["seconds"], None if g is None else g["seconds"]),
                       "speedup": harness.ratio(single["seconds"], k["seconds"]), "kvel_mb": k["mb"],
                       "ripser_mb": None if r is None else r["mb"], "gudhi_mb": None if g is None else g["mb"],
                       "kvel_ripser_memory": harness.ratio(k["mb"], None if r is None else r["mb"]),
                       "kvel_gudhi_memory": harness.ratio(k["mb"], None if g is None else g["mb"]), "agree": agree}
                before = ""
                if options.before:
                    b = kvel_r(path, fmt, dim, threshold, threads, options.before)
                    before = " | %8.3f %9.1f %10.2f" % (b["seconds"], b["mb"],
                                                        k["seconds"] / b["seconds"] if b["seconds"] > 0 else 0)
                    row.update(before_s=b["seconds"], before_mb=b["mb"])
                    if b["counts"] != k["counts"]:
                        before += " DIFFER before=%s" % b["counts"]
                results.add(**row)
                print("%-30s %3d %5s %3d | %8.3f %8s %8s | %6s %6s %7s | %8.1f %8s %8s | %6s %6s | %s%s" % (
                    name, dim, "none" if threshold is None else "%g" % threshold, threads,
                    k["seconds"], figure(r, "seconds", 3), figure(g, "seconds", 3),
                    ratio(r, "seconds"), ratio(g, "seconds"), speedup,
                    k["mb"], figure(r, "mb", 1), figure(g, "mb", 1), ratio(r, "mb"), ratio(g, "mb"),
                    "agree" if agree else "DIFFER k=%s g=%s r=%s" % (
                        k["counts"], None if g is None else g["counts"], None if r is None else r["counts"]),
                    before))
                sys.stdout.flush()
            p = kvel_phases(options.cli, path, fmt, dim, threshold, thread_counts[-1])
            line = "%-30s %d: skeleton %.3f s (%s, %d edges)" % (
                name, dim, p.get("skeleton", 0), "dense" if p.get("dense") else "sparse", p.get("edges", 0))
            for f in p["dimensions"]:
                reduced = f.get("reduced", 0)
                per_column = f.get("reduction-bytes", 0) / reduced if reduced else 0
                phases.add(case=name, dim=dim, threads=thread_counts[-1], skeleton_s=p.get("skeleton", 0),
                           edges=p.get("edges", 0), dimension=f["dimension"], seconds=f["seconds"],
                           simplices=f["simplices"], columns=f["columns"], apparent=f["apparent"],
                           emergent=f["emergent"], first_pivot=f["first-pivot"], reduced=reduced,
                           additions=f["additions"], bytes_per_reduced_column=per_column,
                           process_mb=p["mb"], engine_mb=p.get("engine-peak-bytes", 0) / 1048576.0)
                line += ("\n    dim %d %.3f s: simplices %d, columns %d, apparent %d, emergent %d, "
                         "first pivot %d, reduced %d (%d additions, %.0f bytes per reduced column), "
                         "%d finished by the whole team") % (
                    f["dimension"], f["seconds"], f["simplices"], f["columns"], f["apparent"], f["emergent"],
                    f["first-pivot"], reduced, f["additions"], per_column, f.get("shared", 0))
            line += "\n    native process peak %.1f MB, engine's own account %.1f MB" % (
                p["mb"], p.get("engine-peak-bytes", 0) / 1048576.0)
            phase_lines.append(line)
        print()
        print("kvel phases (native pipeline, same cases, on %d threads):" % thread_counts[-1])
        for line in phase_lines:
            print("  " + line)
        results.close()
        phases.close()


if __name__ == "__main__":
    main()
