#!/usr/bin/env bash
# Packing speed and memory, side by side in one run: lumitrace-pack packing
# random20k.pgn into a data directory, and pgn-extract (the baseline)
# converting the same file to long algebraic notation. Then peak memory of
# the packer for 355 games against 20,000.
#
#   bench/pack/compare.sh [build-folder] [rounds]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/bench-pack}
rounds=${2:-5}
pgn=${LUMITRACE_SHARED_DIR:-$here/../shared}/data/pgn

install() {
  if ((EUID == 0)); then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null
  else
    sudo -n DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null
  fi
}
extract=$(command -v pgn-extract || echo /usr/games/pgn-extract)
[[ -x $extract ]] || { install pgn-extract; extract=$(command -v pgn-extract || echo /usr/games/pgn-extract); }
[[ -x /usr/bin/time ]] || install time
command -v bc >/dev/null || install bc

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMITRACE_GUI=OFF \
  -DLUMITRACE_TESTS=OFF -DLUMITRACE_BENCH=OFF >/dev/null
cmake --build "$build" -j 4 -t lumitrace-pack >/dev/null
pack=$build/tools/pack/lumitrace-pack

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall seconds of one command, its output thrown away.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

: >"$work/pack.times"
: >"$work/extract.times"
for ((i = 0; i < rounds; i++)); do
  seconds "$pack" -q --out "$work/Data" "$pgn/random20k.pgn" >>"$work/pack.times"
  seconds "$extract" -s -Wlalg -o "$work/lalg.pgn" "$pgn/random20k.pgn" >>"$work/extract.times"
done
p=$(median <"$work/pack.times")
e=$(median <"$work/extract.times")
printf 'random20k.pgn (20,000 games, %s plies), median of %d rounds\n' "1,971,088" "$rounds"
printf '  lumitrace-pack      %6.2f s\n' "$p"
printf '  pgn-extract -Wlalg  %6.2f s\n' "$e"
printf '  pgn-extract / lumitrace-pack = %.2f\n' "$(echo "$e / $p" | bc -l)"

peak() {
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1
  cat "$work/peak"
}
printf 'peak resident memory (KiB)\n'
printf '  lumitrace-pack, classics.pgn (355 games)    %s\n' "$(peak "$pack" -q --out "$work/C" "$pgn/classics.pgn")"
printf '  lumitrace-pack, random20k.pgn (20,000)      %s\n' "$(peak "$pack" -q --out "$work/R" "$pgn/random20k.pgn")"
printf '  pgn-extract, random20k.pgn                  %s\n' "$(peak "$extract" -s -Wlalg -o "$work/l.pgn" "$pgn/random20k.pgn")"
printf '  output for 20,000 games: Games.ltr %s bytes, all files %s bytes\n' \
  "$(stat -c %s "$work/R/Games.ltr")" "$(du -cb "$work/R"/* | tail -1 | cut -f1)"
