#!/usr/bin/python3
"""Networks, the DTM filtration and user filtrations: kvel next to GUDHI.

    networks.py [--quick] [--timeout SECONDS] [--threads all,1] [--cases graph,dtm,filtration]

Three cases, each tool run in a process of its own (so that its memory is
that of one computation), timed inside that process around the computation
alone; its memory is the growth of the process's peak resident size during
that time (the peak is reset first, through /proc/self/clear_refs):

  graph       random weighted graphs (distinct random edges, weights uniform in
              (0, 1)) and their clique filtrations, homology up to dimension
              2: 800 vertices and 16,000 edges (--quick: 700 and 12,000); 2,000
              vertices and 200,000 edges with the cut-off 0.3 (--quick: 0.2);
              the same without a cut-off (not with --quick), each tool given
              40 s. Past a point the reduction of these complexes fills in
              and the time of every tool jumps by orders of magnitude within
              a few per cent more edges (for GUDHI about 1,000 vertices and
              25,000 edges, or the cut-off 0.32 of the large graph).
              kvel persistent_homology(edges, method = "graph", ...) on an
              edge matrix, and on an igraph graph when igraph is installed;
              GUDHI SimplexTree: vertices at 0, insert([u, v], w) for every
              edge (of weight at most the cut-off), expansion(3), persistence()
  dtm         2,000 points near a torus in R^3 with 5% outliers (--quick:
              600), the DTM filtration with k = 20, power 1, homology up to
              dimension 2, under a cut-off: kvel persistent_homology(points,
              method = "dtm", ...); GUDHI DTMRipsComplex(k = 20, q = 2,
              max_filtration = t), create_simplex_tree(max_dimension = 3),
              persistence()
  filtration  a user filtration of 10^6 simplices (--quick: 10^5): the first
              simplices, in filtration order, of the Vietoris-Rips complex up
              to dimension 3 of 1,000 random points in the unit cube (the flag
              complex of a random graph with random weights is out of GUDHI's
              reach at this size, see graph), homology up to dimension 2;
              kvel simplicial_filtration() then persistent_homology() on an R
              list already in memory; GUDHI SimplexTree insert() of each
              simplex of a Python list already in memory (and insert_batch()
              of arrays), then persistence(); TDA's filtrationDiag() on the
              same list when R can load TDA. kvel's and GUDHI's construction
              and persistence are timed apart.

The data are made once (fixed seeds) in a temporary directory that every
tool reads. Persistence is over Z/2 everywhere. The barcodes are compared
with GUDHI's: the number of intervals per dimension, and the largest
difference of endpoints once the births and the deaths of each dimension are
sorted.
"""
import argparse
import math
import os
import shutil
import subprocess
import sys
import tempfile

import harness
from harness import Meter

HERE = harness.HERE
R_WORKER = os.path.join(HERE, "networks_r_worker.R")

# graph: (vertices, edges, cut-off or None, seconds each tool is given or
# None for --timeout; with a limit only GUDHI and kvel's first thread count
# run);
# dtm: (points, k, cut-off on GUDHI's scale); filtration: (points, Rips
# cut-off, simplices kept).
SIZES = {
    False: {"graph": [(800, 16000, None, None), (2000, 200000, 0.3, None), (2000, 200000, None, 40)],
            "dtm": [(2000, 20, 1.35)],
            "filtration": [(1000, 0.25, 1000000)]},
    True: {"graph": [(700, 12000, None, None), (2000, 200000, 0.2, None)],
           "dtm": [(600, 20, 2.0)],
           "filtration": [(1000, 0.2, 100000)]},
}


# --- workers (run in a process of their own) ---------------------------------



def write_intervals(path, tree, dimensions):
    with open(path, "w") as out:
        for d in dimensions:
            for birth, death in tree.persistence_intervals_in_dimension(d):
                out.write("%d %.17g %.17g\n" % (d, birth, death))


def report(**fields):
    print("RESULT " + " ".join("%s %s" % (k, v) for k, v in fields.items()))


