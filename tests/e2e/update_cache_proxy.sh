#!/usr/bin/env bash
# End-to-end content update through a caching proxy: nginx serves the origin and, on a second
# port, caches it by URL as a CDN would (content for a day, manifests as the origin says: never).
# The client updates through the proxy to 1.1, the origin moves on to 1.2 with the same file
# changed again, and the client still gets the new bytes: content is asked for by its digest, so
# the cached copy of the old one is never handed back for the new one.
# Usage: update_cache_proxy.sh NACRE_BINARY SOURCE_DIR
set -euo pipefail
nacre=$1
src=$2
work=$(mktemp -d)
chmod 755 "$work"
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $1"; [ -n "${2:-}" ] && { echo "--- log"; echo "$2"; }; exit 1; }

# The origin's content: the example with one script changed, packed as VERSION.
publish() { # VERSION
  rm -rf "$work/src" "$work/www/update_tvqm/android"
  cp -r "$src/examples/hello/src" "$work/src"
  echo "-- version $1 from the origin" >> "$work/src/lua/Main.lua"
  mkdir -p "$work/www/update_tvqm"
  "$nacre" pack "$work/src" "$work/www/update_tvqm/android" --version "$1" --quiet
  chmod -R a+rX "$work/www"
}
publish 1.1

free_port() {
  for p in $(shuf -i 20000-60000 -n 40); do
    if ! (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null; then echo "$p"; return; fi
  done
  echo "no free port" >&2; exit 1
}
origin=$(free_port)
proxy=$(free_port)
[ "$origin" != "$proxy" ] || proxy=$(free_port)

mkdir -p "$work/nginx/logs" "$work/nginx/cache"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
$( [ "$(id -u)" = 0 ] && echo "user root;" )
events { worker_connections 256; }
http {
  access_log off;
  proxy_cache_path $work/nginx/cache levels=1:2 keys_zone=content:1m;
  proxy_temp_path $work/nginx/tmp;
  server {
    listen 127.0.0.1:$origin;
    root $work/www;
    # Manifests change in place: an honest origin says they are not to be kept.
    location ~ (version\.txt|files\.txt|content\.sig)$ { add_header Cache-Control "no-cache"; }
  }
  server {
    listen 127.0.0.1:$proxy;
    location / {
      proxy_pass http://127.0.0.1:$origin;
      proxy_cache content;
      proxy_cache_valid 200 1d;
      add_header X-Cache-Status \$upstream_cache_status;
    }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 1 50); do
  (exec 3<>/dev/tcp/127.0.0.1/$proxy) 2>/dev/null && break
  sleep 0.1
done

mkdir -p "$work/app"
ln -s "$src/examples/hello/scenes" "$work/app/scenes"
ln -s "$src/examples/hello/content" "$work/app/content"
sed "s#\"updateServer\": *\"[^\"]*\"#\"updateServer\": \"http://127.0.0.1:$proxy/update_tvqm/android/\"#" \
  "$src/examples/hello/app.json" > "$work/app/app.json"
run() { "$nacre" run "$work/app" --headless --seconds 20 --pref xieyi=1 --data "$work/data" 2>&1; }
device_digest() { md5sum "$work/data/Android/lua" | cut -d' ' -f1; }
origin_digest() { md5sum "$work/www/update_tvqm/android/Android/lua" | cut -d' ' -f1; }

first=$(run)
[ "$(cat "$work/data/version.txt")" = "1.1" ] || fail "the first run did not update to 1.1" "$first"
[ "$(device_digest)" = "$(origin_digest)" ] || fail "the device's script bundle is not the origin's 1.1" "$first"
# The proxy really keeps content: the 1.1 script bundle now comes from its cache.
cached() { curl -s -o /dev/null -D - "$1" | grep -qi "X-Cache-Status: HIT"; }
base="http://127.0.0.1:$proxy/update_tvqm/android/Android/lua"
cached "$base?md5=$(origin_digest)" || cached "$base" || fail "the proxy did not cache the content"

publish 1.2
second=$(run)
echo "$second" | grep -q "StartLoad state: 2" || fail "the second run did not see 1.2 through the proxy" "$second"
[ "$(cat "$work/data/version.txt")" = "1.2" ] || fail "the second run did not update to 1.2" "$second"
[ "$(device_digest)" = "$(origin_digest)" ] || fail "the device holds a cached copy, not the origin's 1.2" "$second"
echo "update through a caching proxy: 1.1, then 1.2 with the same file changed, both whole"
