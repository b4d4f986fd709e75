#!/usr/bin/env bash
# End-to-end content update: nginx on a free loopback port serves a newer packed version of the
# example; the first run extracts the package and then updates, the second finds nothing to do.
# Usage: update_nginx.sh NACRE_BINARY SOURCE_DIR
set -euo pipefail
nacre=$1
src=$2
work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
  if [ -f "$work/nginx.pid" ]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The newer content: the example's source with one script changed, packed as 1.1.
cp -r "$src/examples/hello/src" "$work/src"
echo '-- served by the update server' >> "$work/src/lua/Main.lua"
mkdir -p "$work/www/update_tvqm"
"$nacre" pack "$work/src" "$work/www/update_tvqm/android" --version 1.1 --quiet

chmod -R a+rX "$work/www"
source "$src/bench/loopback_nginx.sh"
start_loopback_nginx "$work" "root $work/www;" /update_tvqm/android/version.txt

# The application as shipped, pointed at this server.
mkdir -p "$work/app"
ln -s "$src/examples/hello/scenes" "$work/app/scenes"
ln -s "$src/examples/hello/content" "$work/app/content"
sed "s#\"updateServer\": *\"[^\"]*\"#\"updateServer\": \"http://127.0.0.1:$port/update_tvqm/android/\"#" \
  "$src/examples/hello/app.json" > "$work/app/app.json"

run() { "$nacre" run "$work/app" --headless --seconds 20 --pref xieyi=1 --data "$work/data" 2>&1; }
fail() { echo "FAILED: $1"; echo "--- log"; echo "$2"; exit 1; }

first=$(run)
grep -q " begin copy file" <<<"$first" || fail "the first run did not extract the package" "$first"
grep -q "StartLoad state: 2" <<<"$first" || fail "the first run did not choose the update" "$first"
grep -q " begin update" <<<"$first" || fail "the first run did not update" "$first"
grep -q "loadAssetBundles end: " <<<"$first" || fail "the first run did not finish start-up" "$first"
device_version=$(cat "$work/data/version.txt" 2>/dev/null || true)
[ "$device_version" = "1.1" ] || fail "device version is '$device_version', expected 1.1" "$first"

second=$(run)
grep -q "StartLoad state: 0" <<<"$second" || fail "the second run did not find its content current" "$second"
grep -q " begin update" <<<"$second" && fail "the second run updated again" "$second"
grep -q "loadAssetBundles end: " <<<"$second" || fail "the second run did not finish start-up" "$second"
echo "update through nginx: first run extracted and updated, second run started straight away"