def gudhi_graph(edges_path, n, cut, out):
    import numpy as np
    import gudhi
    data = np.loadtxt(edges_path, ndmin=2)
    edges = list(zip((data[:, 0].astype(np.int64) - 1).tolist(), (data[:, 1].astype(np.int64) - 1).tolist(),
                     data[:, 2].tolist()))
    n = int(n)
    cut = float(cut)
    if cut < math.inf:
        edges = [e for e in edges if e[2] <= cut]
    with Meter() as total:
        with Meter() as build:
            tree = gudhi.SimplexTree()
            for v in range(n):
                tree.insert([v], 0.0)
            for u, v, w in edges:
                tree.insert([u, v], w)
            tree.expansion(3)
        tree.persistence(homology_coeff_field=2, min_persistence=0)
        intervals = [tree.persistence_intervals_in_dimension(d) for d in range(3)]
    write_intervals(out, tree, range(3))
    report(seconds="%.6f" % total.seconds, mb="%.1f" % total.mb, build_seconds="%.6f" % build.seconds,
           simplices=tree.num_simplices(), intervals=sum(len(i) for i in intervals))


def gudhi_dtm(points_path, k, threshold, out):
    import numpy as np
    from gudhi.dtm_rips_complex import DTMRipsComplex
    points = np.loadtxt(points_path, ndmin=2)
    with Meter() as total:
        with Meter() as build:
            complex_ = DTMRipsComplex(points=points, k=int(k), q=2, max_filtration=float(threshold))
            tree = complex_.create_simplex_tree(max_dimension=3)
        tree.persistence(homology_coeff_field=2, min_persistence=0)
        intervals = [tree.persistence_intervals_in_dimension(d) for d in range(3)]
    write_intervals(out, tree, range(3))
    report(seconds="%.6f" % total.seconds, mb="%.1f" % total.mb, build_seconds="%.6f" % build.seconds,
           simplices=tree.num_simplices(), intervals=sum(len(i) for i in intervals))


def read_filtration(path):
    """The filtration file: one simplex a line, its value then its vertices
    (1-based), padded with zeros to the same number of columns."""
    import numpy as np
    table = np.loadtxt(path, ndmin=2)
    values = table[:, 0].copy()
    vertices = table[:, 1:].astype(np.int64)
    return values, vertices


def gudhi_filtration(path, how, out):
    import numpy as np
    import gudhi
    values, vertices = read_filtration(path)
    top = int((vertices > 0).sum(axis=1).max()) - 1
    homology = min(top, 2)
    if how == "insert":
        simplices = [[v - 1 for v in row if v > 0] for row in vertices.tolist()]
        items = list(zip(simplices, values.tolist()))
        del simplices
    else:
        sizes = (vertices > 0).sum(axis=1)
        batches = [(np.ascontiguousarray((vertices[sizes == d + 1, : d + 1] - 1).T), values[sizes == d + 1])
                   for d in range(top + 1)]
    with Meter() as build:
        tree = gudhi.SimplexTree()
        if how == "insert":
            for simplex, value in items:
                tree.insert(simplex, value)
        else:
            for array, batch_values in batches:
                tree.insert_batch(array, batch_values)
    with Meter() as persistence:
        tree.persistence(homology_coeff_field=2, min_persistence=0, persistence_dim_max=homology == top)
        intervals = [tree.persistence_intervals_in_dimension(d) for d in range(homology + 1)]
    write_intervals(out, tree, range(homology + 1))
    report(seconds="%.6f" % (build.seconds + persistence.seconds),
           mb="%.1f" % max(build.mb, (persistence.peak - build.baseline) / 1024.0),
           build_seconds="%.6f" % build.seconds, build_mb="%.1f" % build.mb,
           persistence_seconds="%.6f" % persistence.seconds, persistence_mb="%.1f" % persistence.mb,
           simplices=tree.num_simplices(), intervals=sum(len(i) for i in intervals))


