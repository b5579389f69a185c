#!/usr/bin/env python3
"""Compares Tarvix's Chess960 move generation with a reference engine's
(Debian's stockfish by default, with UCI_Chess960 on) through their "go
perft" counts.

    scripts/chess960_perft.py starts [--depth 4] [--book books/chess960.epd]
        perft of every position of the book (all 960 start positions by
        default) to that depth;
    scripts/chess960_perft.py games [--games 200] [--depth 4] [--seed 1]
        random games from the Chess960 and double Chess960 books, biased
        towards castling and away from early king and rook moves, so that
        castling rights live long: at every ply both engines must list the
        same legal moves (castling written as the king taking its rook), and
        every fourth ply and every ply with a castling move the perft to
        that depth must agree. Positions where castling is possible are
        printed as "case FEN;counts" lines (depths 1 to --depth), for the
        unit tests' table.

Exits 1 on the first difference, with the divide of both engines.
"""
import argparse
import os
import random
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")


class Engine:
    def __init__(self, path, done_prefix):
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1)
        self.done_prefix = done_prefix
        self.send("uci")
        self.until("uciok")
        self.send("setoption name UCI_Chess960 value true")

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def until(self, prefix):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit(f"engine ended: {lines[-5:]}; {self.proc.stderr.read()}")
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def divide(self, position, depth):
        """{move: nodes} and the total."""
        self.send(position)
        self.send(f"go perft {depth}")
        lines = self.until(self.done_prefix)
        moves = {}
        for line in lines[:-1]:
            if ": " in line and len(line.split(": ")[0]) in (4, 5):
                move, nodes = line.split(": ")
                moves[move] = int(nodes)
        return moves, int(lines[-1].split()[1 if self.done_prefix == "Nodes:" else 2].rstrip(","))

    def fen(self, position):
        self.send(position)
        self.send("d")
        lines = self.until("Checkers:")
        return next(line[5:] for line in lines if line.startswith("Fen: "))

    def close(self):
        self.send("quit")
        self.proc.wait()


def read_book(path):
    with open(path) as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def compare(ours, ref, position, depth):
    mine, total = ours.divide(position, depth)
    theirs, ref_total = ref.divide(position, depth)
    if mine != theirs or total != ref_total:
        print(f"DIFFERENCE at depth {depth}: {position}\n  tarvix {total}, reference {ref_total}")
        for m in sorted(set(mine) | set(theirs)):
            if mine.get(m) != theirs.get(m):
                print(f"  {m}: tarvix {mine.get(m)}, reference {theirs.get(m)}")
        sys.exit(1)
    return total


def board_of(fen):
    board = {}
    for r, row in enumerate(fen.split()[0].split("/")):
        f = 0
        for c in row:
            if c.isdigit():
                f += int(c)
            else:
                board["abcdefgh"[f] + str(8 - r)] = c
                f += 1
    return board


def is_castling(board, move):
    piece, target = board.get(move[:2], ""), board.get(move[2:4], "")
    return piece in "Kk" and piece != "" and target == ("R" if piece == "K" else "r")


def starts(args, ours, ref):
    for n, fen in enumerate(read_book(args.book)):
        total = compare(ours, ref, f"position fen {fen}", args.depth)
        if n % 100 == 0:
            print(f"{n}: {fen} {total}", flush=True)
    print("all equal")


def games(args, ours, ref):
    rng = random.Random(args.seed)
    books = [read_book(os.path.join(ROOT, "books", b)) for b in ("chess960.epd", "dfrc.epd")]
    compared = 0
    for game in range(args.games):
        start = rng.choice(books[game % 2])
        moves = []
        for ply in range(args.plies):
            position = f"position fen {start}" + (" moves " + " ".join(moves) if moves else "")
            fen = ref.fen(position)
            board = board_of(fen)
            mine, _ = ours.divide(position, 1)
            theirs, _ = ref.divide(position, 1)
            if set(mine) != set(theirs):
                print(f"DIFFERENT MOVES: {position}\n  tarvix only {set(mine) - set(theirs)}"
                      f"\n  reference only {set(theirs) - set(mine)}")
                sys.exit(1)
            if not mine:
                break
            castles = [m for m in mine if is_castling(board, m)]
            if castles or ply % 4 == 0:
                counts = [compare(ours, ref, position, d) for d in range(1, args.depth + 1)]
                compared += 1
                if castles:
                    print(f"case {fen};{';'.join(map(str, counts))}", flush=True)
            weights = [20.0 if m in castles else 0.2 if board[m[:2]] in "KkRr" else 1.0 for m in mine]
            moves.append(rng.choices(list(mine), weights)[0])
        print(f"game {game}: {len(moves)} plies, {compared} positions compared", file=sys.stderr, flush=True)
    print("all equal")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["starts", "games"])
    parser.add_argument("--depth", type=int, default=4)
    parser.add_argument("--book", default=os.path.join(ROOT, "books", "chess960.epd"))
    parser.add_argument("--games", type=int, default=200)
    parser.add_argument("--plies", type=int, default=60)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--tarvix", default=os.path.join(ROOT, "build", "tarvix"))
    parser.add_argument("--reference", default="/usr/games/stockfish")
    args = parser.parse_args()
    ours, ref = Engine(args.tarvix, "Nodes:"), Engine(args.reference, "Nodes searched:")
    (starts if args.mode == "starts" else games)(args, ours, ref)
    ours.close()
    ref.close()


if __name__ == "__main__":
    main()
