#!/usr/bin/env bash
# The update screen's transfers against the plain tools (bench_UpdateBench), with the remote update
# served by nginx on loopback: 500 changed files / 100 MB fetched by the update against
# `curl --parallel` of the same URLs followed by `md5sum -c` (median of RUNS whole cold processes).
# Usage: bench/update.sh [BUILD_DIR]   (COUNT, SIZE_KB and RUNS may be set)
set -euo pipefail
cd "$(dirname "$0")/.."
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
# A free loopback port: one that nothing answers on.
while :; do
  port=$((20000 + RANDOM % 40000))
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
done

cat > "$work/nginx.conf" <<CONF
worker_processes 4;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 10000;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
}
CONF
/usr/sbin/nginx -c "$work/nginx.conf" -p "$work"
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/version.txt" && break; sleep 0.1; done

base="http://127.0.0.1:$port/update_tvqm/android/"
# nginx serves the tree at the root; the update's base URL keeps the server's usual path.
sed -i "s|root $work/www;|location /update_tvqm/android/ { alias $work/www/; }|" "$work/nginx.conf"
kill -HUP "$(cat "$work/nginx.pid")"
for _ in $(seq 50); do curl -sf -o /dev/null "${base}version.txt" && break; sleep 0.1; done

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
