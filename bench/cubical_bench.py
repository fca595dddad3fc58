#!/usr/bin/python3
"""Cubical persistence: kvel against GUDHI's CubicalComplex (and TDA's
gridDiag on small inputs when R has TDA), one thread each.

Every run is a process of its own; its peak memory is that process's
maximum resident set (VmHWM, R's or Python's own baseline included). Printed per
input: seconds and peak MiB of each tool, kvel's time and memory as a ratio
of GUDHI's, and whether the barcodes (intervals of positive length, as
multisets) agree.

    cubical_bench.py [--quick] [--large] [--timeout SECONDS]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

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
shape = [int(v) for v in sys.argv[3:]]
x = np.fromfile(sys.argv[1]).reshape(shape, order="F")
start = time.perf_counter()
cc = gudhi.CubicalComplex(top_dimensional_cells=x)
cc.compute_persistence(homology_coeff_field=2, min_persistence=0)
rows = []
for d in range(len(shape)):
    for b, e in cc.persistence_intervals_in_dimension(d):
        rows.append("%d %r %r" % (d, float(b), float(e)))
seconds = time.perf_counter() - start
open(sys.argv[2], "w").write("\n".join(rows) + "\n")
peak = [l for l in open("/proc/self/status") if l.startswith("VmHWM:")][0].split()[1]
print(seconds, float(peak) / 1024)
'''


def smoothed_noise(shape, seed, width=5):
    """Normal noise averaged over a window of `width` along every axis (periodic)."""
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(shape)
    for axis in range(len(shape)):
        acc = np.zeros_like(x)
        for shift in range(width):
            acc += np.roll(x, shift, axis=axis)
        x = acc / width
    return x


def run(command, timeout):
    """(seconds, peak MiB) as the worker prints them, or None on failure or time-out."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    start = time.monotonic()
    while True:
        pid, status, _ = os.wait4(process.pid, os.WNOHANG)
        if pid != 0:
            break
        if time.monotonic() - start > timeout:
            process.kill()
            os.wait4(process.pid, 0)
            return None
        time.sleep(0.01)
    out = process.stdout.read().decode()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.stderr.write(process.stderr.read().decode())
        return None
    seconds, peak = out.split()[-2:]
    return float(seconds), float(peak)


def barcode(path):
    rows = []
    for line in open(path):
        part = line.split()
        if len(part) != 3:
            continue
        d, b, e = int(float(part[0])), float(part[1]), float(part[2])
        if b != e:
            rows.append((d, b, e))
    return sorted(rows)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--large", action="store_true")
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
    have_tda = subprocess.run(["Rscript", "-e", "quit(status = !requireNamespace('TDA', quietly = TRUE))"],
                              capture_output=True).returncode == 0
    here = os.path.dirname(os.path.abspath(__file__))
    print("%-28s %9s %9s %9s %9s %7s %7s %6s %9s" %
          ("input", "kvel s", "kvel MiB", "gudhi s", "gudhi MiB", "t ratio", "m ratio", "agree", "TDA s"))
    with tempfile.TemporaryDirectory() as work:
        gudhi_script = os.path.join(work, "gudhi_worker.py")
        open(gudhi_script, "w").write(GUDHI_WORKER)
        for name, x in cases:
            data = os.path.join(work, "array.bin")
            np.asarray(x, dtype=np.float64).flatten(order="F").tofile(data)
            shape = [str(n) for n in x.shape]
            ours_out, theirs_out, tda_out = (os.path.join(work, f) for f in ("kvel.txt", "gudhi.txt", "tda.txt"))
            ours = run(["Rscript", os.path.join(here, "cubical_r_worker.R"), "kvel", data, ours_out] + shape,
                       options.timeout)
            theirs = run(["/usr/bin/python3", gudhi_script, data, theirs_out] + shape, options.timeout)
            tda = None
            if have_tda and x.size <= 40000:
                tda = run(["Rscript", os.path.join(here, "cubical_r_worker.R"), "tda", data, tda_out] + shape,
                          options.timeout)
            agree = "-"
            if ours and theirs:
                agree = "yes" if barcode(ours_out) == barcode(theirs_out) else "NO"
            cell = lambda r, i: "%9.2f" % r[i] if r else "%9s" % "failed"
            ratio = lambda i: "%7.2f" % (ours[i] / theirs[i]) if ours and theirs else "%7s" % "-"
            print("%-28s %s %s %s %s %s %s %6s %s" %
                  (name, cell(ours, 0), cell(ours, 1), cell(theirs, 0), cell(theirs, 1), ratio(0), ratio(1),
                   agree, cell(tda, 0) if tda else "%9s" % "-"), flush=True)


if __name__ == "__main__":
    main()
