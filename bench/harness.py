#!/usr/bin/python3
"""What the benchmarks of bench/ share: running a measured process, the
inputs several of them generate, and the results file each one writes.

  * run(): a command in a process of its own, with a time-out (the whole
    process group is stopped), an address-space cap, and, through the
    launcher (rips_measure.cpp, built on first use), its wall time and peak
    resident memory; the process's own report is its stdout.
  * the peak memory of this process for the Python workers (status_kib,
    reset_peak, Meter, print_measured).
  * the data generators (torus, sphere, cube, grid, ...), and the clouds of
    ../shared/data when they are there (data_file).
  * Results: the rows of a benchmark in bench/results/NAME.csv
    (NAME-quick.csv for a short configuration), rewritten after every row,
    from which tools/bench_tables.py writes the README's tables.

Run as a program, it lets a shell script write its results file:
    harness.py begin NAME [VARIANT]          the file, empty
    harness.py row NAME [VARIANT] KEY=VALUE...   one row added
"""
import csv
import math
import os
import platform
import resource
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RESULTS = os.path.join(HERE, "results")
DEBIAN_PYTHON = "/usr/bin/python3"


# --- processes -----------------------------------------------------------------

def data_dir():
    """The standard clouds: KVEL_DATA_DIR, else ../shared/data beside the
    repository (which may be absent)."""
    return os.environ.get("KVEL_DATA_DIR") or os.path.join(ROOT, "..", "shared", "data")


def cores():
    """The cores this process may run on."""
    if hasattr(os, "sched_getaffinity"):
        return len(os.sched_getaffinity(0))
    return os.cpu_count() or 1


def thread_counts(spec):
    """A comma-separated list of thread counts ("all": every core of this
    process), without repeats, in order."""
    counts = []
    for item in spec.split(","):
        count = cores() if item == "all" else int(item)
        if count not in counts:
            counts.append(count)
    return counts


def machine():
    """One line about the machine: cores, processor, system."""
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%d cores for this process (%s), %s" % (cores(), model or platform.processor() or "?",
                                                  platform.platform())


_launcher = None


def launcher():
    """The measuring launcher (bench/rips_measure.cpp): KVEL_MEASURE when set,
    else compiled once into build/bench/. A child forked from this
    interpreter would count the interpreter's size in its own peak; the
    launcher is small."""
    global _launcher
    if _launcher is None:
        given = os.environ.get("KVEL_MEASURE")
        if given:
            _launcher = given
        else:
            source = os.path.join(HERE, "rips_measure.cpp")
            target = os.path.join(ROOT, "build", "bench", "rips_measure")
            if not os.path.exists(target) or os.path.getmtime(target) < os.path.getmtime(source):
                os.makedirs(os.path.dirname(target), exist_ok=True)
                subprocess.run([os.environ.get("CXX", "g++"), "-std=c++17", "-O2", source, "-o", target], check=True)
            _launcher = target
    return _launcher


def use_launcher(path):
    """Takes the launcher a shell script has already built."""
    global _launcher
    _launcher = path


class Run:
    """A finished process: status "ok", "timeout" or "failed"; stdout,
    stderr (without the launcher's line), the exit code, and with the
    launcher its wall seconds and peak MiB (else the wall time seen here and
    None)."""

    def __init__(self, status, stdout="", stderr="", returncode=None, wall=None, peak_mb=None):
        self.status, self.stdout, self.stderr = status, stdout, stderr
        self.returncode, self.wall, self.peak_mb = returncode, wall, peak_mb

    @property
    def ok(self):
        return self.status == "ok"

    def last_error(self, width=None):
        """The last line of stderr (or stdout), for a table cell."""
        lines = (self.stderr.strip() or self.stdout.strip() or "?").splitlines()
        return lines[-1][:width] if width else lines[-1]


def run(command, timeout=None, address_space=None, measured=False):
    """Runs `command` (a list) in a process group of its own and waits for
    it: at most `timeout` seconds (then the group is killed), under an
    address-space limit of `address_space` bytes when given (the launcher
    and the command alike), through the launcher when `measured`."""
    if measured:
        command = [launcher()] + list(command)

    def limit():
        if address_space:
            resource.setrlimit(resource.RLIMIT_AS, (int(address_space), int(address_space)))

    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               preexec_fn=limit, start_new_session=True)
    try:
        stdout, stderr = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        stdout, stderr = process.communicate()
        return Run("timeout", stdout, stderr, process.returncode, time.perf_counter() - start)
    wall, peak = time.perf_counter() - start, None
    if measured:
        lines = stderr.rstrip("\n").split("\n")
        words = lines[-1].split() if lines else []
        if len(words) == 4 and words[0] == "measure-wall-seconds":
            wall, peak = float(words[1]), float(words[3]) / 1024.0
            stderr = "\n".join(lines[:-1])
    status = "ok" if process.returncode == 0 else "failed"
    return Run(status, stdout, stderr, process.returncode, wall, peak)