WORKERS = {"gudhi_graph": gudhi_graph, "gudhi_dtm": gudhi_dtm, "gudhi_filtration": gudhi_filtration}


# --- the data ------------------------------------------------------------------

def random_graph(rng, n, m):
    """m distinct edges of the complete graph on n vertices (1-based) and
    weights uniform in (0, 1)."""
    import numpy as np
    total = n * (n - 1) // 2
    index = np.sort(rng.choice(total, size=m, replace=False))
    # Row i (0-based) of the upper triangle starts at offset(i).
    rows = np.arange(n - 1)
    offsets = rows * (2 * n - rows - 1) // 2
    u = np.searchsorted(offsets, index, side="right") - 1
    v = index - offsets[u] + u + 1
    order = rng.permutation(m)
    weights = rng.random(m)
    while np.any(weights == 0):
        weights[weights == 0] = rng.random(int(np.sum(weights == 0)))
    return u[order] + 1, v[order] + 1, weights


def make_graph(work, n, m):
    import numpy as np
    u, v, w = random_graph(np.random.default_rng(20240611), n, m)
    path = os.path.join(work, "graph.txt")
    np.savetxt(path, np.column_stack([u, v, w]), fmt=["%d", "%d", "%.17g"])
    return path


def make_points(work, n):
    """A noisy torus (radii 2 and 1, Gaussian noise of 0.05) with 5% of the
    points uniform in its bounding box."""
    import numpy as np
    rng = np.random.default_rng(7)
    outliers = n // 20
    count = n - outliers
    a = rng.uniform(0, 2 * math.pi, count)
    b = rng.uniform(0, 2 * math.pi, count)
    torus = np.column_stack([(2 + np.cos(b)) * np.cos(a), (2 + np.cos(b)) * np.sin(a), np.sin(b)])
    torus += rng.normal(scale=0.05, size=torus.shape)
    box = rng.uniform([-3, -3, -1], [3, 3, 1], size=(outliers, 3))
    points = rng.permutation(np.vstack([torus, box]))
    path = os.path.join(work, "points.txt")
    np.savetxt(path, points, fmt="%.17g")
    return path


def make_filtration(work, n, cut, keep):
    """The first `keep` simplices, in GUDHI's filtration order (by value,
    then dimension), of the Vietoris-Rips complex up to dimension 3 of n
    random points in the unit cube, edges up to `cut`: a filtration, since
    every face comes before its cofaces."""
    import numpy as np
    import gudhi
    points = np.random.default_rng(5).random((n, 3))
    tree = gudhi.RipsComplex(points=points, max_edge_length=cut).create_simplex_tree(max_dimension=3)
    if tree.num_simplices() < keep:
        raise RuntimeError("the Rips complex has %d simplices, fewer than %d" % (tree.num_simplices(), keep))
    table = np.zeros((keep, 5))
    for row, (simplex, value) in enumerate(tree.get_filtration()):
        if row == keep:
            break
        table[row, 0] = value
        table[row, 1:1 + len(simplex)] = np.asarray(simplex) + 1
    path = os.path.join(work, "filtration.txt")
    np.savetxt(path, table, fmt=["%.17g", "%d", "%d", "%d", "%d"])
    counts = [int(np.sum((table[:, 1:] > 0).sum(axis=1) == d + 1)) for d in range(4)]
    return path, counts, table[-1, 0]


# --- running and comparing -------------------------------------------------------

def run(command, timeout):
    """Runs a worker: its RESULT fields, or {"status": why it has none}."""
    done = harness.run(command, timeout=timeout)
    if done.status == "timeout":
        return {"status": "stopped after %g s" % timeout}
    wall = done.wall
    if not done.ok:
        lines = (done.stderr.strip() or done.stdout.strip() or "?").splitlines()
        return {"status": "failed: " + " | ".join(lines[-3:])[:300]}
    fields = harness.fields(done.stdout, "RESULT", after=True)
    if fields is None:
        return {"status": "no result: " + done.stdout.strip()[-200:]}
    return dict(fields, status="ok", wall=wall)


