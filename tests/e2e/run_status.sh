#!/usr/bin/env bash
# What `nacre run` tells a developer, and with which exit status: setup mistakes are named and end
# with 1, a failing entry script with 2, a wait for the player is said in the terminal, and
# SIGTERM runs the quit sequence. Usage: run_status.sh NACRE_BINARY SOURCE_DIR
set -uo pipefail
nacre=$1
src=$2
work=$(mktemp -d)
server=""
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
source "$(dirname "$0")/expect.sh"

# An application made from the example with one change; its content is the example's, packed.
app() {
  local dir=$work/$1
  mkdir -p "$dir"
  cp -r "$src/examples/hello/app.json" "$src/examples/hello/scenes" "$dir/"
  [ -d "$work/content" ] || "$nacre" pack "$src/examples/hello/src" "$work/content" --quiet >/dev/null
  ln -s "$work/content" "$dir/content"
  echo "$dir"
}

expect missing_app 1 "Directory does not exist" -- "$nacre" run "$work/nope" --headless --frames 1
expect unknown_option 1 "" -- "$nacre" run "$(app plain)" --headless --frobnicate

dir=$(app typo)
sed -i 's/"updateServer"/"updateSever"/' "$dir/app.json"
expect key_typo 0 "unknown key 'updateSever'; did you mean 'updateServer'\?" -- \
  "$nacre" run "$dir" --headless --frames 1 --data "$work/typo-data"

dir=$(app wide)
sed -i 's/"width": 1280/"width": "wide"/' "$dir/app.json"
expect wrong_type 1 "'screen.width' must be a number, not a string" -- "$nacre" run "$dir" --headless --frames 1

dir=$(app broken_json)
echo '{"id": ' > "$dir/app.json"
expect broken_app_json 1 "broken JSON" -- "$nacre" run "$dir" --headless --frames 1

dir=$(app slash)
sed -i 's|/update_tvqm/android/"|/update_tvqm/android"|' "$dir/app.json"
expect update_server_slash 0 "using 'http://127.0.0.1:8080/update_tvqm/android/'" -- \
  "$nacre" run "$dir" --headless --frames 1 --data "$work/slash-data"

dir=$(app no_boot)
sed -i 's/"type": "ClientProxy"/"type": "CanvasGroup"/' "$dir/scenes/start.json"
expect no_boot_object 1 "no object carries the boot component ClientProxy" -- \
  "$nacre" run "$dir" --headless --frames 1 --data "$work/no-boot-data"

dir=$(app no_panel)
sed -i 's/"name": "UpdatePanel",/"name": "UpdatePanel", "active": false,/' "$dir/scenes/start.json"
expect no_update_panel 1 "no active object named 'UpdatePanel'" -- \
  "$nacre" run "$dir" --headless --frames 1 --data "$work/no-panel-data"

dir=$(app broken_scene)
echo '[' > "$dir/scenes/start.json"
expect broken_scene 1 "start.json" -- "$nacre" run "$dir" --headless --frames 1 --data "$work/broken-scene-data"

# Without the stored agreement the run waits at the agreement panel and says how to answer it.
expect waits_for_agreement 0 "accept the user agreement.*--pref xieyi=1" -- \
  "$nacre" run "$(app agreement)" --headless --seconds 2 --data "$work/agreement-data"

# A server whose content needs a newer application stops start-up at the new-package prompt.
"$nacre" pack "$src/examples/hello/src" "$work/www2" --version 2.0 --quiet >/dev/null
serve_in_background "$work/serve.log" "$nacre" serve "$work/www2" --port 0 --quiet || exit 1
dir=$(app new_package)
sed -i "s|\"updateServer\": \"[^\"]*\"|\"updateServer\": \"$url\"|" "$dir/app.json"
expect waits_at_new_package_prompt 0 "stops at the new-package prompt.*--input that clicks 'UpdatePanel/Panel/download/btnOk'" -- \
  "$nacre" run "$dir" --headless --seconds 6 --pref xieyi=1 --data "$work/new-package-data"
kill "$server"
wait "$server" 2>/dev/null
server=""

# An entry script that fails ends the run with 2.
mkdir -p "$work/failing"
cp -r "$src/examples/hello/src" "$work/failing/src"
printf 'function Main() error("the game cannot start") end\n' > "$work/failing/src/lua/Main.lua"
"$nacre" pack "$work/failing/src" "$work/failing/content" --quiet >/dev/null
cp -r "$src/examples/hello/app.json" "$src/examples/hello/scenes" "$work/failing/"
expect entry_script_fails 2 "the game cannot start" -- \
  "$nacre" run "$work/failing" --headless --seconds 6 --pref xieyi=1 --data "$work/failing-data"

# SIGTERM ends an endless headless run through the quit sequence: the quit notification, the
# stopped line and the screenshot.
dir=$(app endless)
"$nacre" run "$dir" --headless --pref xieyi=1 --data "$work/endless-data" --screenshot "$work/shot.png" \
  >"$work/endless.log" 2>&1 &
pid=$!
# Signalled once the game runs (a loaded machine may take a while to get there).
for _ in $(seq 300); do grep -q "callMain" "$work/endless.log" && break; sleep 0.1; done
kill -TERM "$pid"
wait "$pid"
status=$?
if [ "$status" = 0 ] && grep -q "OnApplicationQuit" "$work/endless.log" && grep -q "nacre stopped after" "$work/endless.log" &&
   [ -s "$work/shot.png" ]; then
  echo "ok   sigterm_quits"
else
  echo "FAIL sigterm_quits: status $status"; tail -5 "$work/endless.log"; failures=$((failures + 1))
fi

expect stats 0 "frame time median [0-9.]+ ms, 99th percentile [0-9.]+ ms, longest [0-9.]+ ms" -- \
  "$nacre" run "$(app stats)" --headless --frames 30 --stats --data "$work/stats-data"

[ "$failures" = 0 ]
