#!/usr/bin/env bash
# A developer's first hour: `nacre new` makes a game that runs at once, and `nacre serve` serves an
# update of it that the game then takes, answering as a CDN would.
# Usage: new_serve.sh NACRE_BINARY
set -uo pipefail
nacre=$1
work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
source "$(dirname "$0")/expect.sh"
cd "$work"

expect new_game 0 "made 'Star Drift' in" -- "$nacre" new game --name "Star Drift"
expect runs_at_once 0 "Star Drift: Main is running, content version 1.0" -- \
  "$nacre" run game --headless --seconds 3 --data "$work/data"
expect editor_stubs 0 "---@class AssetManager: Behaviour" -- cat game/types/nacre.lua
expect not_into_a_used_folder 1 "already exists and is not an empty folder" -- "$nacre" new game
expect quoted_name 1 "may not hold quotes" -- "$nacre" new other --name 'a "b"'
expect serve_needs_packed_content 1 "no output of nacre pack" -- "$nacre" serve game/src

# An update: version 1.1 with a changed entry script, served locally.
sed -i 's/Main is running/Main of the update is running/' game/src/lua/Main.lua
"$nacre" pack game/src www --version 1.1 --quiet >/dev/null
serve_in_background "$work/serve.log" "$nacre" serve www --port 0 || exit 1
sed -i "s|\"updateServer\": \"[^\"]*\"|\"updateServer\": \"$url\"|" game/app.json
expect takes_the_update 0 "Main of the update is running, content version 1.1" -- \
  "$nacre" run game --headless --seconds 8 --data "$work/data"

# What a CDN would answer.
header() { curl -s -D - -o /dev/null "$@" | tr -d '\r'; }
expect manifests_not_cached 0 "Cache-Control: no-store" -- header "${url}version.txt"
expect bundles_validated 0 "ETag: \"[0-9a-f]{32}\"" -- header "${url}data/welcome"
etag=$(header "${url}data/welcome" | sed -n 's/^ETag: //p')
expect not_modified 0 "^HTTP/1.1 304" -- header -H "If-None-Match: $etag" "${url}data/welcome"
expect range 0 "Content-Range: bytes 4-11/" -- header -H "Range: bytes=4-11" "${url}data/welcome"
expect range_of_another_version 0 "^HTTP/1.1 200" -- header -H "Range: bytes=4-11" -H 'If-Range: "0000"' "${url}data/welcome"
expect range_outside 0 "^HTTP/1.1 416" -- header -H "Range: bytes=99999999-" "${url}data/welcome"
expect no_way_out 0 "^HTTP/1.1 404" -- header --path-as-is "${url}../../../etc/passwd"
expect no_way_out_escaped 0 "^HTTP/1.1 404" -- header "${url}%2e%2e/%2e%2e/version.txt"
expect digest_query_ignored 0 "^HTTP/1.1 200" -- header "${url}files.txt?9e107d9d372bb6826bd81d3542a419d6"
digest=$(sed -n 's/^data\/welcome|//p' www/files.txt)
expect by_digest_cached_for_ever 0 "Cache-Control: public, max-age=31536000, immutable" -- header "${url}data/welcome?md5=$digest"

[ "$failures" = 0 ]