def python_worker(*args):
    return [harness.DEBIAN_PYTHON, os.path.abspath(__file__), "--worker"] + [str(a) for a in args]


def r_worker(*args):
    return ["Rscript", R_WORKER] + [str(a) for a in args]


def read_intervals(path, dimensions):
    """Per dimension: the sorted births, the sorted finite deaths, the
    number of deaths at infinity and the sorted (birth, death) pairs.
    Intervals of length 0 are left out (kvel does not report them, nor
    GUDHI's persistence() with min_persistence 0)."""
    bars = {d: [] for d in dimensions}
    with open(path) as f:
        for line in f:
            words = line.split()
            d, birth, death = int(words[0]), float(words[1]), float(words[2])
            if d in bars and death != birth:
                bars[d].append((birth, death))
    out = {}
    for d, pairs in bars.items():
        pairs.sort()
        out[d] = {
            "count": len(pairs),
            "births": sorted(b for b, _ in pairs),
            "deaths": sorted(x for _, x in pairs if not math.isinf(x)),
            "infinite": sum(1 for _, x in pairs if math.isinf(x)),
            "pairs": pairs,
        }
    return out


def compare(ours, theirs):
    """"equal", "agrees (...)" or "DIFFERS (...)" and the largest endpoint
    difference."""
    problems = []
    largest = 0.0
    scale = 1.0
    same_pairs = True
    for d in sorted(theirs):
        a, b = ours[d], theirs[d]
        if a["count"] != b["count"] or a["infinite"] != b["infinite"]:
            problems.append("H%d %d (%d inf) vs %d (%d inf)" % (d, a["count"], a["infinite"], b["count"], b["infinite"]))
            continue
        for x, y in zip(a["births"] + a["deaths"], b["births"] + b["deaths"]):
            largest = max(largest, abs(x - y))
            scale = max(scale, abs(y))
        same_pairs = same_pairs and a["pairs"] == b["pairs"]
    if problems:
        return "DIFFERS: " + "; ".join(problems)
    if largest == 0 and same_pairs:
        return "equal"
    if largest <= 1e-9 * scale:
        return "agrees (max diff %.1e%s)" % (largest, "" if largest or same_pairs else ", pairs differ")
    return "DIFFERS (max diff %.3g)" % largest


def counts_line(bars):
    return ", ".join("H%d %d%s" % (d, bars[d]["count"], " (%d inf)" % bars[d]["infinite"] if bars[d]["infinite"] else "")
                     for d in sorted(bars))


def check_r(expression):
    done = subprocess.run(["Rscript", "-e", "quit(status = !(%s))" % expression], capture_output=True)
    return done.returncode == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true", help="smaller cases")
    parser.add_argument("--timeout", type=float, default=150, help="seconds before a run is stopped")
    parser.add_argument("--threads", default="all,1", help="kvel's thread counts, comma-separated ('all': every core)")
    parser.add_argument("--cases", default="graph,dtm,filtration")
    parser.add_argument("--keep", help="keep the data and barcodes in this directory")
    parser.add_argument("--worker", nargs="+")
    options = parser.parse_args()
    if options.worker:
        WORKERS[options.worker[0]](*options.worker[1:])
        return
    try:
        import numpy as np  # noqa: F401
        import gudhi
    except ImportError as error:
        print("GUDHI is not available to /usr/bin/python3 (%s); nothing to compare with" % error)
        return
    machine = harness.machine()
    threads = harness.thread_counts(options.threads)
    have_kvel = check_r('requireNamespace("kvel", quietly = TRUE) && '
                        'exists("simplicial_filtration", envir = asNamespace("kvel"))')
    have_igraph = check_r('requireNamespace("igraph", quietly = TRUE)')
    have_tda = check_r('requireNamespace("TDA", quietly = TRUE)')
    sizes = SIZES[options.quick]
    cases = options.cases.split(",")
    work = options.keep or tempfile.mkdtemp(prefix="kvel-networks-bench-")
    os.makedirs(work, exist_ok=True)
    notes = []
    rows = []  # (case, tool, result, reference result key, barcode file)
    try:
        print("Machine: %s" % machine)
        print("GUDHI %s (one thread); kvel on %s thread(s)%s" % (
            gudhi.__version__, ", ".join(str(t) for t in threads),
            "" if have_kvel else " -- kvel with simplicial_filtration() is not installed for R (R_LIBS=%s): "
            "its rows are left out" % os.environ.get("R_LIBS", "")))
        sys.stdout.flush()
        for case in cases:
            for size in sizes[case]:
                rows += run_case(case, size, work, threads, options.timeout, have_kvel, have_igraph, have_tda, notes)
        print_table(rows, notes, harness.Results("networks", "quick" if options.quick else ""))
    finally:
        if not options.keep:
            shutil.rmtree(work, ignore_errors=True)


