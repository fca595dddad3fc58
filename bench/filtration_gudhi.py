"""GUDHI on the complete flag filtration of the same points: build the
simplex tree and compute persistence over Z/2; prints time and peak memory."""
import resource
import sys
import time

import gudhi
import numpy as np

points = np.loadtxt(sys.argv[1])
max_vertices = int(sys.argv[2])
t0 = time.perf_counter()
tree = gudhi.RipsComplex(points=points).create_simplex_tree(max_dimension=max_vertices - 1)
t1 = time.perf_counter()
tree.persistence(homology_coeff_field=2, min_persistence=0)
t2 = time.perf_counter()
peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
print(f"gudhi simplices={tree.num_simplices()} build {t1 - t0:.3f} s  persistence {t2 - t1:.3f} s")
print(f"RESULT gudhi_seconds={t2 - t0:.3f} gudhi_peak_mb={peak_mb:.0f}")
