#!/usr/bin/python3
"""Rips barcodes of kvel_rips_cli against GUDHI's on random spaces.

    gudhi_oracle.py PATH/TO/kvel_rips_cli [--seed N] [--cases N]

Point clouds (Euclidean, and the maximum and Manhattan distances through a
distance matrix on GUDHI's side), random symmetric distance matrices with
and without ties, homology dimensions 0 to 2, cut-offs none, a pairwise
distance itself and quantiles. The multisets of (dimension, birth, death)
must agree, a death at the cut-off on our side standing for GUDHI's
infinity. Exits 0 when every case agrees, 77 when gudhi cannot be imported
(ctest reports a skip), 1 otherwise.
"""
import argparse
import math
import subprocess
import sys

try:
    import gudhi
    import numpy as np
except ImportError as error:  # pragma: no cover
    print("skipping: %s" % error)
    sys.exit(77)

TOLERANCE = 1e-9


def ours(cli, data, dim, threshold, distance, metric=1):
    args = [cli, "--dim", str(dim), "--format", "distance" if distance else "point-cloud",
            "--metric", str(metric)]
    if threshold is not None:
        args += ["--threshold", repr(threshold)]
    text = "\n".join(" ".join(repr(float(v)) for v in row) for row in data) + "\n"
    out = subprocess.run(args, input=text, capture_output=True, text=True, check=True).stdout
    result = []
    for line in out.splitlines():
        d, b, e = line.split()
        result.append((int(d), float(b), float(e)))
    return result


def theirs(data, dim, threshold, distance):
    edge = math.inf if threshold is None else threshold
    if distance:
        rips = gudhi.RipsComplex(distance_matrix=data, max_edge_length=edge)
    else:
        rips = gudhi.RipsComplex(points=data, max_edge_length=edge)
    tree = rips.create_simplex_tree(max_dimension=dim + 1)
    result = []
    for d, (b, e) in tree.persistence(homology_coeff_field=2, min_persistence=0):
        if d > dim:
            continue
        if math.isinf(e):
            e = edge
        result.append((d, b, e))
    return result


def close(x, y):
    if math.isinf(x) or math.isinf(y):
        return x == y
    return abs(x - y) <= TOLERANCE * (1 + abs(x) + abs(y))


def same_multiset(a, b):
    if len(a) != len(b):
        return False
    remaining = sorted(b)
    for d, birth, death in sorted(a):
        for k, (d2, birth2, death2) in enumerate(remaining):
            if d == d2 and close(birth, birth2) and close(death, death2):
                del remaining[k]
                break
        else:
            return False
    return not remaining


def cut_offs(distances, rng):
    """No cut-off, one of the pairwise distances exactly, and a quantile."""
    upper = distances[np.triu_indices(len(distances), 1)]
    upper = upper[np.isfinite(upper)]
    if len(upper) == 0:
        return [None]
    return [None, float(rng.choice(upper)), float(np.quantile(upper, rng.uniform(0.2, 0.7)))]


def pairwise(points, metric):
    diff = points[:, None, :] - points[None, :, :]
    if metric == 1:
        return np.sqrt((diff ** 2).sum(axis=2))
    if metric == 2:
        return np.abs(diff).max(axis=2)
    return np.abs(diff).sum(axis=2)


def cases(rng, count):
    """(description, data, distance input?, metric code, GUDHI data, GUDHI distance input?)."""
    made = []
    for c in range(count):
        kind = c % 4
        n = int(rng.integers(8, 36))
        if kind == 0:  # Euclidean cloud, both sides from points
            points = rng.normal(size=(n, int(rng.integers(2, 5))))
            made.append(("euclidean cloud", points, False, 1, points, False, pairwise(points, 1)))
        elif kind == 1:  # maximum or Manhattan cloud, GUDHI from the matrix
            metric = 2 if c % 8 == 1 else 3
            points = rng.uniform(-1, 1, size=(n, int(rng.integers(2, 4))))
            d = pairwise(points, metric)
            made.append(("metric %d cloud" % metric, points, False, metric, d, True, d))
        elif kind == 2:  # random symmetric matrix, not a metric
            d = rng.uniform(0.1, 5, size=(n, n))
            d = np.triu(d, 1)
            d = d + d.T
            made.append(("random matrix", d, True, 1, d, True, d))
        else:  # integer distances: many equal values
            d = rng.integers(1, 5, size=(n, n)).astype(float)
            d = np.triu(d, 1)
            d = d + d.T
            made.append(("integer matrix", d, True, 1, d, True, d))
    return made


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--seed", type=int, default=12345)
    parser.add_argument("--cases", type=int, default=36)
    options = parser.parse_args()
    rng = np.random.default_rng(options.seed)
    failures = 0
    checked = 0
    for number, (what, data, distance, metric, gdata, gdistance, d) in enumerate(cases(rng, options.cases)):
        dims = [0, 1, 2] if len(data) <= 24 else [0, 1]
        for dim in dims:
            for threshold in cut_offs(d, rng):
                a = ours(options.cli, data, dim, threshold, distance, metric)
                b = theirs(gdata, dim, threshold, gdistance)
                checked += 1
                if not same_multiset(a, b):
                    failures += 1
                    print("MISMATCH case %d (%s, n=%d) dim %d threshold %r" % (number, what, len(data), dim, threshold))
                    print("  ours  ", sorted(a))
                    print("  gudhi ", sorted(b))
    print("%d comparisons, %d mismatches" % (checked, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
