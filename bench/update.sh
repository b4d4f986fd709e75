#!/usr/bin/env bash
# The update screen's transfers against the plain tools (bench_UpdateBench), with the remote update
# served by nginx on loopback: 500 changed files / 100 MB fetched by the update against
# `curl --parallel` of the same URLs followed by `md5sum -c` (median of RUNS whole cold processes).
# Usage: bench/update.sh [BUILD_DIR]   (COUNT, SIZE_KB and RUNS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/loopback_nginx.sh
build=${1:-build}
count=${COUNT:-500}
size_kb=${SIZE_KB:-200}
runs=${RUNS:-9}
bench="$build/bench/bench_UpdateBench"
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
mkdir -p "$work/www" "$work/tmp"
cleanup() {
  if [ -f "$work/nginx.pid" ]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; sleep 0.2; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The served content: version 1.1 with COUNT files in folders of 50, and its files.txt.
: > "$work/www/files.txt"
: > "$work/md5.txt"
for i in $(seq 0 $((count - 1))); do
  name="data/group$((i / 50))/bundle$i"
  mkdir -p "$work/www/$(dirname "$name")"
  head -c $((size_kb * 1024)) /dev/urandom > "$work/www/$name"
  sum=$(md5sum "$work/www/$name" | cut -d' ' -f1)
  echo "$name|$sum" >> "$work/www/files.txt"
  echo "$sum  $name" >> "$work/md5.txt"
done
echo "1.1" > "$work/www/version.txt"
chmod -R a+rX "$work/www"
start_loopback_nginx "$work" "location /update_tvqm/android/ { alias $work/www/; }" /update_tvqm/android/version.txt
base="http://127.0.0.1:$port/update_tvqm/android/"

: > "$work/curl.cfg"
while IFS='|' read -r name _; do
  printf 'url = "%s%s"\noutput = "%s/out/%s"\n' "$base" "$name" "$work" "$name" >> "$work/curl.cfg"
done < "$work/www/files.txt"

ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

times=()
for _ in $(seq "$runs"); do
  rm -rf "$work/out"; sync
  t0=$(ms)
  curl -s --parallel --parallel-max 500 --create-dirs -K "$work/curl.cfg" 2>/dev/null
  (cd "$work/out" && md5sum -c --quiet "$work/md5.txt")
  t1=$(ms)
  times+=($((t1 - t0)))
done
rm -rf "$work/out"
curl_ms=$(printf '%s\n' "${times[@]}" | median)
echo "remote update baseline: $count x ${size_kb} KB, curl --parallel --parallel-max 500 then md5sum -c:" \
  "${curl_ms} ms (median of $runs)"
NACRE_UPDATE_BENCH_URL=$base NACRE_UPDATE_BENCH_WWW=$work/www NACRE_UPDATE_BENCH_DIR=$work "$bench" 2>/dev/null | grep BM_
