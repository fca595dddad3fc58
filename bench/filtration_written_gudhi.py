"""GUDHI on the written filtrations of bench/filtration_written_r_worker.R:
the top simplices inserted into a SimplexTree (which adds their faces at
the smallest value of their cofaces, as kvel's completion does), then its
persistence over Z/2. Prints "RESULT insert_s persistence_s peak_mb
simplices bars" (bars of positive length, as kvel reports them)."""
import resource
import sys
import time

import gudhi

tops = []
with open(sys.argv[1]) as f:
    for line in f:
        part = line.split()
        tops.append((float(part[0]), [int(v) for v in part[1:]]))
t0 = time.perf_counter()
tree = gudhi.SimplexTree()
for value, simplex in tops:
    tree.insert(simplex, value)
t1 = time.perf_counter()
pairs = tree.persistence(homology_coeff_field=2, min_persistence=0)
t2 = time.perf_counter()
bars = sum(1 for _, (b, d) in pairs if d > b)
peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
print(f"RESULT {t1 - t0:.3f} {t2 - t1:.3f} {peak_mb:.0f} {tree.num_simplices()} {bars}")
