#!/usr/bin/env bash
# What `nacre pack` refuses, and content packed as bytecode running the example.
# Usage: pack_checks.sh NACRE_BINARY SOURCE_DIR
set -uo pipefail
nacre=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/expect.sh"

expect application_directory 1 "it is an application directory; its content source is" -- \
  "$nacre" pack "$src/examples/hello" "$work/out"
mkdir -p "$work/empty"
expect no_content_source 1 "it holds neither bundles/ nor lua/" -- "$nacre" pack "$work/empty" "$work/out"

cp -r "$src/examples/hello/src" "$work/broken"
printf 'function Main()\n  print(("x")\nend\n' > "$work/broken/lua/Main.lua"
expect syntax_error 1 "Failed to pack '.*/broken/lua/Main.lua': line 3: '\)' expected" -- \
  "$nacre" pack "$work/broken" "$work/out"

# The texture budget: given, or from the app.json beside the source tree.
expect texture_budget 1 "Failed to pack '.*/button.png': the picture is 48 x 24 pixels, over the texture budget of 100 pixels" -- \
  "$nacre" pack "$src/examples/hello/src" "$work/out" --max-texture-pixels 100
mkdir -p "$work/budget"
cp -r "$src/examples/hello/src" "$work/budget/src"
echo '{"id": "budget", "maxTexturePixels": 1000}' > "$work/budget/app.json"
expect texture_budget_app_json 1 "the picture is 48 x 24 pixels, over the texture budget of 1000 pixels" -- \
  "$nacre" pack "$work/budget/src" "$work/out"

mkdir -p "$work/app"
cp -r "$src/examples/hello/app.json" "$src/examples/hello/scenes" "$work/app/"
expect pack_bytecode 0 "3 asset bundles and 2 script bundles" -- \
  "$nacre" pack "$src/examples/hello/src" "$work/app/content" --bytecode
expect run_bytecode 0 "hello: Main.lua is running.*" -- \
  "$nacre" run "$work/app" --headless --seconds 6 --pref xieyi=1 --data "$work/app-data"

[ "$failures" = 0 ]
