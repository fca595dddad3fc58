#!/usr/bin/python3
"""Cubical persistence: kvel on one thread and on THREADS threads against
GUDHI's CubicalComplex (T-construction), ripserr's cubical (V-construction,
when R has ripserr) and TDA's gridDiag (small inputs, when R has TDA); the
peers run on one thread. With --field P kvel and GUDHI compute over Z/P
(ripserr and TDA, over Z/2 only, are then left out).

Every run is a process of its own; its peak memory is that process's
maximum resident set (VmHWM, R's or Python's own baseline included). Printed
per input and construction: seconds and peak MiB of kvel (1 and THREADS
threads) and of the peer of that construction, kvel's times and memory as
ratios of the peer's, the ratios to the fastest peer of either construction,
and whether the barcodes agree (intervals of positive length as multisets;
against ripserr, which reports no class that never dies, the finite ones).
With --cap GIB every process's address space is limited to so many GiB (a
run over it shows as "failed").

    cubical_bench.py [--quick] [--large] [--threads N] [--field P] [--cap GIB] [--timeout SECONDS]
"""
import argparse
import os
import sys
import tempfile

import harness
from harness import smoothed_noise

try:
    import numpy as np
    import gudhi  # noqa: F401
except ImportError as error:
    print("skipping: %s" % error)
    sys.exit(77)

GUDHI_WORKER = r'''
import sys, time
import numpy as np
import gudhi
field = int(sys.argv[3])
shape = [int(v) for v in sys.argv[4:]]
x = np.fromfile(sys.argv[1]).reshape(shape, order="F")
start = time.perf_counter()
cc = gudhi.CubicalComplex(top_dimensional_cells=x)
cc.compute_persistence(homology_coeff_field=field, min_persistence=0)
rows = []
for d in range(len(shape)):
    for b, e in cc.persistence_intervals_in_dimension(d):
        rows.append("%d %r %r" % (d, float(b), float(e)))
seconds = time.perf_counter() - start
open(sys.argv[2], "w").write("\n".join(rows) + "\n")
peak = [l for l in open("/proc/self/status") if l.startswith("VmHWM:")][0].split()[1]
print(seconds, float(peak) / 1024)
'''


def run(command, timeout, cap=None):
    """(seconds, peak MiB) as the worker prints them, or None on failure or time-out."""
    done = harness.run(command, timeout=timeout, address_space=int(cap * 1024 ** 3) if cap else None)
    if done.status == "timeout":
        return None
    if not done.ok:
        # ripserr refuses arrays above its sizes (2000 x 1000 in 2-D): say so in one line.
        refused = [line.strip() for line in done.stderr.splitlines() if "Max size" in line]
        sys.stderr.write(("refused: %s\n" % refused[0]) if refused else done.stderr)
        return None
    seconds, peak = done.stdout.split()[-2:]
    return float(seconds), float(peak)


