"""A field of /proc/self/status in KiB (VmRSS, VmHWM, ...), 0 when absent,
and one timed call with its peak memory; shared by the benchmarks' Python
workers."""

import time


def status_kib(field):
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


def print_measured(run):
    """Prints the seconds of run() and its peak memory above the baseline:
    the peak after the first call; a call shorter than 0.2 s is then
    repeated until 0.2 s have passed."""
    reset_peak()
    baseline = status_kib("VmRSS")
    start = time.perf_counter()
    value = run()
    peak = status_kib("VmHWM")
    calls = 1
    while time.perf_counter() - start < 0.2:
        run()
        calls += 1
    seconds = (time.perf_counter() - start) / calls
    print("seconds %.6f peak-above-baseline-kib %d value %.17g" % (seconds, max(0, peak - baseline), value))