def fields(text, word, after=False):
    """The first line of `text` that starts with `word`, read as pairs of a
    name and a value (a number where it is one): "seconds 0.5
    peak-above-baseline-kib 12" gives {"seconds": 0.5,
    "peak-above-baseline-kib": 12.0}; with `after`, the pairs after the word
    ("RESULT seconds 0.5 mb 2"). None without such a line."""
    for line in text.splitlines():
        words = line.split()
        if words and words[0] == word:
            out = {}
            if after:
                words = words[1:]
            for key, value in zip(words[0::2], words[1::2]):
                try:
                    out[key] = float(value)
                except ValueError:
                    out[key] = value
            return out
    return None


def counts(text):
    """The "counts d:c ..." line of a worker: {dimension: intervals}."""
    for line in text.splitlines():
        words = line.split()
        if words and words[0] == "counts":
            return {int(d): int(c) for d, c in (item.split(":") for item in words[1:])}
    return {}


def r_has(package):
    """Whether R can load `package`."""
    return subprocess.run(["Rscript", "-e", "quit(status = !requireNamespace('%s', quietly = TRUE))" % package],
                          capture_output=True).returncode == 0


# --- the peak memory of this process (Python workers) ---------------------------

def status_kib(field):
    """A field of /proc/self/status in KiB (VmRSS, VmHWM, ...), 0 when absent."""
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def reset_peak():
    """Resets the peak resident size (VmHWM) to the current one; False where
    the kernel refuses it."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


class Meter:
    """Times a stretch of code and the growth of the peak resident size
    above the size at its start."""

    def __enter__(self):
        reset_peak()
        self.baseline = status_kib("VmRSS")
        self.start = time.perf_counter()
        return self

    def __exit__(self, *exc):
        self.seconds = time.perf_counter() - self.start
        self.peak = status_kib("VmHWM")
        self.mb = max(0, self.peak - self.baseline) / 1024.0


def print_measured(run_once):
    """Prints the seconds of run_once() and its peak memory above the
    baseline: the peak after the first call; a call shorter than 0.2 s is
    then repeated until 0.2 s have passed."""
    reset_peak()
    baseline = status_kib("VmRSS")
    start = time.perf_counter()
    value = run_once()
    peak = status_kib("VmHWM")
    calls = 1
    while time.perf_counter() - start < 0.2:
        run_once()
        calls += 1
    seconds = (time.perf_counter() - start) / calls
    print("seconds %.6f peak-above-baseline-kib %d value %.17g" % (seconds, max(0, peak - baseline), value))


# --- data ----------------------------------------------------------------------

def _np():
    import numpy as np
    return np


def uniform(n, d, seed):
    """n points uniform in the unit cube of R^d."""
    return _np().random.default_rng(seed).random((n, d))


def cube(n, seed):
    return uniform(n, 3, seed)


def torus(n, seed, big=2.0, small=1.0):
    """n points uniform in the angles of a torus in R^3."""
    np = _np()
    rng = np.random.default_rng(seed)
    u = rng.uniform(0, 2 * math.pi, n)
    v = rng.uniform(0, 2 * math.pi, n)
    return np.c_[(big + small * np.cos(v)) * np.cos(u), (big + small * np.cos(v)) * np.sin(u), small * np.sin(v)]


def sphere(n, seed):
    np = _np()
    x = np.random.default_rng(seed).normal(size=(n, 3))
    return x / np.linalg.norm(x, axis=1)[:, None]


def orthogonal_matrices(n, seed):
    """n random 3 x 3 orthogonal matrices as points of R^9."""
    np = _np()
    rng = np.random.default_rng(seed)
    out = []
    for _ in range(n):
        q, r = np.linalg.qr(rng.normal(size=(3, 3)))
        out.append((q * np.sign(np.diag(r))).ravel())
    return np.array(out)


def noisy_circle(n, seed, sd=0.1):
    np = _np()
    rng = np.random.default_rng(seed)
    t = rng.uniform(0, 2 * math.pi, n)
    return np.c_[np.cos(t), np.sin(t)] + rng.normal(scale=sd, size=(n, 2))


def grid(side, d=2):
    """The integer grid of side^d points, the first coordinate slowest."""
    np = _np()
    axes = np.meshgrid(*[np.arange(side, dtype=float)] * d, indexing="ij")
    return np.stack([a.ravel() for a in axes], axis=1)


def distances(x):
    np = _np()
    return np.sqrt(((x[:, None, :] - x[None, :, :]) ** 2).sum(axis=2))


def rounded_distances(n, seed, step):
    """The distances of n random points in the unit cube rounded to `step`."""
    np = _np()
    return np.round(distances(uniform(n, 3, seed)) / step) * step


def distance_quantile(x, q):
    np = _np()
    d = distances(x)
    return float(np.quantile(d[np.triu_indices(len(x), 1)], q, method="lower"))


def random_diagram(rng, count):
    """A diagram of `count` points: uniform births, most points near the
    diagonal, a tenth far from it."""
    np = _np()
    birth = rng.random(count)
    far = rng.random(count) < 0.1
    length = np.where(far, rng.random(count), rng.exponential(0.125, count))
    return np.column_stack([birth, birth + length])


def smoothed_noise(shape, seed, width=5):
    """Normal noise averaged over a window of `width` along every axis (periodic)."""
    np = _np()
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(shape)
    for axis in range(len(shape)):
        acc = np.zeros_like(x)
        for shift in range(width):
            acc += np.roll(x, shift, axis=axis)
        x = acc / width
    return x


def saved(work, name, array):
    """The array written as text to work/name, its path."""
    path = os.path.join(work, name)
    _np().savetxt(path, array, fmt="%.17g")
    return path


def data_file(name, fallback, work, folder=None):
    """A file of ../shared/data and its name; where it is absent, the
    fallback's array written to `work`, named "NAME (generated)"."""
    folder = folder or data_dir()
    path = os.path.join(folder, name)
    if os.path.exists(path):
        return path, name
    return saved(work, name + ".generated.txt", fallback()), name + " (generated)"


