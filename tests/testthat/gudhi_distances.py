#!/usr/bin/python3
"""GUDHI's distances between the diagrams named in a task file.

    gudhi_distances.py TASKS

Each line of TASKS is `KIND ORDER INTERNAL_P DELTA FILE_X FILE_Y`, the files
holding one `birth death` pair per line ("inf" for a class that never dies).
KIND is `bottleneck` (gudhi.bottleneck_distance, exact with e = 0),
`hera_bottleneck` and `hera_wasserstein` (with relative error DELTA, 0 for
exact) or
`pot_wasserstein` (gudhi.wasserstein, exact optimal transport). Prints one
value per task. Exits 77 when gudhi cannot be imported.
"""
import sys

try:
    import numpy as np
    import gudhi
    import gudhi.hera
except ImportError as error:
    print("skipping: %s" % error)
    sys.exit(77)


def load(path):
    rows = np.loadtxt(path, ndmin=2)
    return rows.reshape(-1, 2)


def off_diagonal(d):
    return d[d[:, 0] != d[:, 1]]


def compute(kind, order, internal_p, delta, x, y):
    if kind == "bottleneck":
        return gudhi.bottleneck_distance(x, y, 0)
    if kind == "hera_bottleneck":
        return gudhi.hera.bottleneck_distance(off_diagonal(x), off_diagonal(y), delta=delta)
    if kind == "hera_wasserstein":
        return gudhi.hera.wasserstein_distance(x, y, order=order, internal_p=internal_p, delta=delta)
    if kind == "pot_wasserstein":
        from gudhi import wasserstein
        return wasserstein.wasserstein_distance(x, y, order=order, internal_p=internal_p,
                                                      keep_essential_parts=True)
    raise ValueError(kind)


for line in open(sys.argv[1]):
    kind, order, internal_p, delta, fx, fy = line.split()
    value = compute(kind, float(order), float(internal_p), float(delta), load(fx), load(fy))
    print(repr(float(value)))
