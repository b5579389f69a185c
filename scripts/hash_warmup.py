#!/usr/bin/env python3
"""The first searches of a new transposition table against the later ones.

For each --sizes value (MiB) a fresh engine sets Threads and Hash, waits for
"readyok", then runs --searches times "go movetime" from the start position,
--gap seconds apart, and prints for each search its depth, the nodes it
searched and its time (the engine's own figures, from "debug on"'s closing
line). A search stops at the end of an iteration once most of its time is
gone, so its nodes jump with the iteration it ended on; the speed (nodes per
second) shows the cost of the table's first writes without that jump. It also
prints how long the new table took to be ready ("setoption name Hash" to
"readyok") and how long "Clear Hash" takes on it afterwards.

A table whose memory is committed only as the first searches write to it
shows here as first searches far shallower than the tenth; the script exits 1
when any size's first search has less than --min-ratio of the tenth's nodes
(or of the last search's, with fewer than ten). Run it on an idle machine:
the nodes of a timed search follow the load of the cores.

    scripts/hash_warmup.py [ENGINE] [--sizes 16 1024 8192] [--searches 10]
                           [--movetime 1000] [--gap 1] [--threads 1]
"""
import argparse
import os
import re
import subprocess
import sys
import time

DONE = re.compile(r"^info string search done after (\d+) ms: (\d+) nodes, depth (\d+)")


class Engine:
    def __init__(self, path):
        self.proc = subprocess.Popen(
            [path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True, bufsize=1)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def until(self, prefix):
        """The lines up to and including the first that starts with prefix."""
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit(f"the engine ended before answering {prefix!r}")
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def ready_ms(self, line):
        """Milliseconds from sending line (and "isready") to "readyok"."""
        start = time.monotonic()
        self.send(line)
        self.send("isready")
        self.until("readyok")
        return (time.monotonic() - start) * 1000

    def quit(self):
        self.send("quit")
        self.proc.wait(timeout=60)


def measure(path, size, args):
    engine = Engine(path)
    engine.send("uci")
    engine.until("uciok")
    engine.send(f"setoption name Threads value {args.threads}")
    engine.send("debug on")
    ready = engine.ready_ms(f"setoption name Hash value {size}")
    searches = []
    for i in range(args.searches):
        if i:
            time.sleep(args.gap)
        engine.send("position startpos")
        engine.send(f"go movetime {args.movetime}")
        lines = engine.until("bestmove")
        done = [m for m in map(DONE.match, lines) if m]
        if not done:
            sys.exit("no 'search done' line: the engine does not answer 'debug on'")
        ms, nodes, depth = (int(g) for g in done[-1].groups())
        searches.append((depth, nodes, ms))
    clear = engine.ready_ms("setoption name Clear Hash")
    engine.quit()
    return ready, clear, searches


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("engine", nargs="?", default="build/tarvix")
    parser.add_argument("--sizes", type=int, nargs="+", default=[16, 1024, 8192])
    parser.add_argument("--searches", type=int, default=10)
    parser.add_argument("--movetime", type=int, default=1000)
    parser.add_argument("--gap", type=float, default=1.0)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--min-ratio", type=float, default=0.8)
    args = parser.parse_args()

    print(f"load average {os.getloadavg()[0]:.2f} on {os.cpu_count()} cores; "
          f"{args.threads} thread(s), go movetime {args.movetime}, {args.gap:g} s apart")
    short = []
    for size in args.sizes:
        ready, clear, searches = measure(args.engine, size, args)
        print(f"\nHash {size} MiB: ready after {ready:.0f} ms, Clear Hash {clear:.0f} ms")
        print(f"{'search':>6} {'depth':>5} {'nodes':>10} {'ms':>5} {'knps':>6}")
        for i, (depth, nodes, ms) in enumerate(searches, 1):
            print(f"{i:>6} {depth:>5} {nodes:>10} {ms:>5} {nodes // max(ms, 1):>6}")
        last = min(10, len(searches))
        _, ref_nodes, ref_ms = searches[last - 1]
        _, first_nodes, first_ms = searches[0]
        ratio = first_nodes / ref_nodes if ref_nodes else 0.0
        speed = (first_nodes / max(first_ms, 1)) / (ref_nodes / max(ref_ms, 1)) if ref_nodes else 0.0
        print(f"first search: {100 * ratio:.0f} % of search {last}'s nodes, {100 * speed:.0f} % of its speed")
        if ratio < args.min_ratio:
            short.append(size)
    if short:
        print(f"\nfirst search below {100 * args.min_ratio:.0f} % at Hash {' '.join(map(str, short))}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
