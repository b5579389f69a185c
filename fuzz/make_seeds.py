#!/usr/bin/env python3
"""Writes the seed corpora: the FENs of tests/chess/perft.txt plus a few odd
ones for the FEN fuzzer, and typical GUI sessions for the command fuzzer.
Usage: fuzz/make_seeds.py [OUTDIR]   (writes OUTDIR/fen and OUTDIR/uci;
OUTDIR defaults to fuzz/corpus, the seeds kept in the repository)"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

EXTRA_FENS = [
    "4k3/8/8/8/8/8/8/4K3 w KQkq - 0 1",
    "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1",
    "4k3/8/8/8/8/8/8/4K3 b - e3 255 65535",
    "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 99 50",
    "4k3/P7/8/8/8/8/p7/4K3 w - - 0 1",
    "4k3/8/8/8/8/8/8/4K3\u3000w\u00a0- -\t0 1",
]

SESSIONS = [
    "uci\nisready\nucinewgame\nposition startpos\ngo perft 2\nquit\n",
    "position startpos moves e2e4 e7e5 g1f3 b8c6 f1b5 a7a6\nzobrist\neval\n",
    "setoption name Hash value 32\nsetoption name Threads value 4\nisready\n",
    "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1 moves e1g1 e8c8\n"
    "go perft 1\n",
    "position fen 8/8/1k6/2b5/2pP4/8/5K2/8 b - d3 0 1 moves c4d3\nzobrist\n",
    "position fen 4k3/P7/8/8/8/8/8/4K3 w - - 0 1 moves a7a8q e8d7\ngo perft 2\n",
    "position startpos moves e2e4 e7e5 e1e2\nposition startpos moves e2e5\nzobrist\n",
    "position fen 4k3/8/8/8/8/8/8/4K3 w - - 0\ngo wtime 1000 btime 1000\nstop\n",
    "setoption name Hash value 99999999999\nsetoption name Clear Hash\ngo perft\ngo perft x\n",
    "ucinewgame\r\nposition startpos moves g1f3 g8f6\r\ngo perft 3\r\n",
]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "fuzz", "corpus")
    fen_dir = os.path.join(out, "fen")
    uci_dir = os.path.join(out, "uci")
    os.makedirs(fen_dir, exist_ok=True)
    os.makedirs(uci_dir, exist_ok=True)
    fens = []
    with open(os.path.join(ROOT, "tests", "chess", "perft.txt")) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                fens.append(line.split(";")[0].strip())
    fens += EXTRA_FENS
    for i, fen in enumerate(fens):
        with open(os.path.join(fen_dir, "fen_%02d" % i), "wb") as f:
            f.write(fen.encode())
    for i, session in enumerate(SESSIONS):
        with open(os.path.join(uci_dir, "session_%02d" % i), "wb") as f:
            f.write(session.encode())


if __name__ == "__main__":
    main()
