#!/usr/bin/env bash
# 500 parallel GETs of 100 KB files from nginx on loopback: the web requests against
# `curl --parallel --parallel-max 500`, both timed as whole cold processes (median of RUNS), plus
# the in-process figure of bench_WebParallelBench with warm connections.
# Usage: bench/web_parallel.sh [BUILD_DIR]   (COUNT, SIZE_KB, RUNS and NACRE_WEB_BENCH_PER_HOST may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/loopback_nginx.sh
build=${1:-build}
count=${COUNT:-500}
size_kb=${SIZE_KB:-100}
runs=${RUNS:-9}
bench="$build/bench/bench_WebParallelBench"
[ -x "$bench" ] || { echo "build $bench first" >&2; exit 1; }

work=$(mktemp -d)
chmod 755 "$work"
mkdir -p "$work/www" "$work/tmp"
cleanup() {
  if [ -f "$work/nginx.pid" ]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; sleep 0.2; fi
  rm -rf "$work"
}
trap cleanup EXIT

for i in $(seq 0 $((count - 1))); do head -c $((size_kb * 1024)) /dev/urandom > "$work/www/f$i"; done
chmod -R a+rX "$work/www"
start_loopback_nginx "$work" "root $work/www;" /f0

base="http://127.0.0.1:$port/"
: > "$work/curl.cfg"
for i in $(seq 0 $((count - 1))); do printf 'url = "%sf%d"\noutput = "/dev/null"\n' "$base" "$i" >> "$work/curl.cfg"; done

ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

curl_times=() nacre_times=()
for _ in $(seq "$runs"); do
  t0=$(ms); curl -s --parallel --parallel-max 500 -K "$work/curl.cfg" 2>/dev/null; t1=$(ms)
  curl_times+=($((t1 - t0)))
  t0=$(ms)
  NACRE_WEB_BENCH_URL=$base NACRE_WEB_BENCH_COUNT=$count "$bench" --benchmark_min_time=0 \
    --benchmark_format=json > "$work/cold.json" 2>/dev/null
  t1=$(ms)
  grep -q '"error_occurred": true' "$work/cold.json" && { cat "$work/cold.json" >&2; exit 1; }
  nacre_times+=($((t1 - t0)))
done
curl_ms=$(printf '%s\n' "${curl_times[@]}" | median)
nacre_ms=$(printf '%s\n' "${nacre_times[@]}" | median)
echo "files: $count x ${size_kb} KB, runs: $runs (median, whole cold process)"
echo "curl --parallel --parallel-max 500: ${curl_ms} ms"
echo "nacre web requests:                 ${nacre_ms} ms"
awk -v a="$nacre_ms" -v b="$curl_ms" 'BEGIN { printf "ratio nacre/curl: %.2f (target 1.5 or less)\n", a / b }'
echo "in-process, warm connections:"
NACRE_WEB_BENCH_URL=$base NACRE_WEB_BENCH_COUNT=$count "$bench" 2>/dev/null | grep BM_
