#!/usr/bin/env bash
# Writes a database of GAMES games to FILE: copies of random20k.pgn whose
# players are renamed per copy ("Random White 898" becomes "Random White
# 898 c7" in copy 7), so that every game, player and identifier is new.
#
#   bench/pack/database.sh FILE [GAMES]    (GAMES defaults to 2,000,000)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
games=${2:-2000000}
pgn=${LUMITRACE_SHARED_DIR:-$here/../shared}/data/pgn/random20k.pgn
awk -v games="$games" '
  { line[NR] = $0 }
  END {
    made = 0
    for (copy = 1; made < games; ++copy) {
      for (i = 1; i <= NR; ++i) {
        l = line[i]
        if (l ~ /^\[Event /) { if (made == games) exit; ++made }
        if (copy > 1 && l ~ /^\[(White|Black) "/) sub(/"\]$/, " c" copy "\"]", l)
        print l
      }
    }
  }' "$pgn" >"$out"
