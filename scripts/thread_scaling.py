#!/usr/bin/env python3
"""Nodes per second per thread of a multi-threaded search against one thread.

Searches each position for --movetime ms in a fresh engine, once with one
thread and once with each count of --threads, the counts interleaved
position by position, and prints for each count the mean nodes per second
and its ratio to the one-thread speed times the count (1.0: every thread as
fast as a lone one). The table is 16 MiB per thread, so the threads share
the table that a lone thread of the same Hash per thread would have. Run it
on an idle machine: other work on the cores falls on the many threads more
than on the one.

With --processes it also runs, for each count N, N one-thread engines at
once on the same position, each with its own 16 MiB table: their ratio is
what the machine itself allows N searches (shared caches, memory, clock
speed), the ceiling for N threads of one engine.

    scripts/thread_scaling.py ENGINE [--threads 4 8] [--movetime 5000] [--positions N] [--processes]
"""
import argparse
import subprocess

# Middlegame and endgame positions of the engine's bench set and the field's
# usual test positions.
POSITIONS = [
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R w KQ - 3 9",
    "2r2rk1/pp1bqppp/2n1pn2/3p4/2PP4/P1N1PN2/1P1QBPPP/R4RK1 w - - 1 14",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "6k1/5p2/6p1/8/7p/8/6PP/6K1 b - - 0 1",
    "r2q1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB2BPPP/R2Q1RK1 w - - 2 10",
]


def start(engine, fen, threads, movetime):
    lines = [
        "uci",
        f"setoption name Threads value {threads}",
        f"setoption name Hash value {16 * threads}",
        "isready",
        "position fen " + fen,
        f"go movetime {movetime}",
    ]
    p = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True, bufsize=1)
    p.stdin.write("\n".join(lines) + "\n")
    p.stdin.flush()
    return p


def finish(p):
    """The last nodes per second the engine reported before its bestmove."""
    value = 0
    for line in p.stdout:
        words = line.split()
        if words and words[0] == "bestmove":
            break
        if "nps" in words:
            value = int(words[words.index("nps") + 1])
    p.stdin.write("quit\n")
    p.stdin.flush()
    p.wait()
    return value


def nps(engine, fen, threads, movetime):
    return finish(start(engine, fen, threads, movetime))


def nps_side_by_side(engine, fen, count, movetime):
    """The summed speed of `count` one-thread engines searching at once."""
    engines = [start(engine, fen, 1, movetime) for _ in range(count)]
    return sum(finish(p) for p in engines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine")
    ap.add_argument("--threads", type=int, nargs="+", default=[4, 8])
    ap.add_argument("--movetime", type=int, default=5000)
    ap.add_argument("--positions", type=int, default=len(POSITIONS))
    ap.add_argument("--processes", action="store_true")
    a = ap.parse_args()
    counts = [1] + [t for t in a.threads if t != 1]
    speeds = {t: [] for t in counts}
    apart = {t: [] for t in counts[1:]}
    for fen in POSITIONS[: a.positions]:
        for t in counts:
            speeds[t].append(nps(a.engine, fen, t, a.movetime))
            if a.processes and t != 1:
                apart[t].append(nps_side_by_side(a.engine, fen, t, a.movetime))
    one = sum(speeds[1]) / len(speeds[1])
    print(f"1 thread: {one:,.0f} nodes per second (mean of {len(speeds[1])} positions, {a.movetime} ms each)")
    for t in counts[1:]:
        mean = sum(speeds[t]) / len(speeds[t])
        print(f"{t} threads: {mean:,.0f} nodes per second, {mean / (t * one):.3f} of {t} lone threads")
        if a.processes:
            side = sum(apart[t]) / len(apart[t])
            print(f"{t} one-thread engines at once: {side:,.0f} nodes per second together, "
                  f"{side / (t * one):.3f} of {t} lone threads")


if __name__ == "__main__":
    main()