def progress(label, result):
    sys.stderr.write("%s: %s\n" % (label, " ".join("%s=%s" % kv for kv in sorted(result.items()))))
    sys.stderr.flush()


def run_case(case, size, work, threads, timeout, have_kvel, have_igraph, have_tda, notes):
    rows = []

    def add(name, tool, command, out, reference=None, seconds=None):
        result = run(command, seconds or timeout)
        progress("%s / %s" % (name, tool), result)
        rows.append({"case": name, "tool": tool, "result": result, "out": out, "reference": reference,
                     "dimensions": range(3)})
        return result

    if case == "graph":
        n, m, cut, limit = size
        name = "graph %d v, %d e, %s" % (n, m, "no cut" if cut is None else "cut %g" % cut)
        cut = math.inf if cut is None else cut
        path = make_graph(work, n, m)
        tag = "graph_%d_%d_%g" % (n, m, cut)
        gout = os.path.join(work, tag + "_gudhi.txt")
        add(name, "GUDHI SimplexTree", python_worker("gudhi_graph", path, n, cut, gout), gout, seconds=limit)
        if have_kvel:
            for t in threads[:1] if limit else threads:
                out = os.path.join(work, "%s_kvel_%d.txt" % (tag, t))
                add(name, "kvel edge matrix, %d thr" % t, r_worker("kvel_graph", out, t, path, n, cut), out, gout,
                    seconds=limit)
            if limit:
                notes.append("%s: each tool given %g s; kvel's 1-thread and igraph rows left out" % (name, limit))
            elif have_igraph:
                out = os.path.join(work, tag + "_kvel_igraph.txt")
                add(name, "kvel igraph, %d thr" % threads[0],
                    r_worker("kvel_igraph", out, threads[0], path, n, cut), out, gout)
            elif not any("igraph" in line for line in notes):
                notes.append("igraph is not installed for R: no igraph row")
        if not any(line.startswith("TDA has no graph") for line in notes):
            notes.append("TDA has no graph input: ripsDiag(dist = \"arbitrary\") takes a full n x n matrix "
                         "(non-edges beyond maxscale) and builds the clique complex in Dionysus (its GUDHI route "
                         "has a documented bug above dimension 1), on graphs GUDHI itself cannot finish at full "
                         "size -- not run")
    elif case == "dtm":
        n, k, cut = size
        name = "DTM %d pts, k %d, cut %g" % (n, k, cut)
        path = make_points(work, n)
        gout = os.path.join(work, "dtm_gudhi.txt")
        add(name, "GUDHI DTMRipsComplex", python_worker("gudhi_dtm", path, k, cut, gout), gout)
        if have_kvel:
            for t in threads:
                out = os.path.join(work, "dtm_kvel_%d.txt" % t)
                add(name, "kvel dtm, %d thr" % t, r_worker("kvel_dtm", out, t, path, k, cut), out, gout)
    elif case == "filtration":
        n, cut, keep = size
        path, counts, last = make_filtration(work, n, cut, keep)
        name = "filtration %d simplices" % keep
        notes.append("user filtration: %s simplices of dimension 0 to 3, the first %d (values up to %.3g) of the "
                     "Rips complex of %d random points in the unit cube; homology up to dimension 2" % (
                         " + ".join(str(c) for c in counts), keep, last, n))
        gout = os.path.join(work, "filtration_gudhi.txt")
        add(name, "GUDHI insert()", python_worker("gudhi_filtration", path, "insert", gout), gout)
        bout = os.path.join(work, "filtration_gudhi_batch.txt")
        add(name, "GUDHI insert_batch()", python_worker("gudhi_filtration", path, "batch", bout), bout, gout)
        if have_kvel:
            for t in threads:
                out = os.path.join(work, "filtration_kvel_%d.txt" % t)
                add(name, "kvel, %d thr" % t, r_worker("kvel_filtration", out, t, path), out, gout)
        if have_tda:
            out = os.path.join(work, "filtration_tda.txt")
            add(name, "TDA filtrationDiag()", r_worker("tda_filtration", out, 1, path), out, gout)
        else:
            notes.append("TDA cannot be loaded by R: no TDA row")
    return rows


