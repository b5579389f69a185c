#!/usr/bin/env python3
"""Nodes per second of the engine with and without endgame tables.

Every position of the EPD files is searched for --movetime ms by a fresh
engine (one thread, 16 MiB), once with SyzygyPath set to FOLDER and once
without, the two in an order that alternates from one search to the next, and
the whole set --rounds times, so that the load of the machine falls alike on
both. Prints per file the mean nodes per second of each side, the mean and
the spread (smallest, largest) of the per-position ratios, and the tbhits.

    scripts/tablebase_speed.py ENGINE FOLDER EPD... [--movetime MS] [--rounds R] [--take N] [--pieces N]
"""
import argparse
import statistics
import subprocess


def search(engine, fen, movetime, folder):
    lines = ["uci", "setoption name Threads value 1", "setoption name Hash value 16"]
    if folder:
        lines.append("setoption name SyzygyPath value " + folder)
    lines += ["isready", "position fen " + fen, f"go movetime {movetime}"]
    p = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True, bufsize=1)
    p.stdin.write("\n".join(lines) + "\n")
    p.stdin.flush()
    nps = tbhits = 0
    for line in p.stdout:
        words = line.split()
        if words and words[0] == "bestmove":
            break
        for key in ("nps", "tbhits"):
            if key in words:
                value = int(words[words.index(key) + 1])
                if key == "nps":
                    nps = value
                else:
                    tbhits = value
    p.stdin.write("quit\n")
    p.stdin.flush()
    p.wait()
    return nps, tbhits


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine")
    ap.add_argument("folder")
    ap.add_argument("epd", nargs="+")
    ap.add_argument("--movetime", type=int, default=2000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--take", type=int, default=20, help="positions per file, spread evenly over it")
    ap.add_argument("--pieces", type=int, default=0, help="only positions of this many pieces, kings counted")
    a = ap.parse_args()
    for path in a.epd:
        fens = [l.strip() for l in open(path) if l.strip()]
        if a.pieces:
            fens = [f for f in fens if sum(c.isalpha() for c in f.split()[0]) == a.pieces]
        step = max(1, len(fens) // a.take)
        fens = fens[::step][:a.take]
        runs = {(i, w): [] for i in range(len(fens)) for w in (False, True)}
        hits = []
        turn = 0
        for _ in range(a.rounds):
            for i, fen in enumerate(fens):
                for with_tables in ((False, True) if turn % 2 == 0 else (True, False)):
                    nps, tbhits = search(a.engine, fen, a.movetime, a.folder if with_tables else "")
                    runs[(i, with_tables)].append(nps)
                    if with_tables:
                        hits.append(tbhits)
                turn += 1
        without = statistics.mean(v for i in range(len(fens)) for v in runs[(i, False)])
        with_ = statistics.mean(v for i in range(len(fens)) for v in runs[(i, True)])
        ratios = [statistics.mean(runs[(i, True)]) / statistics.mean(runs[(i, False)]) for i in range(len(fens))]
        rounds = [statistics.mean(runs[(i, True)][r] / runs[(i, False)][r] for i in range(len(fens)))
                  for r in range(a.rounds)]
        print(f"{path}: {len(fens)} positions x {a.rounds} rounds, {a.movetime} ms each")
        print(f"  nps without tables {without:,.0f}, with {with_:,.0f}: {100 * (with_ / without - 1):+.1f} %")
        print(f"  per position with/without: mean {statistics.mean(ratios):.3f}, "
              f"min {min(ratios):.3f}, max {max(ratios):.3f}")
        print(f"  per round (mean over positions): " + ", ".join(f"{r:.3f}" for r in rounds))
        print(f"  tbhits per search: mean {statistics.mean(hits):,.0f}")
        for i, fen in enumerate(fens):
            print(f"    {ratios[i]:.3f}  {statistics.mean(runs[(i, False)]):>10,.0f} "
                  f"{statistics.mean(runs[(i, True)]):>10,.0f}  {fen}")


if __name__ == "__main__":
    main()
