#!/usr/bin/env bash
# nacre serve against nginx (the peer) and against reading the same files from the page cache (the
# limit): one large file, then many small files fetched in parallel, each the median of RUNS.
# Usage: bench/serve.sh [BUILD_DIR]   (BIG_MB, COUNT, SIZE_KB and RUNS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/loopback_nginx.sh
build=${1:-build}
big_mb=${BIG_MB:-256}
count=${COUNT:-500}
size_kb=${SIZE_KB:-100}
runs=${RUNS:-7}
nacre="$build/nacre"
[ -x "$nacre" ] || { echo "build $nacre first" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
serve_pid=""
cleanup() {
  [ -n "$serve_pid" ] && kill "$serve_pid" 2>/dev/null
  if [ -f "$work/nginx.pid" ]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; sleep 0.2; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A packed-content folder as nacre serve wants it, under the update layout for nginx.
www=$work/www/update_tvqm/android
mkdir -p "$www/data"
echo "1.0" > "$www/version.txt"
: > "$www/files.txt"
head -c $((big_mb * 1024 * 1024)) /dev/urandom > "$www/data/big"
for i in $(seq 0 $((count - 1))); do head -c $((size_kb * 1024)) /dev/urandom > "$www/data/f$i"; done
chmod -R a+rX "$work/www"
start_loopback_nginx "$work" "root $work/www;" /update_tvqm/android/version.txt
nginx_base="http://127.0.0.1:$port/update_tvqm/android/"
"$nacre" serve "$www" --port 0 --quiet > "$work/serve.log" 2>&1 &
serve_pid=$!
for _ in $(seq 50); do grep -q "updateServer http" "$work/serve.log" && break; sleep 0.1; done
serve_base=$(grep -o 'http://[^ ]*' "$work/serve.log")

ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
timed() { local t0; t0=$(ms); "$@" > /dev/null 2>&1; echo $(( $(ms) - t0 )); }
config() {
  : > "$work/$1.cfg"
  for i in $(seq 0 $((count - 1))); do printf 'url = "%sdata/f%d"\noutput = "/dev/null"\n' "$2" "$i" >> "$work/$1.cfg"; done
}
config nginx "$nginx_base"
config serve "$serve_base"

declare -A big small
for _ in $(seq "$runs"); do
  big[cat]+="$(timed cat "$www/data/big") "
  big[nginx]+="$(timed curl -s -o /dev/null "${nginx_base}data/big") "
  big[serve]+="$(timed curl -s -o /dev/null "${serve_base}data/big") "
  small[cat]+="$(timed sh -c "cat $www/data/f*") "
  small[nginx]+="$(timed curl -s --parallel --parallel-max 64 -K "$work/nginx.cfg") "
  small[serve]+="$(timed curl -s --parallel --parallel-max 64 -K "$work/serve.cfg") "
done
report() {
  local -n table=$1
  for k in cat nginx serve; do
    local sorted; sorted=$(printf '%s\n' ${table[$k]} | sort -n | tr '\n' ' ')
    printf '  %-28s median %5s ms   (all: %s)\n' "$2 $k" "$(printf '%s\n' ${table[$k]} | median)" "$sorted"
  done
}
echo "one file of $big_mb MB, runs: $runs"
report big "big"
echo "$count files of $size_kb KB, 64 in parallel, runs: $runs"
report small "small"