def barcode(path, finite_only=False):
    rows = []
    for line in open(path):
        part = line.split()
        if len(part) != 3:
            continue
        d, b, e = int(float(part[0])), float(part[1]), float(part[2])
        if b != e and not (finite_only and e == float("inf")):
            rows.append((d, b, e))
    return sorted(rows)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--large", action="store_true")
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--field", type=int, default=2)
    parser.add_argument("--cap", type=float, default=None)
    parser.add_argument("--timeout", type=float, default=600)
    options = parser.parse_args()
    if options.quick:
        cases = [("smoothed noise 300 x 300", smoothed_noise((300, 300), 1)),
                 ("smoothed noise 40^3", smoothed_noise((40, 40, 40), 2)),
                 ("binary 300 x 300", (smoothed_noise((300, 300), 3) > 0).astype(float))]
    else:
        cases = [("smoothed noise 200 x 200", smoothed_noise((200, 200), 4)),
                 ("smoothed noise 1000 x 1000", smoothed_noise((1000, 1000), 1)),
                 ("smoothed noise 2000 x 2000", smoothed_noise((2000, 2000), 5)),
                 ("smoothed noise 128^3", smoothed_noise((128, 128, 128), 2)),
                 ("binary 1000 x 1000", (smoothed_noise((1000, 1000), 3) > 0).astype(float))]
        if options.large:
            cases.append(("smoothed noise 256^3", smoothed_noise((256, 256, 256), 6)))
    have_tda = options.field == 2 and harness.r_has("TDA")
    have_ripserr = options.field == 2 and harness.r_has("ripserr")
    here = harness.HERE
    variant = "-".join(v for v in ("quick" if options.quick else "",
                                   "z%d" % options.field if options.field != 2 else "") if v)
    results = harness.Results("cubical", variant)
    many = options.threads
    if options.field != 2:
        print("Coefficients in Z/%d." % options.field)
    print("kvel on 1 and %d threads; the peers on one. Ratios: kvel / peer (time on 1 thread, on %d, memory on 1);"
          " 'fastest': kvel's times / the fastest peer's of either construction." % (many, many))
    print("%-27s %1s %8s %8s %8s %8s %-7s %8s %8s %6s %6s %6s %6s %6s %5s %8s" %
          ("input", "c", "kvel 1 s", "kvel %d s" % many, "1 MiB", "%d MiB" % many, "peer", "peer s", "peer MiB",
           "t 1", "t %d" % many, "m 1", "fast 1", "fast %d" % many, "agree", "TDA s"))
    worker = os.path.join(here, "cubical_r_worker.R")
    with tempfile.TemporaryDirectory() as work:
        gudhi_script = os.path.join(work, "gudhi_worker.py")
        open(gudhi_script, "w").write(GUDHI_WORKER)
        for name, x in cases:
            data = os.path.join(work, "array.bin")
            np.asarray(x, dtype=np.float64).flatten(order="F").tofile(data)
            shape = [str(n) for n in x.shape]
            out = lambda tag: os.path.join(work, tag + ".txt")
            r_run = lambda tool, threads, c, tag: run(["Rscript", worker, tool, data, out(tag), str(threads), c,
                                                       str(options.field)] + shape,
                                                      options.timeout, options.cap)
            lines = []
            for c in ("T", "V"):
                one = r_run("kvel", 1, c, "kvel" + c)
                team = r_run("kvel", many, c, "kvel%s%d" % (c, many))
                if c == "T":
                    peer_name = "GUDHI"
                    peer = run([harness.DEBIAN_PYTHON, gudhi_script, data, out("peerT"), str(options.field)] + shape,
                               options.timeout, options.cap)
                elif have_ripserr and len(x.shape) in (2, 3, 4):
                    peer_name = "ripserr"
                    peer = r_run("ripserr", 1, "V", "peerV")
                else:
                    peer_name, peer = "-", None
                agree = "-"
                if one and peer:
                    finite = c == "V"
                    agree = "yes" if barcode(out("kvel" + c), finite) == barcode(out("peer" + c), finite) else "NO"
                if one and team and agree != "NO":
                    if barcode(out("kvel" + c)) != barcode(out("kvel%s%d" % (c, many))):
                        agree = "NO (threads)"
                lines.append((c, one, team, peer_name, peer, agree))
            tda = None
            if have_tda and x.size <= 40000:
                tda = r_run("tda", 1, "T", "tda")
            peers = [p for (_, _, _, _, p, _) in lines if p] + ([tda] if tda else [])
            fastest = min(p[0] for p in peers) if peers else None
            cell = lambda r, i: "%8.2f" % r[i] if r else "%8s" % "failed"
            ratio = lambda a, b, i: "%6.2f" % (a[i] / b[i]) if a and b else "%6s" % "-"
            fast = lambda a: "%6.2f" % (a[0] / fastest) if a and fastest else "%6s" % "-"
            for c, one, team, peer_name, peer, agree in lines:
                part = lambda r, i: r[i] if r else None
                results.add(input=name, construction=c, threads=many, kvel_1_s=part(one, 0),
                            kvel_many_s=part(team, 0), kvel_1_mb=part(one, 1), kvel_many_mb=part(team, 1),
                            peer=peer_name, peer_s=part(peer, 0), peer_mb=part(peer, 1),
                            time_ratio_1=harness.ratio(part(one, 0), part(peer, 0)),
                            time_ratio_many=harness.ratio(part(team, 0), part(peer, 0)),
                            memory_ratio_1=harness.ratio(part(one, 1), part(peer, 1)),
                            fastest_ratio_1=harness.ratio(part(one, 0), fastest),
                            fastest_ratio_many=harness.ratio(part(team, 0), fastest), agree=agree,
                            tda_s=part(tda, 0) if c == "T" else None)
                print("%-27s %1s %s %s %s %s %-7s %s %s %s %s %s %s %s %5s %s" %
                      (name, c, cell(one, 0), cell(team, 0), cell(one, 1), cell(team, 1), peer_name,
                       cell(peer, 0) if peer_name != "-" else "%8s" % "-",
                       cell(peer, 1) if peer_name != "-" else "%8s" % "-",
                       ratio(one, peer, 0), ratio(team, peer, 0), ratio(one, peer, 1), fast(one), fast(team),
                       agree, cell(tda, 0) if (tda and c == "T") else "%8s" % "-"), flush=True)
    results.close()


if __name__ == "__main__":
    main()
