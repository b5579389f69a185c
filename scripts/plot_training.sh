#!/usr/bin/env bash
# Plots of the network's history, with gnuplot (Debian: gnuplot-nox):
#   scripts/plot_training.sh                    docs/generations.svg from docs/generations.csv
#                                               and docs/opponents.csv
#   scripts/plot_training.sh losses RUN.csv OUT.svg
#                                               one training run's losses per epoch (the CSV
#                                               tarvix_train writes beside its network)
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v gnuplot >/dev/null 2>&1; then
    echo "gnuplot is not installed: apt-get install gnuplot-nox" >&2
    exit 2
fi

if [ "${1:-}" = "losses" ]; then
    [ $# -eq 3 ] || { echo "usage: $0 losses RUN.csv OUT.svg" >&2; exit 2; }
    gnuplot <<GP
set terminal svg size 800,450 dynamic noenhanced font "sans,12"
set output "$3"
set datafile separator ","
set key autotitle columnhead top right
set title "Training and validation loss per epoch ($(basename "$2"))"
set xlabel "epoch"
set ylabel "loss (log scale)"
set logscale y
set grid
plot "$2" using 1:3 with linespoints title "training", \
     "$2" using 1:4 with linespoints title "validation"
GP
    echo "wrote $3"
    exit 0
fi

# One series per opponent and time control, in the order docs/opponents.csv
# first names them, so that a new opponent or a new generation's rows join the
# plot without touching this script. Each series sits a little to the right of
# the one before it so that the error bars of one generation do not overlap.
series=$(awk -F, '!/^#/ && NF >= 6 && !seen[$2 "," $6]++ { print $2 "," $6 }' docs/opponents.csv)
plot='plot "docs/generations.csv" using 1:3:4 with yerrorbars pointtype 7 title "against the previous generation"'
i=0
while IFS=, read -r opponent tc; do
    i=$((i + 1))
    plot+=", \"docs/opponents.csv\" using (\$1+0.05*$i):(pick(\"$opponent\", \"$tc\")):4"
    plot+=" with yerrorbars pointtype $((i + 3)) title \"$opponent ($tc)\""
done <<< "$series"

{
    cat <<'GP'
set terminal svg size 1150,550 dynamic noenhanced font "sans,12"
set output "docs/generations.svg"
set datafile separator ","
set title "Elo of each generation's network: against the one before it, and against fixed opponents"
set xlabel "generation"
set ylabel "Elo (95 % error bars)"
pick(opponent, tc) = (strcol(2) eq opponent && strcol(6) eq tc) ? column(3) : NaN
set xrange [0.5:*]
set offsets 0, 0.8, 0, 0
set xtics 1
set grid
set key outside right top
# Twelve colours that tell the series apart (gnuplot's own eight repeat).
colours = "#9400d3 #009e73 #56b4e9 #e69f00 #c0b000 #0072b2 #e51e10 #000000 #a0522d #ff69b4 #708090 #228b22"
set for [i = 1:words(colours)] linetype i linecolor rgb word(colours, i)
GP
    echo "$plot"
} | gnuplot
echo "wrote docs/generations.svg"
