#!/usr/bin/env python3
"""The time each engine of a fastchess match spent a move, by the move of the game.

Reads the games fastchess wrote (each move's comment ends in the seconds it
took, as in `{+0.95/19 0.440s}`) and prints, for each engine name, the mean
time of its moves in buckets of ten moves counted from the opening's end,
with the number of moves in each. A time use that drains the clock shows as
an engine whose late buckets fall to the increment while its opponent's do
not.

    scripts/time_use.py matches/sprt/NAME/games.pgn [--bucket 10] [--buckets 9]
"""
import argparse
import collections
import re


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pgn")
    ap.add_argument("--bucket", type=int, default=10, help="moves per bucket")
    ap.add_argument("--buckets", type=int, default=9, help="the last bucket takes every later move")
    a = ap.parse_args()
    spent = collections.defaultdict(lambda: collections.defaultdict(list))
    for game in open(a.pgn, encoding="utf-8", errors="replace").read().split("[Event ")[1:]:
        white = re.search(r'\[White "([^"]+)"', game)
        black = re.search(r'\[Black "([^"]+)"', game)
        if not white or not black or "\n\n" not in game:
            continue
        moves = game[game.index("\n\n"):]
        for i, seconds in enumerate(re.findall(r"\{[^}]*?([\d.]+)s\}", moves)):
            engine = (white if i % 2 == 0 else black).group(1)
            spent[engine][min(i // 2 // a.bucket, a.buckets - 1)].append(float(seconds))
    for engine, buckets in sorted(spent.items()):
        cells = (f"{b * a.bucket}-: {sum(t) / len(t):.3f} s ({len(t)})" for b, t in sorted(buckets.items()))
        print(f"{engine}: " + ", ".join(cells))


if __name__ == "__main__":
    main()
