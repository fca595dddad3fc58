#!/usr/bin/python3
"""Driver of bench/witness_landmarks.sh: witness_landmarks.py WORK POINTS LANDMARKS THREADS."""
import os
import subprocess
import sys

import numpy as np

GUDHI = r"""
import sys, time
import numpy as np
import gudhi, gudhi.subsampling
n, d = [int(v) for v in sys.argv[1].rsplit("_", 1)[1][:-4].split("x")]
points = np.fromfile(sys.argv[1], dtype="<f8").reshape(n, d)
start = time.perf_counter()
landmarks = gudhi.subsampling.choose_n_farthest_points(points=points, nb_points=int(sys.argv[2]), starting_point=0)
tree = gudhi.EuclideanStrongWitnessComplex(landmarks=landmarks, witnesses=points).create_simplex_tree(
    max_alpha_square=0.01, limit_dimension=2)
tree.persistence()
print("seconds %.4f simplices %d" % (time.perf_counter() - start, tree.num_simplices()))
"""


def measured(args):
    proc = subprocess.run(["prlimit", "--as=4000000000", MEASURE] + args, capture_output=True, text=True,
                          timeout=900)
    if proc.returncode != 0:
        return None
    words = proc.stderr.rstrip("\n").split("\n")[-1].split()
    out = dict(zip(proc.stdout.split()[0::2], proc.stdout.split()[1::2]))
    out["mb"] = float(words[3]) / 1024.0
    return out


def main():
    global MEASURE
    work, n, landmark_counts, thread_counts = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    MEASURE = os.path.join(work, "rips_measure")
    binary = os.path.join(work, "witness_landmarks")
    rng = np.random.default_rng(20240601)
    u, v = rng.uniform(0, 2 * np.pi, n), rng.uniform(0, 2 * np.pi, n)
    cloud = np.c_[(2 + np.cos(v)) * np.cos(u), (2 + np.cos(v)) * np.sin(u), np.sin(v)]
    path = os.path.join(work, "torus_%dx3.f64" % n)
    cloud.astype("<f8").tofile(path)
    print("lazy witness, %d torus points in R^3, dimension 1, 1000 candidates per landmark; "
          "GUDHI: strong witness complex, farthest-point landmarks, max_alpha_square 0.01 (as bench/witness.sh), one thread" % n)
    header = "%9s %7s | %9s %9s %7s | %9s %9s | %9s %7s | %s" % (
        "landmarks", "threads", "before_s", "after_s", "a/b", "before_MB", "after_MB", "gudhi_s", "a/g",
        "rows (edges before/after)")
    print(header)
    print("-" * len(header))
    for count in [int(c) for c in landmark_counts.split(",")]:
        g = measured(["/usr/bin/python3", "-c", GUDHI, path, str(count)])
        for threads in [int(t) for t in thread_counts.split(",")]:
            before = measured([binary, path, str(count), str(threads), "0"])
            after = measured([binary, path, str(count), str(threads), "1"])
            same = before["checksum"] == after["checksum"] and before["intervals"] == after["intervals"]
            gs = float(g["seconds"]) if g else None
            print("%9d %7d | %9.3f %9.3f %7.2f | %9.1f %9.1f | %9s %7s | %s (%s/%s)" % (
                count, threads, float(before["seconds"]), float(after["seconds"]),
                float(after["seconds"]) / float(before["seconds"]), before["mb"], after["mb"],
                "-" if gs is None else "%.3f" % gs, "-" if gs is None else "%.2f" % (float(after["seconds"]) / gs),
                "same" if same else "DIFFER", before["edges"], after["edges"]))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
