#!/usr/bin/env bash
# The protocol-buffers modules in the built runtime, where they are a module of their own opened at
# the first require: a schema compiled by protoc, a message encoded and decoded, and the start
# before it maps none of protobuf. Usage: pb_module.sh NACRE_BINARY SOURCE_DIR
set -euo pipefail
nacre=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app"
cp -r "$src/examples/hello/app.json" "$src/examples/hello/scenes" "$src/examples/hello/src" "$work/app/"
cat >> "$work/app/src/lua/Main.lua" <<'LUA'

local helloMain = Main
function Main()
    helloMain()
    local maps = io.open("/proc/self/maps"):read("*a")
    print("protobuf mapped before the first require: " .. tostring(maps:find("libprotobuf", 1, true) ~= nil))
    local pb, protoc = require "pb", require "protoc"
    assert(protoc:load [[ message Hero { optional string name = 1; optional int32 hp = 2; } ]])
    local hero = pb.decode("Hero", pb.encode("Hero", {name = "ada", hp = 7}))
    print("pb round trip: " .. hero.name .. " " .. hero.hp)
    Application.Quit()
end
LUA
"$nacre" pack "$work/app/src" "$work/app/content" --quiet > /dev/null
out=$("$nacre" run "$work/app" --headless --frames 600 --data "$work/data" --pref xieyi=1 2>&1) || {
  echo "$out"; exit 1; }
grep -q "protobuf mapped before the first require: false" <<< "$out" || { echo "$out"; exit 1; }
grep -q "pb round trip: ada 7" <<< "$out" || { echo "$out"; exit 1; }
echo "ok"
