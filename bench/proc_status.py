"""A field of /proc/self/status in KiB (VmRSS, VmHWM, ...), 0 when absent;
shared by the benchmarks' Python workers."""


def status_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0
