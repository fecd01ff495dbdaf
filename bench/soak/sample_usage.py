#!/usr/bin/env python3
"""Samples CPU time and resident memory of the soak's processes into a CSV.

    sample_usage.py <pid dir> <csv> <interval seconds>

Every interval it reads each file <pid dir>/<label> (a process id) and writes
one row for the process (thread "*", its RSS and proportional PSS) and one per
thread (its name and CPU time); a process that has ended is left out. It runs
until SIGTERM or SIGINT.
"""
import os
import signal
import sys
import time

TICK = os.sysconf("SC_CLK_TCK")
PAGE_KB = os.sysconf("SC_PAGE_SIZE") // 1024
running = True


def stop(*_):
    global running
    running = False


def cpu_seconds(stat_path):
    with open(stat_path) as f:
        text = f.read()
    # The name may hold spaces or parentheses: fields follow the last ")".
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return name, (int(fields[11]) + int(fields[12])) / TICK


def memory_kb(pid):
    rss = pss = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
    except OSError:
        pass
    return rss, pss


def sample(pid_dir, out, began):
    now = time.monotonic() - began
    for label in sorted(os.listdir(pid_dir)):
        try:
            with open(os.path.join(pid_dir, label)) as f:
                pid = int(f.read().strip())
            _, total = cpu_seconds(f"/proc/{pid}/stat")
            rss, pss = memory_kb(pid)
            rows = [f"{now:.1f},{label},{pid},{pid},*,{total:.2f},{rss},{pss}"]
            for tid in os.listdir(f"/proc/{pid}/task"):
                try:
                    name, cpu = cpu_seconds(f"/proc/{pid}/task/{tid}/stat")
                except OSError:
                    continue
                name = name.replace(",", " ")
                rows.append(f"{now:.1f},{label},{pid},{tid},{name},{cpu:.2f},,")
        except (OSError, ValueError):
            continue
        out.write("\n".join(rows) + "\n")
    out.flush()


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 64
    pid_dir, csv, interval = sys.argv[1], sys.argv[2], float(sys.argv[3])
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    began = time.monotonic()
    with open(csv, "w") as out:
        out.write("t_s,process,pid,tid,thread,cpu_s,rss_kb,pss_kb\n")
        while running:
            sample(pid_dir, out, began)
            deadline = time.monotonic() + interval
            while running and time.monotonic() < deadline:
                time.sleep(0.2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
