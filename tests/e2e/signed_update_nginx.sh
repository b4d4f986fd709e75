#!/usr/bin/env bash
# End-to-end signed update: the studio's key signs version 1.1 on nginx and the game, built with
# the public key, takes it; then someone without the key puts their own script and manifests
# (1.2) on the server, and the game refuses them and starts with 1.1.
# Usage: signed_update_nginx.sh NACRE_BINARY SOURCE_DIR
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
source "$src/bench/loopback_nginx.sh"
fail() { echo "FAILED: $1"; echo "--- log"; echo "$2"; exit 1; }

public=$("$nacre" keygen "$work/update.pem" 2>/dev/null)
[ "$(stat -c %a "$work/update.pem")" = 600 ] || fail "the private key is not mode 0600" "$(ls -l "$work/update.pem")"

cp -r "$src/examples/hello/src" "$work/src"
echo '-- signed by the studio' >> "$work/src/lua/Main.lua"
www="$work/www/update_tvqm/android"
mkdir -p "$www"
packed=$("$nacre" pack "$work/src" "$www" --version 1.1 --sign "$work/update.pem" --quiet)
grep -q "signed for public key $public" <<<"$packed" || fail "pack did not sign" "$packed"
chmod -R a+rX "$work/www"
start_loopback_nginx "$work" "root $work/www;" /update_tvqm/android/version.txt

mkdir -p "$work/app"
ln -s "$src/examples/hello/scenes" "$work/app/scenes"
ln -s "$src/examples/hello/content" "$work/app/content"
sed -e "s#\"updateServer\": *\"[^\"]*\"#\"updateServer\": \"http://127.0.0.1:$port/update_tvqm/android/\", \"updatePublicKey\": \"$public\"#" \
  "$src/examples/hello/app.json" > "$work/app/app.json"
# A failed run still gets its log checked, so the failure says what went wrong.
run() { "$nacre" run "$work/app" --headless --seconds 20 --pref xieyi=1 --data "$work/data" 2>&1 || true; }
device_file() { cat "$work/data/$1" 2>/dev/null || true; }

first=$(run)
grep -q " begin update" <<<"$first" || fail "the signed update was not taken" "$first"
[ "$(device_file version.txt)" = "1.1" ] || fail "the device is not at 1.1" "$first"

# Without the key: new manifests and a script of their own, and the old signature left in place.
echo 'print("not the studio")' >> "$work/src/lua/Main.lua"
cp "$www/content.sig" "$work/old.sig"
"$nacre" pack "$work/src" "$www" --version 1.2 --quiet > /dev/null
cp "$work/old.sig" "$www/content.sig"
chmod -R a+rX "$work/www"

second=$(run)
grep -q "Refused the update from 'http://127.0.0.1:$port/update_tvqm/android/': version.txt is not the one the signature vouches for" <<<"$second" \
  || fail "the forged update was not refused" "$second"
grep -q " begin update" <<<"$second" && fail "the forged update was downloaded" "$second"
grep -q "loadAssetBundles end: " <<<"$second" || fail "start-up did not go on with the device's content" "$second"
[ "$(device_file version.txt)" = "1.1" ] || fail "the device left 1.1" "$second"
echo "signed update through nginx: the signed version was taken, the forged one refused"
