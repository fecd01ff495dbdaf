#!/usr/bin/env python3
"""The soak's figures from its output folder (usage.csv, audio_report.txt).

    summarise.py <out dir>

CPU is given as a share of one core (CPU seconds over wall seconds); the
players and mpv are compared over the same minutes, while both ran.
"""
import collections
import csv
import os
import re
import sys


def load(path):
    procs = collections.defaultdict(list)  # label -> [(t, cpu, rss_kb, pss_kb)]
    threads = collections.defaultdict(dict)  # label -> {tid: (name, first cpu, last cpu)}
    with open(path) as f:
        for row in csv.DictReader(f):
            t, cpu = float(row["t_s"]), float(row["cpu_s"])
            label = row["process"]
            if row["thread"] == "*":
                procs[label].append((t, cpu, int(row["rss_kb"]), int(row["pss_kb"] or 0)))
            else:
                seen = threads[label].get(row["tid"])
                threads[label][row["tid"]] = (row["thread"], seen[1] if seen else cpu, cpu)
    return procs, threads


def at(samples, t):
    """The sample nearest time t."""
    return min(samples, key=lambda s: abs(s[0] - t))


def rate(samples, start, end):
    a, b = at(samples, start), at(samples, end)
    return (b[1] - a[1]) / (b[0] - a[0]) if b[0] > a[0] else 0.0


def main():
    out = sys.argv[1]
    procs, threads = load(os.path.join(out, "usage.csv"))
    music = procs.get("yosk_music")
    if not music:
        print("no samples of yosk_music")
        return 1
    mpv = {k: v for k, v in procs.items() if k.startswith("mpv_")}
    players = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    start, end = music[0][0], music[-1][0]
    # The players play from about 15 s after the start; count from a minute in.
    steady = min(start + 60, end)
    lines = []
    say = lines.append
    say(f"yosk_music, {players} players, sampled {end - start:.0f} s")
    say(f"  CPU over the run: {rate(music, start, end) * 100:.1f}% of a core "
        f"({rate(music, steady, end) * 100 / players:.2f}% per player from the first minute on)")
    for minute in (1, 10, 30, 60):
        if start + minute * 60 <= end + 5:
            s = at(music, start + minute * 60)
            say(f"  RSS at {minute:2d} min: {s[2] / 1024:.1f} MB (PSS {s[3] / 1024:.1f} MB)")
    say(f"  RSS at the end: {music[-1][2] / 1024:.1f} MB, highest {max(s[2] for s in music) / 1024:.1f} MB")
    groups = collections.Counter()
    for name, first, last in threads["yosk_music"].values():
        groups[re.sub(r"[0-9]+", "#", name)] += last - first
    total = sum(groups.values()) or 1
    say("  CPU by thread (seconds over the run):")
    for name, seconds in groups.most_common(12):
        say(f"    {name:<20} {seconds:8.1f}  {seconds / total * 100:5.1f}%")

    if mpv:
        first = max(v[0][0] for v in mpv.values())
        last = min(v[-1][0] for v in mpv.values())
        mpv_cpu = sum(rate(v, first, last) for v in mpv.values())
        mpv_rss = sum(at(v, last)[2] for v in mpv.values()) / 1024
        mpv_pss = sum(at(v, last)[3] for v in mpv.values()) / 1024
        music_cpu = rate(music, first, last)
        say(f"side by side, {last - first:.0f} s while both played:")
        say(f"  {players} players in yosk_music: CPU {music_cpu * 100:.1f}% of a core, "
            f"RSS {at(music, last)[2] / 1024:.1f} MB")
        say(f"  {len(mpv)} mpv processes:        CPU {mpv_cpu * 100:.1f}% of a core, RSS {mpv_rss:.1f} MB in all "
            f"(PSS {mpv_pss:.1f} MB; {mpv_rss / len(mpv):.1f} MB each)")
        say(f"  players / mpv CPU: {music_cpu / mpv_cpu:.2f}" if mpv_cpu else "  mpv used no CPU")
    for label in ("pulseaudio", "double"):
        if label in procs:
            p = procs[label]
            say(f"{label}: CPU {rate(p, p[0][0], p[-1][0]) * 100:.1f}% of a core, RSS {p[-1][2] / 1024:.1f} MB")

    report = os.path.join(out, "audio_report.txt")
    if os.path.exists(report):
        say("audio (soak_monitor):")
        with open(report) as f:
            lines.extend("  " + line.rstrip() for line in f)
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
