#!/usr/bin/python3
"""Lazy witness benchmark driver, and the GUDHI side of it.

  witness_gudhi.py drive <witness_bench binary> <work dir> [thread counts, e.g. 1,2,4,8,all]
      makes the clouds, runs kvel's witness_bench and GUDHI's
      EuclideanWitnessComplex on each (one process per run, so that each
      peak memory is its own) and prints the table.
  witness_gudhi.py gudhi <cloud file> <landmarks>
      one GUDHI run: farthest-point landmarks, the witness complex with
      max_alpha_square 0.01 up to dimension 2, then persistence.
"""
import os
import resource
import sys
import time

import numpy as np

import harness

LANDMARKS = 100
CANDIDATES = 1000
DIMENSION = 1
GUDHI_ALPHA2 = 0.01


def load(path):
    if path.endswith(".f64"):
        n, d = os.path.basename(path)[:-4].rsplit("_", 1)[1].split("x")
        return np.fromfile(path, dtype="<f8").reshape(int(n), int(d))
    return np.loadtxt(path)


def peak_mb():
    """Peak resident memory of this process image (VmHWM; getrusage's maxrss
    would carry over the parent's peak across exec)."""
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def gudhi_run(path, landmark_count):
    import gudhi
    import gudhi.subsampling

    points = load(path)
    start = time.perf_counter()
    landmarks = gudhi.subsampling.choose_n_farthest_points(points=points, nb_points=landmark_count)
    selected = time.perf_counter()
    complex_ = gudhi.EuclideanWitnessComplex(landmarks=landmarks, witnesses=points)
    tree = complex_.create_simplex_tree(max_alpha_square=GUDHI_ALPHA2, limit_dimension=DIMENSION + 1)
    built = time.perf_counter()
    tree.persistence()
    done = time.perf_counter()
    print("selection=%.4f complex=%.4f persistence=%.4f total=%.4f simplices=%d peak_mb=%.1f"
          % (selected - start, built - selected, done - built, done - start, tree.num_simplices(), peak_mb()))


def make_clouds(work):
    rng = np.random.default_rng(20240601)
    clouds = []
    for n in (10**4, 10**5, 10**6):
        t = rng.uniform(0, 2 * np.pi, n)
        circle = np.stack([np.cos(t), np.sin(t), np.zeros(n)], 1) + rng.normal(0, 0.05, (n, 3))
        path = os.path.join(work, "circle_%dx3.f64" % n)
        circle.astype("<f8").tofile(path)
        clouds.append(("circle R3", n, path))
    for n in (10**4, 10**5, 10**6):
        u, v = rng.uniform(0, 2 * np.pi, n), rng.uniform(0, 2 * np.pi, n)
        torus = np.stack([(2 + np.cos(v)) * np.cos(u), (2 + np.cos(v)) * np.sin(u), np.sin(v)], 1)
        torus += rng.normal(0, 0.05, (n, 3))
        path = os.path.join(work, "torus_%dx3.f64" % n)
        torus.astype("<f8").tofile(path)
        clouds.append(("torus R3", n, path))
    clifford = os.path.join(harness.data_dir(), "clifford_torus_50000.points.txt")
    if os.path.exists(clifford):
        clouds.append(("clifford R4 (file)", len(load(clifford)), clifford))
    else:
        u, v = rng.uniform(0, 2 * np.pi, 50000), rng.uniform(0, 2 * np.pi, 50000)
        points = np.stack([np.cos(u), np.sin(u), np.cos(v), np.sin(v)], 1)
        path = os.path.join(work, "clifford_50000x4.f64")
        points.astype("<f8").tofile(path)
        clouds.append(("clifford R4 (generated)", 50000, path))
    return clouds


def fields(line):
    return {k: v for k, v in (item.split("=", 1) for item in line.split() if "=" in item)}


def output(command):
    """The stdout of a command that must succeed."""
    done = harness.run(command)
    if not done.ok:
        raise RuntimeError("%s failed (%s): %s" % (command[0], done.returncode, done.last_error()))
    return done.stdout


def drive(binary, work, thread_counts):
    clouds = make_clouds(work)
    results = harness.Results("witness", "" if thread_counts == harness.thread_counts("1,2,4,8,all") else
                              "threads-" + "-".join(str(t) for t in thread_counts))
    print("kvel lw_persistent_homology: %d landmarks, %d candidates, dimension %d, cut-off inf, on %s threads"
          % (LANDMARKS, CANDIDATES, DIMENSION, ", ".join(str(t) for t in thread_counts)))
    print("GUDHI %s EuclideanWitnessComplex (one thread): %d farthest-point landmarks, max_alpha_square %g, "
          "dimension %d" % (__import__("gudhi").__version__, LANDMARKS, GUDHI_ALPHA2, DIMENSION + 1))
    print()
    header = ("cloud", "n", "thr", "select", "table", "relax", "edges", "expand", "sort", "reduce", "kvel s",
              "speedup", "kvel MB", "gudhi s", "gudhi MB", "gudhi/kvel")
    widths = (20, 8, 4, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 9, 10)
    print(" ".join(h.rjust(w) for h, w in zip(header, widths)))
    totals = {}
    for name, n, path in clouds:
        theirs = output([sys.executable, os.path.abspath(__file__), "gudhi", path, str(LANDMARKS)])
        g = fields(theirs)
        gudhi_s = float(g["total"])
        single = None
        for threads in thread_counts:
            ours = output([binary, path, str(LANDMARKS), str(CANDIDATES), str(DIMENSION), "inf", str(threads)])
            k = fields(ours)
            kvel_s = float(k["pipeline"])
            if single is None:
                single = kvel_s
                totals[(name, n)] = (kvel_s, gudhi_s)
            row = (name, str(n), str(threads), k["selection"], k["table"], k["relaxations"], k["edges"],
                   k["expansion"], k["sort"], k["reduction"], "%.3f" % kvel_s, "%.2f" % (single / kvel_s),
                   k["peak_mb"], "%.3f" % gudhi_s, g["peak_mb"], "%.1f" % (gudhi_s / kvel_s))
            results.add(**dict(zip(("cloud", "n", "threads", "select_s", "table_s", "relax_s", "edges_s", "expand_s",
                                    "sort_s", "reduce_s", "kvel_s", "speedup", "kvel_mb", "gudhi_s", "gudhi_mb",
                                    "gudhi_kvel_time"), row)))
            print(" ".join(str(c).rjust(w) for c, w in zip(row, widths)), flush=True)
    print()
    print("phases: select = landmark selection, table = landmark-to-witness distances, relax = relaxations,")
    print("edges = minima over the witnesses + graph, expand/sort/reduce = flag expansion, filtration sort,")
    print("persistence; 'kvel s' is one lw_persistent_homology call, 'speedup' its time on one thread over")
    print("its time on this many. MB = peak resident memory of the process.")
    print()
    for cloud in ("circle R3", "torus R3"):
        a, b = totals.get((cloud, 10**5)), totals.get((cloud, 10**6))
        if a and b:
            print("%s growth 10^5 -> 10^6 points (one thread): kvel x%.1f, GUDHI x%.1f"
                  % (cloud, b[0] / a[0], b[1] / a[1]))
    results.close()


def main():
    if len(sys.argv) in (4, 5) and sys.argv[1] == "drive":
        drive(sys.argv[2], sys.argv[3], harness.thread_counts(sys.argv[4] if len(sys.argv) == 5 else "1,2,4,8,all"))
    elif len(sys.argv) == 4 and sys.argv[1] == "gudhi":
        gudhi_run(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
