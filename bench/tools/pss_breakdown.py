#!/usr/bin/env python3
"""Where a process tree's memory goes: PSS per process and per mapping (library, heap, ...).

    pss_breakdown.py PID [--top N]

Reads /proc/<pid>/smaps of PID and of every descendant; mappings of the same file are summed.
"""
import argparse
import glob
import os


def children(pid):
    out = []
    for path in glob.glob(f"/proc/{pid}/task/*/children"):
        try:
            out += [int(x) for x in open(path).read().split()]
        except OSError:
            pass
    return out


def tree(pid):
    todo, seen = [pid], []
    while todo:
        p = todo.pop()
        if p not in seen:
            seen.append(p)
            todo += children(p)
    return seen


def mappings(pid):
    sums, name = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if "-" in parts[0] and not parts[0].endswith(":"):
                name = parts[5] if len(parts) > 5 else "[anon]"
            elif parts[0] == "Pss:":
                sums[name] = sums.get(name, 0) + int(parts[1])
    return sums


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pid", type=int)
    ap.add_argument("--top", type=int, default=15)
    args = ap.parse_args()
    total = 0
    for pid in tree(args.pid):
        try:
            comm = open(f"/proc/{pid}/comm").read().strip()
            sums = mappings(pid)
        except OSError:
            continue
        pss = sum(sums.values())
        total += pss
        print(f"{pid} {comm}: {pss / 1024:.1f} MB")
        for name, kib in sorted(sums.items(), key=lambda x: -x[1])[:args.top]:
            print(f"    {kib / 1024:8.1f} MB  {os.path.basename(name) if name.startswith('/') else name}")
    print(f"total {total / 1024:.1f} MB")


if __name__ == "__main__":
    main()
