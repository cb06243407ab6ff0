"""What the benchmarks read of a running process from /proc."""


def memory_kib(pid):
    """The process's resident memory now and at its peak (VmRSS, VmHWM), in KiB."""
    found = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                found[key] = int(value.split()[0])
    return found.get("VmRSS", 0), found.get("VmHWM", 0)
