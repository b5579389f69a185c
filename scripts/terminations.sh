#!/usr/bin/env bash
# How the games of fastchess PGN files ended, from their [Termination] tags,
# one line per file: the count of each kind, and for the kinds that are a
# fault (time forfeit, illegal move, abandoned, unterminated) which engine
# lost those games. Match results hide these; read them next to the result.
#
#   scripts/terminations.sh FILE.pgn...
#
# Exits with status 2 when a file cannot be read, and 1 when a game ended by
# a fault, so that a script can stop on it; 0 otherwise.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 FILE.pgn..." >&2
    exit 2
fi

status=0
for pgn in "$@"; do
    [ -r "$pgn" ] || { echo "cannot read $pgn" >&2; exit 2; }
    awk -v file="$pgn" '
        function tag(line) {
            sub(/^\[[A-Za-z]+ "/, "", line)
            sub(/"\][ \t\r]*$/, "", line)
            return line
        }
        # A game is counted once its tags are all read: at the next game and
        # at the end of the file.
        function count_game() {
            if (!in_game) return
            games++
            if (term == "") term = "missing"
            n[term]++
            if (term != "normal" && term != "adjudication") {
                loser = result == "1-0" ? black : result == "0-1" ? white : "no result"
                lost[term "|" loser]++
            }
            in_game = 0; white = black = result = term = ""
        }
        # What loses games by a fault, and who lost them.
        function faults(kind,    out, key, parts, sep) {
            out = kind " " (n[kind] + 0)
            if (n[kind] == 0) return out
            out = out " (lost by"
            sep = " "
            for (key in lost) {
                split(key, parts, "|")
                if (parts[1] == kind) { out = out sep parts[2] " " lost[key]; sep = ", " }
            }
            return out ")"
        }
        /^\[Event "/ { count_game(); in_game = 1 }
        /^\[White "/ { white = tag($0) }
        /^\[Black "/ { black = tag($0) }
        /^\[Result "/ { result = tag($0) }
        /^\[Termination "/ { term = tag($0) }
        END {
            count_game()
            line = file ": " (games + 0) " games; normal " (n["normal"] + 0) ", adjudication " (n["adjudication"] + 0)
            bad = 0
            split("time forfeit|illegal move|abandoned|unterminated|missing", kinds, "|")
            for (i = 1; i <= 5; i++) {
                if (kinds[i] == "missing" && n["missing"] == 0) continue
                line = line "; " faults(kinds[i])
                bad += n[kinds[i]]
            }
            for (kind in n)
                if (kind !~ /^(normal|adjudication|time forfeit|illegal move|abandoned|unterminated|missing)$/) {
                    line = line "; " faults(kind)
                    bad += n[kind]
                }
            print line
            exit (bad > 0 ? 1 : 0)
        }
    ' "$pgn" || status=1
done
exit "$status"
