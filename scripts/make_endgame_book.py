#!/usr/bin/env python3
"""Writes an opening book of 6-8-piece endgames taken from the engine's games.

From each game of the PGN files (fastchess's, with the engines' scores in the
move comments) it takes one position, drawn at random among those with 6 to 8
pieces, kings counted, just after a capture or a pawn move (the fifty-move
count at 0) whose score (either side's) lies from --min-score to --max-score
pawns: endings that are still to be played, where tables change the result
only once the game comes down to 5 pieces. Moves are read by the engine itself: for each ply it lists the legal
moves ("go perft 1") and shows the position ("d"), and the SAN of the PGN is
matched against them. Positions are written once each, in an order shuffled
with a fixed seed, so the same games always give the same file.

    scripts/make_endgame_book.py ENGINE OUT.epd PGN... [--count N] [--seed S] [--min-score P] [--max-score P]
"""
import argparse
import random
import re
import subprocess

START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


class Engine:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(self, s):
        self.p.stdin.write(s + "\n")

    def position(self, fen, moves):
        """The FEN and the legal moves after `moves` from `fen`."""
        self.send("position fen " + fen + (" moves " + " ".join(moves) if moves else ""))
        self.send("go perft 1")
        self.send("d")
        self.send("isready")
        legal, now = [], None
        for line in self.p.stdout:
            line = line.strip()
            if line == "readyok":
                break
            m = re.match(r"^([a-h][1-8][a-h][1-8][nbrq]?): 1$", line)
            if m:
                legal.append(m.group(1))
            elif line.startswith("Fen: "):
                now = line[5:]
        return now, legal


def board_of(fen):
    rows = fen.split()[0].split("/")
    board = {}
    for r, row in enumerate(rows):
        f = 0
        for c in row:
            if c.isdigit():
                f += int(c)
            else:
                board["abcdefgh"[f] + str(8 - r)] = c
                f += 1
    return board


def match_san(san, fen, legal):
    """The legal move (UCI) that `san` names, or None."""
    san = re.sub(r"[+#!?]+$", "", san)
    board = board_of(fen)
    if san in ("O-O", "O-O-O"):
        # The king's move two files over, or onto its own rook.
        for u in legal:
            king, target = board.get(u[:2], ""), board.get(u[2:4], "")
            if king.upper() != "K":
                continue
            onto_rook = target.upper() == "R" and target.isupper() == king.isupper()
            if (abs(ord(u[2]) - ord(u[0])) >= 2 or onto_rook) and (u[2] > u[0]) == (san == "O-O"):
                return u
        return None
    m = re.match(r"^([NBRQK])?([a-h])?([1-8])?x?([a-h][1-8])(?:=?([NBRQ]))?$", san)
    if not m:
        return None
    piece, ffile, frank, to, promo = m.groups()
    piece = piece or "P"
    found = [u for u in legal
             if u[2:4] == to and board.get(u[:2], "").upper() == piece
             and (ffile is None or u[0] == ffile) and (frank is None or u[1] == frank)
             and (u[4:] == (promo or "").lower())]
    return found[0] if len(found) == 1 else None


def games(path):
    text = open(path).read()
    for g in re.split(r"\n(?=\[Event )", text):
        fen = re.search(r'\[FEN "([^"]+)"\]', g)
        body = re.sub(r"^\[.*\]$", "", g, flags=re.M)
        tokens = re.findall(r"\{[^}]*\}|[^\s{}]+", body)
        moves = []  # (san, score comment)
        for t in tokens:
            if t.startswith("{"):
                if moves:
                    moves[-1] = (moves[-1][0], t)
            elif re.match(r"^\d+\.+$", t) or t in ("1-0", "0-1", "1/2-1/2", "*"):
                continue
            else:
                moves.append((re.sub(r"^\d+\.+", "", t), ""))
        yield (fen.group(1) if fen else START), moves


def score_of(comment):
    m = re.match(r"\{([+-]?)(M?)(\d+(?:\.\d+)?)", comment)
    if not m:
        return None
    return 1000.0 if m.group(2) else float(m.group(3))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("engine")
    ap.add_argument("out")
    ap.add_argument("pgn", nargs="+")
    ap.add_argument("--count", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=28)
    ap.add_argument("--min-score", type=float, default=0.0)
    ap.add_argument("--max-score", type=float, default=2.0)
    a = ap.parse_args()
    all_games = [g for p in sorted(a.pgn) for g in games(p)]
    rng = random.Random(a.seed)
    rng.shuffle(all_games)
    engine = Engine(a.engine)
    seen, out = set(), []
    for start, moves in all_games:
        if len(out) >= a.count:
            break
        played, candidates = [], []
        fen, legal = engine.position(start, played)
        for san, comment in moves:
            u = match_san(san, fen, legal)
            if u is None:
                break
            played.append(u)
            fen, legal = engine.position(start, played)
            men = sum(c.isalpha() for c in fen.split()[0])
            if men < 6:
                break
            s = score_of(comment)
            if men <= 8 and fen.split()[4] == "0" and s is not None and a.min_score <= s <= a.max_score and legal:
                candidates.append(fen)
        if candidates:
            fen = rng.choice(candidates)
            key = " ".join(fen.split()[:4])
            if key not in seen:
                seen.add(key)
                out.append(fen)
    engine.send("quit")
    with open(a.out, "w") as f:
        f.write("\n".join(out) + "\n")
    print(f"{len(out)} positions from {len(all_games)} games")


if __name__ == "__main__":
    main()