# --- results -------------------------------------------------------------------

class Results:
    """The rows of one benchmark, in bench/results/NAME.csv (NAME-VARIANT.csv
    for a variant, e.g. "quick"), rewritten after every row so that a run
    cut short keeps what it measured. A row is a dict; the columns are the
    keys in the order they first appear; a missing or None value is empty."""

    def __init__(self, name, variant=""):
        self.name = name
        self.path = results_path(name, variant)
        self.rows = []

    def add(self, **row):
        self.rows.append(row)
        self.write()

    def write(self):
        columns = []
        for row in self.rows:
            for key in row:
                if key not in columns:
                    columns.append(key)
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        with open(self.path, "w", newline="") as f:
            writer = csv.writer(f)
            writer.writerow(columns)
            for row in self.rows:
                writer.writerow([cell(row.get(c)) for c in columns])

    def close(self):
        self.write()
        print("rows written to %s" % os.path.relpath(self.path))


def results_path(name, variant=""):
    return os.path.join(RESULTS, name + ("-" + variant if variant else "") + ".csv")


def cell(value):
    if value is None:
        return ""
    if isinstance(value, float):
        return "%.6g" % value if math.isfinite(value) else str(value)
    if isinstance(value, dict):
        return " ".join("%s:%s" % kv for kv in sorted(value.items()))
    return str(value)


def ratio(a, b):
    """a / b, or None when either is missing or b is 0."""
    if a is None or b is None or b == 0:
        return None
    return a / b


def main(argv):
    if len(argv) >= 2 and argv[0] in ("begin", "row"):
        name = argv[1]
        rest = argv[2:]
        variant = rest.pop(0) if rest and "=" not in rest[0] else ""
        path = results_path(name, variant)
        if argv[0] == "begin":
            os.makedirs(RESULTS, exist_ok=True)
            open(path, "w").close()
            return 0
        row = dict(item.split("=", 1) for item in rest)
        rows, columns = [], []
        if os.path.exists(path) and os.path.getsize(path) > 0:
            with open(path, newline="") as f:
                reader = csv.DictReader(f)
                columns = list(reader.fieldnames or [])
                rows = list(reader)
        results = Results(name, variant)
        results.rows = [dict((c, r.get(c)) for c in columns) for r in rows] + [row]
        results.write()
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
