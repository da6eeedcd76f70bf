#!/usr/bin/env bash
# Packing speed and memory, side by side in one run, against pgn-extract
# (the baseline: reading, legality and writing every game out with -Wuci):
#   1. random20k.pgn: lumitrace-pack on every core and on one thread, and
#      pgn-extract, median of ROUNDS; the output of 1 and of all threads
#      must be byte for byte the same;
#   2. a database of GAMES games made at bench time (database.sh, never kept):
#      lumitrace-pack and pgn-extract on the same file, games a second and
#      lumitrace-pack's peak resident memory;
#   3. 40,000 copies of one short game (every identifier repeats).
#
#   bench/pack/compare.sh [build-folder] [rounds] [games]
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build/bench-pack}
rounds=${2:-5}
games=${3:-2000000}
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
pack=$build/bin/lumitrace-pack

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
ratio() { echo "$1 / $2" | bc -l; }

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/all.times"
: >"$work/one.times"
: >"$work/extract.times"
for ((i = 0; i < rounds; i++)); do
  rm -rf "$work/A" "$work/O"
  seconds "$pack" -q --out "$work/A" "$pgn/random20k.pgn" >>"$work/all.times"
  seconds "$pack" -q --threads 1 --out "$work/O" "$pgn/random20k.pgn" >>"$work/one.times"
  seconds "$extract" -s -Wuci -o "$work/uci.pgn" "$pgn/random20k.pgn" >>"$work/extract.times"
done
diff -r "$work/A" "$work/O" >/dev/null || { echo "1 and $(nproc) threads gave different output" >&2; exit 1; }
a=$(median <"$work/all.times")
o=$(median <"$work/one.times")
e=$(median <"$work/extract.times")
printf 'random20k.pgn (20,000 games), median of %d rounds; output of 1 and %d threads identical\n' "$rounds" "$(nproc)"
printf '  lumitrace-pack, every core  %6.2f s  %5.2f x pgn-extract\n' "$a" "$(ratio "$e" "$a")"
printf '  lumitrace-pack, one thread  %6.2f s  %5.2f x pgn-extract\n' "$o" "$(ratio "$e" "$o")"
printf '  pgn-extract -Wuci           %6.2f s\n' "$e"

"$here/bench/pack/database.sh" "$work/db.pgn" "$games"
printf '%s games (%s bytes of PGN), one round\n' "$games" "$(stat -c %s "$work/db.pgn")"
/usr/bin/time -f '%e %M' -o "$work/pack.stat" "$pack" -q --out "$work/D" "$work/db.pgn"
read -r ps pm <"$work/pack.stat"
rm -rf "$work/D"
es=$(seconds "$extract" -s -Wuci -o "$work/uci.pgn" "$work/db.pgn")
rm -f "$work/uci.pgn"
printf '  lumitrace-pack  %7.1f s  %8.0f games/s  peak %d MiB  %5.2f x pgn-extract\n' \
  "$ps" "$(ratio "$games" "$ps")" "$((pm / 1024))" "$(ratio "$es" "$ps")"
printf '  pgn-extract     %7.1f s  %8.0f games/s\n' "$es" "$(ratio "$games" "$es")"
rm -f "$work/db.pgn"

for ((i = 0; i < 40000; i++)); do echo '1. e4 e5 *'; echo; done >"$work/same.pgn"
printf '40,000 identical games (--keep-duplicates: ids same, same-2 ... same-40000)  %.2f s\n' \
  "$(seconds "$pack" -q --keep-duplicates --out "$work/S" "$work/same.pgn")"
