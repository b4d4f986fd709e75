#!/usr/bin/env bash
# The update engine's transfers against the plain tools (bench_UpdateBench), each iteration paired:
#  - first-launch extraction against `cp -r && sync`;
#  - remote updates served by nginx on loopback (500 and 50 changed files of SIZE_KB) against
#    `curl --parallel` of the same URLs, then `md5sum -c`, then `sync`, one after another.
#  - whole starts of the example (`nacre run --headless`) against hostile servers: a version.txt
#    trickled at 1 byte/s, one that never answers, a 512 MiB version.txt and files.txt, a content
#    file trickled at 1 byte/s; wall time and peak memory against a start with no update.
# Usage: bench/update.sh [BUILD_DIR]   (COUNTS, SIZE_KB, FILTER=Extraction|Remote|Hostile and
# NACRE_UPDATE_BENCH_FPS, the frame rate, may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/loopback_nginx.sh
build=${1:-build}
counts=${COUNTS:-500 50}
size_kb=${SIZE_KB:-200}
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

# One served version 1.1 per count, in folders of 50 files, with its files.txt.
for count in $counts; do
  dir="$work/www/u$count"
  mkdir -p "$dir"
  : > "$dir/files.txt"
  : > "$work/md5-$count.txt"
  for i in $(seq 0 $((count - 1))); do
    name="data/group$((i / 50))/bundle$i"
    mkdir -p "$dir/$(dirname "$name")"
    head -c $((size_kb * 1024)) /dev/urandom > "$dir/$name"
    sum=$(md5sum "$dir/$name" | cut -d' ' -f1)
    echo "$name|$sum" >> "$dir/files.txt"
    echo "$sum  $name" >> "$work/md5-$count.txt"
  done
  echo "1.1" > "$dir/version.txt"
done
chmod -R a+rX "$work/www"
# The hostile servers: trees of the example's content as version 1.1.
src=examples/hello/content
hostile="$work/hostile"
for tree in ok trickle huge hugelist slowfile; do
  mkdir -p "$hostile/$tree/data"
  echo "1.1" > "$hostile/$tree/version.txt"
  cp "$src/files.txt" "$hostile/$tree/files.txt"
done
truncate -s 512M "$hostile/huge/version.txt" "$hostile/hugelist/files.txt"
# Long enough that at a byte a second only the manifest's time limit ends it.
head -c 2000 /dev/zero | tr '\0' '\n' >> "$hostile/trickle/version.txt"
# One content file changed, and served at a byte a second.
first=$(grep '^data/' "$src/files.txt" | head -n 1 | cut -d'|' -f1)
mkdir -p "$hostile/slowfile/$(dirname "$first")"
head -c 100000 /dev/urandom > "$hostile/slowfile/$first"
sum=$(md5sum "$hostile/slowfile/$first" | cut -d' ' -f1)
sed -i "s#^$first|.*#$first|$sum#" "$hostile/slowfile/files.txt"
cp "$src/version.txt" "$hostile/ok/version.txt" # the baseline: nothing to update
chmod -R a+rX "$work"
locations="location /update_tvqm/ { alias $work/www/; }
    location /hostile/ { alias $hostile/; }
    location /hostile/trickle/ { alias $hostile/trickle/; limit_rate 1; }
    location /hostile/slowfile/data/ { alias $hostile/slowfile/data/; limit_rate 1; }"
start_loopback_nginx "$work" "$locations" "/update_tvqm/u${counts%% *}/version.txt"

want() { [ -z "${FILTER:-}" ] || [[ "$1" =~ ${FILTER} ]]; }
if want Extraction; then
  NACRE_UPDATE_BENCH_DIR=$work "$bench" --benchmark_filter='BM_FirstLaunchExtraction|BM_IdleScreen' 2>/dev/null | grep BM_
fi
for count in $counts; do
  want Remote || break
  base="http://127.0.0.1:$port/update_tvqm/u$count/"
  : > "$work/curl-$count.cfg"
  while IFS='|' read -r name _; do
    printf 'url = "%s%s"\noutput = "%s/out/%s"\n' "$base" "$name" "$work" "$name" >> "$work/curl-$count.cfg"
  done < "$work/www/u$count/files.txt"
  peer="curl -s --parallel --parallel-max 500 --create-dirs -K '$work/curl-$count.cfg'"
  peer+=" && (cd '$work/out' && md5sum -c --quiet '$work/md5-$count.txt') && sync"
  echo "remote update of $count x ${size_kb} KB; peer: curl --parallel, md5sum -c, sync"
  NACRE_UPDATE_BENCH_URL=$base NACRE_UPDATE_BENCH_WWW=$work/www/u$count NACRE_UPDATE_BENCH_PEER=$peer \
    NACRE_UPDATE_BENCH_PEER_OUT=$work/out \
    NACRE_UPDATE_BENCH_DIR=$work "$bench" --benchmark_filter='BM_RemoteUpdate' 2>/dev/null | grep BM_
done

if want Hostile; then
  # A server that takes connections and never answers.
  silent_port=$((port + 1))
  python3 -c "import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', $silent_port)); s.listen(128); time.sleep(600)" &
  silent_pid=$!
  trap 'kill $silent_pid 2>/dev/null || true; cleanup' EXIT
  sleep 0.3
  nacre="$build/nacre"
  start_with() { # SLUG LABEL URL
    local app="$work/app-$1"
    mkdir -p "$app"
    ln -sf "$PWD/examples/hello/scenes" "$app/scenes"
    ln -sf "$PWD/examples/hello/content" "$app/content"
    sed "s#\"updateServer\": *\"[^\"]*\"#\"updateServer\": \"$3\"#" examples/hello/app.json > "$app/app.json"
    rm -rf "$work/data-$1"
    /usr/bin/time -f "%e %M" -o "$work/time-$1" "$nacre" run "$app" --headless --seconds 5 --pref xieyi=1 \
      --data "$work/data-$1" > "$work/log-$1" 2>&1 || true
    read -r secs kb < <(tail -n 1 "$work/time-$1")
    grep -q "loadAssetBundles end: " "$work/log-$1" || secs="$secs (start-up did not finish)"
    printf '%-28s %6s s  peak %4d MB\n' "$2" "$secs" $((kb / 1024))
  }
  echo "whole starts against hostile servers (update-phase deadline 40 s, manifest requests 10 s):"
  start_with ok "no update (baseline)" "http://127.0.0.1:$port/hostile/ok/"
  start_with trickle "version.txt at 1 B/s" "http://127.0.0.1:$port/hostile/trickle/"
  start_with silent "server never answers" "http://127.0.0.1:$silent_port/hostile/"
  start_with huge "version.txt of 512 MiB" "http://127.0.0.1:$port/hostile/huge/"
  start_with hugelist "files.txt of 512 MiB" "http://127.0.0.1:$port/hostile/hugelist/"
  start_with slowfile "content file at 1 B/s" "http://127.0.0.1:$port/hostile/slowfile/"
fi
