#!/usr/bin/env bash
# docs/search-log.svg from the table of docs/search-log.md: the cumulative
# Elo of the steps that passed their SPRT, each step's own Elo added to the
# ones before it, with the error bars added in quadrature. Self-play figures:
# they overstate what the same steps gain against other engines.
#   scripts/plot_search_log.sh [LOG.md] [OUT.svg]
# Needs gnuplot (Debian: gnuplot-nox).
set -euo pipefail
cd "$(dirname "$0")/.."
log=${1:-docs/search-log.md}
out=${2:-docs/search-log.svg}
command -v gnuplot >/dev/null 2>&1 || { echo "gnuplot is not installed: apt-get install gnuplot-nox" >&2; exit 2; }

data=$(mktemp)
trap 'rm -f "$data"' EXIT
# Rows between the markers (a step numbered 7, or 7b for a retune of it);
# columns: # | commit | change | bounds | tc |
# games | W-D-L | Elo | LLR | result. Elo reads "+12.3 ± 4.5".
awk -F'|' '
    /<!-- steps -->/ { on = 1; next }
    /<!-- end of steps -->/ { on = 0 }
    on && $2 ~ /^ *[0-9]+[a-z]? *$/ {
        result = $11; gsub(/^ +| +$/, "", result)
        if (result !~ /^(H1|passed)/) next
        # In order: "for (i in e)" walks an array in no set order.
        elo = $9; gsub(/±|\+/, " ", elo); count = split(elo, e, " +")
        n = 0; for (i = 1; i <= count; i++) if (e[i] != "") v[++n] = e[i]
        sum += v[1]; var += v[2] * v[2]
        label = $3; gsub(/^ +| +$/, "", label); gsub(/, */, "+", label)
        printf "%d %.2f %.2f %s\n", ++step, sum, sqrt(var), label
        delete v
    }' "$log" >"$data"
[ -s "$data" ] || { echo "no passed step in $log" >&2; exit 1; }

gnuplot <<GP
set terminal svg size 900,450 dynamic noenhanced font "sans,12"
set output "$out"
set title "Search steps: cumulative self-play Elo of the passed SPRTs"
set xlabel "step (commit)"
set ylabel "Elo over the search before the first step"
set grid
set key top left
set xtics rotate by -35
set offsets 0.5, 0.5, 0, 0
plot "$data" using 1:2:3:xtic(4) with yerrorlines pointtype 7 title "cumulative Elo (95 % bars)"
GP
echo "wrote $out"
