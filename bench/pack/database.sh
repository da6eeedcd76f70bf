#!/usr/bin/env bash
# Writes a database of GAMES games to FILE: copies of random20k.pgn whose
# players are renamed per copy ("Random White 898" becomes "Random White
# 898 c7" in copy 7), so that every game, player and identifier is new.
# With PLIES, every game stops after that many plies (and ends "*"), so
# that more games fit one archive: 10,000,000 games of 20 plies do.
#
#   bench/pack/database.sh FILE [GAMES] [PLIES]
#   (GAMES defaults to 2,000,000; PLIES to whole games)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
games=${2:-2000000}
plies=${3:-0}
pgn=${LUMITRACE_SHARED_DIR:-$here/../shared}/data/pgn/random20k.pgn
awk -v games="$games" -v plies="$plies" '
  # The line of movetext as far as the game goes, "" past its end.
  function cut(l,    n, t, i, kept, number) {
    if (stopped) return ""
    n = split(l, t, " ")
    kept = ""
    for (i = 1; i <= n; ++i) {
      number = t[i] ~ /^[0-9]+\.+$/
      if (number ? played >= plies : t[i] !~ /^(\*|1-0|0-1|1\/2-1\/2)$/ && ++played > plies) {
        stopped = 1
        return kept (kept == "" ? "" : " ") "*"
      }
      kept = kept (kept == "" ? "" : " ") t[i]
    }
    return kept
  }
  { line[NR] = $0 }
  END {
    made = 0
    for (copy = 1; made < games; ++copy) {
      for (i = 1; i <= NR; ++i) {
        l = line[i]
        if (l ~ /^\[Event /) {
          if (made == games) exit
          ++made
          played = stopped = 0
        }
        if (copy > 1 && l ~ /^\[(White|Black) "/) sub(/"\]$/, " c" copy "\"]", l)
        if (plies > 0 && l != "" && l !~ /^\[/) {
          l = cut(l)
          if (l == "") continue
        }
        print l
      }
    }
  }' "$pgn" >"$out"
