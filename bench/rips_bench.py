#!/usr/bin/python3
"""Vietoris-Rips persistence: kvel's vr_persistent_homology next to GUDHI and
ripser, each case run by all three in separate processes in the same run.

    rips_bench.py KVEL_RIPS_CLI RIPS_MEASURE [--data DIR] [--quick]

For each case it prints the computing time and the peak memory (maximum
resident set size of the process) of each tool, the ratios kvel/GUDHI and
kvel/ripser, kvel's phase times (1-skeleton, expansion, sort, reduction) and
whether the three agree on the number of intervals per dimension.

Times: kvel's is the time of the pipeline inside its process (input parsing
excluded), GUDHI's the time of RipsComplex + create_simplex_tree +
persistence inside its Python process, ripser's the wall time of its whole
process (it reports no inner time; its start-up and parsing are a few ms).
Memory: measured by the small launcher rips_measure (bench/rips_measure.cpp);
GUDHI's includes the Python interpreter with numpy and gudhi loaded (about
35 MB).
"""
import argparse
import math
import os
import subprocess
import sys
import tempfile

import numpy as np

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


MEASURE = None  # the rips_measure launcher


def run_measured(args):
    """Runs a process through the launcher: (stdout, stderr, wall s, peak MB)."""
    proc = subprocess.run([MEASURE] + args, capture_output=True, text=True)
    if proc.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (args[0], proc.returncode, proc.stderr.strip()[-500:]))
    lines = proc.stderr.rstrip("\n").split("\n")
    words = lines[-1].split()
    assert words[0] == "measure-wall-seconds", lines[-1]
    return proc.stdout, "\n".join(lines[:-1]), float(words[1]), float(words[3]) / 1024.0


def kvel(cli, path, fmt, dim, threshold):
    args = [cli, "--dim", str(dim), "--format", fmt, "--phases"]
    if threshold is not None:
        args += ["--threshold", repr(threshold)]
    args.append(path)
    out, err, wall, mb = run_measured(args)
    phases = {}
    simplices = 0
    for line in err.splitlines():
        words = line.split()
        if words and words[0] == "phase":
            for name, value in zip(words[1::2], words[2::2]):
                phases[name] = float(value)
        elif words and words[0] == "points":
            simplices = int(words[5])
    counts = {}
    for line in out.splitlines():
        d = int(line.split()[0])
        counts[d] = counts.get(d, 0) + 1
    return {"seconds": phases["total"], "wall": wall, "mb": mb, "phases": phases, "counts": counts,
            "simplices": simplices}


def gudhi(path, fmt, dim, threshold):
    edge = math.inf if threshold is None else threshold
    out, _, wall, mb = run_measured(["/usr/bin/python3", "-c", GUDHI_WORKER, path, fmt, str(dim), repr(edge)])
    seconds = None
    counts = {}
    for line in out.splitlines():
        words = line.split()
        if words[0] == "seconds":
            seconds = float(words[1])
        elif words[0] == "counts":
            for item in words[1:]:
                d, c = item.split(":")
                counts[int(d)] = int(c)
    return {"seconds": seconds, "wall": wall, "mb": mb, "counts": counts}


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


def torus(n, seed, big=2.0, small=1.0):
    rng = np.random.default_rng(seed)
    u = rng.uniform(0, 2 * math.pi, n)
    v = rng.uniform(0, 2 * math.pi, n)
    return np.c_[(big + small * np.cos(v)) * np.cos(u), (big + small * np.cos(v)) * np.sin(u), small * np.sin(v)]


def sphere(n, seed):
    x = np.random.default_rng(seed).normal(size=(n, 3))
    return x / np.linalg.norm(x, axis=1)[:, None]


def orthogonal_matrices(n, seed):
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(n):
        q, r = np.linalg.qr(rng.normal(size=(3, 3)))
        out.append((q * np.sign(np.diag(r))).ravel())
    return np.array(out)


