#!/usr/bin/env python3
"""Writes the Chess960 opening books of books/.

books/chess960.epd: the 960 start positions of Fischer random chess in the
standard numbering (Scharnagl's scheme, 0 to 959; 518 is the standard game's
start), one full FEN per line, castling in X-FEN (KQkq).

books/dfrc.epd: double Chess960 positions, where White's and Black's back
ranks are drawn on their own (Black's is not White's mirror), castling in
Shredder-FEN (the rooks' files). Drawn with a fixed seed from the 960 x 960
pairs, each pair once, the 960 mirrored ones left out (chess960.epd has
them); the same run always writes the same file.

    scripts/make_chess960_books.py [--dfrc-count N] [--seed S] [--out books]
"""
import argparse
import os

MASK64 = (1 << 64) - 1

# Scharnagl's table for the two knights on the five squares left after the
# bishops and the queen.
KNIGHTS = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)]


def back_rank(n):
    """The white back rank of start position n, files a to h, as letters."""
    if not 0 <= n < 960:
        raise ValueError("start positions are numbered 0 to 959")
    rank = [None] * 8
    n, light = divmod(n, 4)
    rank[2 * light + 1] = "B"  # b, d, f or h
    n, dark = divmod(n, 4)
    rank[2 * dark] = "B"  # a, c, e or g
    n, queen = divmod(n, 6)
    empty = [f for f in range(8) if rank[f] is None]
    rank[empty[queen]] = "Q"
    empty = [f for f in range(8) if rank[f] is None]
    for i in KNIGHTS[n]:
        rank[empty[i]] = "N"
    empty = [f for f in range(8) if rank[f] is None]
    for f, piece in zip(empty, "RKR"):
        rank[f] = piece
    return "".join(rank)


def shredder_rights(rank):
    """The castling files of a back rank, short side first, as upper case."""
    rooks = [f for f, p in enumerate(rank) if p == "R"]
    return "ABCDEFGH"[rooks[1]] + "ABCDEFGH"[rooks[0]]


def fen(white, black, rights):
    return f"{black.lower()}/pppppppp/8/8/8/8/PPPPPPPP/{white} w {rights} - 0 1"


def splitmix64(state):
    """The next state and output of SplitMix64: a generator that is the same
    in every Python."""
    state = (state + 0x9E3779B97F4A7C15) & MASK64
    z = state
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK64
    return state, z ^ (z >> 31)


def dfrc_pairs(count, seed):
    """`count` distinct (white, black) numbers with white != black."""
    state = seed
    pairs, seen = [], set()
    while len(pairs) < count:
        state, r = splitmix64(state)
        pair = ((r >> 32) % 960, (r & 0xFFFFFFFF) % 960)
        if pair[0] == pair[1] or pair in seen:
            continue
        seen.add(pair)
        pairs.append(pair)
    return pairs


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dfrc-count", type=int, default=2000)
    parser.add_argument("--seed", type=int, default=960)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "books"))
    args = parser.parse_args()

    assert back_rank(518) == "RNBQKBNR" and back_rank(0) == "BBQNNRKR"
    ranks = [back_rank(n) for n in range(960)]
    assert len(set(ranks)) == 960
    with open(os.path.join(args.out, "chess960.epd"), "w") as out:
        for rank in ranks:
            out.write(fen(rank, rank, "KQkq") + "\n")
    with open(os.path.join(args.out, "dfrc.epd"), "w") as out:
        for w, b in dfrc_pairs(args.dfrc_count, args.seed):
            rights = shredder_rights(ranks[w]) + shredder_rights(ranks[b]).lower()
            out.write(fen(ranks[w], ranks[b], rights) + "\n")


if __name__ == "__main__":
    main()
