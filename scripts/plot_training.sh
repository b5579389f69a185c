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

gnuplot <<'GP'
set terminal svg size 1150,550 dynamic noenhanced font "sans,12"
set output "docs/generations.svg"
set datafile separator ","
set title "Elo of each generation's network: against the one before it, and against fixed opponents"
set xlabel "generation"
set ylabel "Elo (95 % error bars)"
# One series per opponent, picked by its label (the second column), so that
# rows of later generations join their series without touching this script.
pick(label) = (strcol(2) eq label) ? column(3) : NaN
set xrange [0.5:*]
set offsets 0, 0.8, 0, 0
set xtics 1
set grid
set key outside right top
plot "docs/generations.csv" using 1:3:4 with yerrorbars pointtype 7 title "against the previous generation", \
     "docs/opponents.csv" using ($1+0.15):(pick("glaurung")):4 with yerrorbars pointtype 5 title "glaurung (5+0.05)", \
     "docs/opponents.csv" using ($1+0.2):(pick("toga2")):4 with yerrorbars pointtype 9 title "toga2 (5+0.05)", \
     "docs/opponents.csv" using ($1+0.25):(pick("stockfish UCI_Elo 2100")):4 with yerrorbars pointtype 11 title "stockfish UCI_Elo 2100", \
     "docs/opponents.csv" using ($1+0.3):(pick("stockfish UCI_Elo 2300")):4 with yerrorbars pointtype 13 title "stockfish UCI_Elo 2300", \
     "docs/opponents.csv" using ($1+0.35):(pick("stockfish UCI_Elo 2400 (10+0.1)")):4 with yerrorbars pointtype 15 title "stockfish UCI_Elo 2400 (10+0.1)", \
     "docs/opponents.csv" using ($1+0.4):(pick("glaurung (10+0.1)")):4 with yerrorbars pointtype 4 title "glaurung (10+0.1)", \
     "docs/opponents.csv" using ($1+0.45):(pick("toga2 (10+0.1)")):4 with yerrorbars pointtype 8 title "toga2 (10+0.1)", \
     "docs/opponents.csv" using ($1+0.5):(pick("stockfish UCI_Elo 2200 (10+0.1)")):4 with yerrorbars pointtype 10 title "stockfish UCI_Elo 2200 (10+0.1)", \
     "docs/opponents.csv" using ($1+0.55):(pick("stockfish UCI_Elo 2600 (10+0.1)")):4 with yerrorbars pointtype 12 title "stockfish UCI_Elo 2600 (10+0.1)"
GP
echo "wrote docs/generations.svg"
