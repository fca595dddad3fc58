#!/usr/bin/python3
"""Driver of bench/witness_landmarks.sh: witness_landmarks.py WORK POINTS LANDMARKS THREADS."""
import os
import sys

import harness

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
    done = harness.run(args, timeout=900, address_space=4000000000, measured=True)
    if not done.ok:
        return None
    out = dict(zip(done.stdout.split()[0::2], done.stdout.split()[1::2]))
    out["mb"] = done.peak_mb
    return out


def main():
    work, n, landmark_counts, thread_counts = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    harness.use_launcher(os.path.join(work, "rips_measure"))
    binary = os.path.join(work, "witness_landmarks")
    cloud = harness.torus(n, 20240601)
    results = harness.Results("witness_landmarks", "" if n == 1000000 else "%d-points" % n)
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
            results.add(points=n, landmarks=count, threads=threads, before_s=float(before["seconds"]),
                        after_s=float(after["seconds"]),
                        after_before_time=float(after["seconds"]) / float(before["seconds"]),
                        before_mb=before["mb"], after_mb=after["mb"], gudhi_s=gs,
                        after_gudhi_time=harness.ratio(float(after["seconds"]), gs),
                        rows="same" if same else "DIFFER", edges_before=before["edges"], edges_after=after["edges"])
            print("%9d %7d | %9.3f %9.3f %7.2f | %9.1f %9.1f | %9s %7s | %s (%s/%s)" % (
                count, threads, float(before["seconds"]), float(after["seconds"]),
                float(after["seconds"]) / float(before["seconds"]), before["mb"], after["mb"],
                "-" if gs is None else "%.3f" % gs, "-" if gs is None else "%.2f" % (float(after["seconds"]) / gs),
                "same" if same else "DIFFER", before["edges"], after["edges"]))
            sys.stdout.flush()
    results.close()


if __name__ == "__main__":
    main()
