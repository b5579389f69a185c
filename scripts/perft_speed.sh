#!/usr/bin/env bash
# Perft speed side by side with a reference engine (Debian's stockfish
# package by default), single thread, on the start position to depth 6 and
# the "Kiwipete" position to depth 5. Prints each engine's wall time and the
# ratio reference/ours (above 1 means we are faster).
#
#   scripts/perft_speed.sh [path/to/tarvix] [path/to/reference]
set -euo pipefail
cd "$(dirname "$0")/.."
ours="${1:-./build/tarvix}"
ref="${2:-$(command -v stockfish || echo /usr/games/stockfish)}"
[ -x "$ours" ] || { echo "no engine at $ours (build it first)" >&2; exit 1; }
[ -x "$ref" ] || { echo "no reference engine at $ref (apt-get install stockfish)" >&2; exit 1; }

now() { date +%s.%N; }
run() {  # engine fen depth -> seconds and node count
    local t0 t1 out
    t0=$(now)
    out=$(printf 'position fen %s\ngo perft %s\nquit\n' "$2" "$3" | "$1" 2>/dev/null)
    t1=$(now)
    nodes=$(printf '%s\n' "$out" | sed -n 's/^Nodes: \([0-9]*\),.*/\1/p; s/^Nodes searched: \([0-9]*\)/\1/p' | tail -1)
    echo "$(echo "$t1 - $t0" | bc -l) $nodes"
}

printf '%-10s %-6s %12s %10s %10s %7s\n' position depth nodes ours ref ratio
for test_case in "startpos|rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1|6" \
            "kiwipete|r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1|5"; do
    IFS='|' read -r name fen depth <<<"$test_case"
    read -r t_ours n_ours <<<"$(run "$ours" "$fen" "$depth")"
    read -r t_ref n_ref <<<"$(run "$ref" "$fen" "$depth")"
    [ "$n_ours" = "$n_ref" ] || echo "node counts differ: $n_ours vs $n_ref" >&2
    printf '%-10s %-6s %12s %9.3fs %9.3fs %7.2f\n' "$name" "$depth" "$n_ours" "$t_ours" "$t_ref" \
        "$(echo "$t_ref / $t_ours" | bc -l)"
done