def print_table(rows, notes, results):
    print()
    print("Seconds: inside the process, around the computation alone (reading the data excluded). MB: growth of")
    print("the process's peak resident size during it. Ratios: kvel (or TDA) over GUDHI's first row of the case,")
    print("below 1 means faster / smaller. Agreement: intervals per dimension and the largest endpoint difference,")
    print("births and deaths of each dimension sorted, against that GUDHI row. For the user filtration the")
    print("construction (make the filtration from the list in memory) and the persistence are shown apart.")
    print()
    header = "| case | tool | seconds | peak MB | time ratio | MB ratio | agreement |"
    print(header)
    print("| --- | --- | ---: | ---: | ---: | ---: | --- |")
    references = {}
    barcodes = {}
    count_lines = []
    for row in rows:
        r = row["result"]
        if row["reference"] is None:
            references[row["case"]] = r
        reference = references.get(row["case"])
        if r["status"] != "ok":
            results.add(case=row["case"], tool=row["tool"], status=r["status"])
            print("| %s | %s | %s | | | | |" % (row["case"], row["tool"], r["status"]))
            continue
        bars = read_intervals(row["out"], row["dimensions"])
        barcodes[row["out"]] = bars
        if row["reference"] is None:
            agreement = "reference"
        elif row["reference"] in barcodes:
            agreement = compare(bars, barcodes[row["reference"]])
        else:
            agreement = "no reference"
        count_lines.append("%s / %s: %s%s" % (row["case"], row["tool"], counts_line(bars),
                                               ", %d simplices" % r["simplices"] if "simplices" in r else ""))
        parts = [("", "seconds", "mb")]
        if "persistence_seconds" in r and "build_seconds" in r:
            parts = [(" construction", "build_seconds", "build_mb"),
                     (" persistence", "persistence_seconds", "persistence_mb"),
                     (" total", "seconds", "mb")]
        for label, sec_key, mb_key in parts:
            def ratio(key):
                if reference is None or reference.get("status") != "ok" or not reference.get(key):
                    return ""
                return "%.3g" % (r[key] / reference[key])
            results.add(case=row["case"], tool=row["tool"] + label, status="ok", seconds=r[sec_key], peak_mb=r[mb_key],
                        time_ratio=ratio(sec_key) if row["reference"] is not None else "1",
                        memory_ratio=ratio(mb_key) if row["reference"] is not None else "1",
                        agreement=agreement if label in ("", " total") else "")
            print("| %s | %s%s | %.3f | %.1f | %s | %s | %s |" % (
                row["case"], row["tool"], label, r[sec_key], r[mb_key],
                ratio(sec_key) if row["reference"] is not None else "1", ratio(mb_key) if row["reference"] is not None else "1",
                agreement if label in ("", " total") else ""))
    print()
    for line in count_lines:
        print("  " + line)
    for line in notes:
        print("  " + line)
    results.close()


if __name__ == "__main__":
    main()
