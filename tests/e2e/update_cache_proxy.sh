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
cleanup() {
  for pid in "$work"/*/nginx.pid; do [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null; done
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

source "$src/bench/loopback_nginx.sh"
mkdir -p "$work/origin" "$work/proxy"
# Manifests change in place: an honest origin says they are not to be kept.
start_loopback_nginx "$work/origin" "root $work/www;
    location ~ (version\\.txt|files\\.txt|content\\.sig)\$ { add_header Cache-Control \"no-cache\"; }" \
  /update_tvqm/android/version.txt
origin=$port
start_loopback_nginx "$work/proxy" "location / {
      proxy_pass http://127.0.0.1:$origin;
      proxy_cache content;
      proxy_cache_valid 200 1d;
      add_header X-Cache-Status \$upstream_cache_status;
    }" /update_tvqm/android/version.txt "proxy_cache_path $work/proxy/cache levels=1:2 keys_zone=content:1m;"
proxy=$port

mkdir -p "$work/app"
ln -s "$src/examples/hello/scenes" "$work/app/scenes"
ln -s "$src/examples/hello/content" "$work/app/content"
sed "s#\"updateServer\": *\"[^\"]*\"#\"updateServer\": \"http://127.0.0.1:$proxy/update_tvqm/android/\"#" \
  "$src/examples/hello/app.json" > "$work/app/app.json"
# A failed run still gets its log checked, so the failure says what went wrong.
run() { "$nacre" run "$work/app" --headless --seconds 20 --pref xieyi=1 --data "$work/data" 2>&1 || echo "nacre run exited with $?"; }
device_digest() { md5sum "$work/data/Android/lua" | cut -d' ' -f1; }
origin_digest() { md5sum "$work/www/update_tvqm/android/Android/lua" | cut -d' ' -f1; }

first=$(run)
[ "$(cat "$work/data/version.txt" 2>/dev/null)" = "1.1" ] || fail "the first run did not update to 1.1" "$first"
[ "$(device_digest)" = "$(origin_digest)" ] || fail "the device's script bundle is not the origin's 1.1" "$first"
# The proxy really keeps content: the 1.1 script bundle now comes from its cache.
cached() { grep -qi "X-Cache-Status: HIT" <<<"$(curl -s -o /dev/null -D - "$1")"; }
base="http://127.0.0.1:$proxy/update_tvqm/android/Android/lua"
cached "$base?md5=$(origin_digest)" || cached "$base" || fail "the proxy did not cache the content"

publish 1.2
second=$(run)
grep -q "StartLoad state: 2" <<<"$second" || fail "the second run did not see 1.2 through the proxy" "$second"
[ "$(cat "$work/data/version.txt" 2>/dev/null)" = "1.2" ] || fail "the second run did not update to 1.2" "$second"
[ "$(device_digest)" = "$(origin_digest)" ] || fail "the device holds a cached copy, not the origin's 1.2" "$second"
echo "update through a caching proxy: 1.1, then 1.2 with the same file changed, both whole"