def data_file(data_dir, name, fallback, work):
    path = os.path.join(data_dir, name) if data_dir else None
    if path and os.path.exists(path):
        return path, name
    generated = os.path.join(work, name + ".generated.txt")
    np.savetxt(generated, fallback(), fmt="%.17g")
    return generated, name + " (generated)"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("measure", help="the rips_measure launcher")
    parser.add_argument("--data", default=os.environ.get("KVEL_DATA_DIR", ""))
    parser.add_argument("--quick", action="store_true", help="the small cases only")
    options = parser.parse_args()
    global MEASURE
    MEASURE = options.measure
    if not options.data:
        here = os.path.dirname(os.path.abspath(__file__))
        options.data = os.path.join(here, "..", "..", "shared", "data")

    with tempfile.TemporaryDirectory() as work:
        t100 = os.path.join(work, "torus100.txt")
        np.savetxt(t100, torus(100, 100), fmt="%.17g")
        t200 = os.path.join(work, "torus200.txt")
        np.savetxt(t200, torus(200, 200), fmt="%.17g")
        sph, sph_name = data_file(options.data, "sphere_3_192_points.dat", lambda: sphere(192, 3), work)
        o3, o3_name = data_file(options.data, "o3_1024.txt", lambda: orthogonal_matrices(1024, 4), work)
        cases = [
            ("torus 100 in R^3", t100, 1, None),
            ("torus 100 in R^3", t100, 2, None),
            ("torus 200 in R^3", t200, 1, None),
            (sph_name, sph, 1, None),
            (sph_name, sph, 2, 1.6),
            (o3_name, o3, 2, 1.8),
        ]
        if options.quick:
            cases = cases[:1] + cases[2:4]

        header = "%-34s %3s %6s %9s | %8s %8s %8s | %7s %7s | %7s %7s %7s | %6s %6s | %s" % (
            "case", "dim", "cut", "simplices", "kvel_s", "gudhi_s", "ripser_s", "k/g", "k/r",
            "kvel_MB", "gudhi_MB", "rip_MB", "k/g", "k/r", "counts")
        print(header)
        print("-" * len(header))
        phase_lines = []
        for name, path, dim, threshold in cases:
            k = kvel(options.cli, path, "point-cloud", dim, threshold)
            g = gudhi(path, "point-cloud", dim, threshold)
            r = ripser(path, "point-cloud", dim, threshold)
            agree = k["counts"] == g["counts"] and (r is None or r["counts"] == k["counts"])
            print("%-34s %3d %6s %9d | %8.3f %8.3f %8s | %7.2f %7s | %7.0f %7.0f %7s | %6.2f %6s | %s" % (
                name, dim, "none" if threshold is None else "%g" % threshold, k["simplices"],
                k["seconds"], g["seconds"], "-" if r is None else "%.3f" % r["seconds"],
                k["seconds"] / g["seconds"], "-" if r is None else "%.2f" % (k["seconds"] / r["seconds"]),
                k["mb"], g["mb"], "-" if r is None else "%.0f" % r["mb"],
                k["mb"] / g["mb"], "-" if r is None else "%.2f" % (k["mb"] / r["mb"]),
                "agree" if agree else "DIFFER k=%s g=%s r=%s" % (k["counts"], g["counts"],
                                                                None if r is None else r["counts"])))
            sys.stdout.flush()
            p = k["phases"]
            phase_lines.append("%-34s %3d  1-skeleton %.3f  expansion %.3f  sort %.3f  reduction %.3f  "
                               "(kvel process %.3f s, GUDHI process %.3f s)" % (
                                   name, dim, p["1-skeleton"], p["expansion"], p["sort"], p["reduction"],
                                   k["wall"], g["wall"]))
        print()
        print("kvel phase times (s):")
        for line in phase_lines:
            print("  " + line)


if __name__ == "__main__":
    main()
