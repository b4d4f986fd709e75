#!/usr/bin/env bash
# The example in a real window on a real X server (Xvfb): the agreement's button and the login
# window's start button are clicked through the X server with xdotool, the window's pixels (xwd)
# must equal the headless screenshot of the same moment, and closing the window as its close
# button would ends the run through the quit sequence.
# Usage: window_xvfb.sh NACRE_BINARY SOURCE_DIR CLOSE_WINDOW COMPARE_IMAGES
set -euo pipefail
nacre=$1
src=$2
close_window=$3
compare_images=$4
for tool in Xvfb xdotool xwd; do
  command -v "$tool" >/dev/null || { echo "window test: $tool is missing (scripts/setup installs it)"; exit 1; }
done
work=$(mktemp -d)
xvfb_pid=""
nacre_pid=""
cleanup() {
  [ -n "$nacre_pid" ] && kill "$nacre_pid" 2>/dev/null && wait "$nacre_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "window test: line $LINENO failed: $BASH_COMMAND"' ERR

# A display of our own: Xvfb takes the first free number itself and writes it once it accepts
# clients, so parallel runs never meet and nothing is guessed.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
read -r -t 60 display <"$work/displayfd" || true
[ -n "$display" ] || { echo "window test: no X display could be started"; cat "$work/xvfb.log"; exit 1; }
display=":$display"
export DISPLAY=$display

# Waits for a line in a log, for up to 30 s.
wait_for() {
  for _ in $(seq 300); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    kill -0 "$nacre_pid" 2>/dev/null || { echo "window test: nacre ended before '$2'"; cat "$1"; exit 1; }
    sleep 0.1
  done
  echo "window test: no '$2' in $1 after 30 s"; cat "$1"; exit 1
}

# The buttons' centres for the example at 1280x720: the agreement's OK at (500, 210) and the
# login window's Start at (640, 300), screen pixels from the bottom-left; xdotool counts rows from
# the window's top, so y becomes 719 - y.
"$nacre" run "$src/examples/hello" --data "$work/window-data" --log "$work/window.log" --seconds 60 \
  >"$work/window.out" 2>&1 &
nacre_pid=$!
wait_for "$work/window.log" "Showing the game in a SDL window"
# The first match, without `head`: under pipefail its early exit could end xdotool by SIGPIPE.
window=$(xdotool search --sync --onlyvisible --name '^Hello$')
window=${window%%$'\n'*}
[ -n "$window" ] || { echo "window test: no window named Hello"; exit 1; }
sleep 0.5
xdotool mousemove --window "$window" 500 509 click 1
wait_for "$work/window.log" "hello: showing Login"
sleep 0.3
xdotool mousemove --window "$window" 640 419 click 1
wait_for "$work/window.log" "hello: pressed Start"
sleep 0.5 # the button's tint fades in 0.1 s
xwd -id "$window" -silent >"$work/window.xwd"
"$close_window" "$window"
wait_for "$work/window.log" "OnApplicationQuit "
status=0
wait "$nacre_pid" || status=$?
nacre_pid=""
[ "$status" -eq 0 ] || { echo "window test: nacre exited with $status after the window closed"; cat "$work/window.out"; exit 1; }

# The same moment headless: the same clicks at the same places, replayed.
cat >"$work/input.txt" <<INPUT
0.5 press 500 210
0.5 release 500 210
6.0 move 640 300
6.0 press 640 300
6.0 release 640 300
INPUT
status=0
"$nacre" run "$src/examples/hello" --headless --seconds 7 --data "$work/headless-data" --input "$work/input.txt" \
  --screenshot "$work/headless.png" --log "$work/headless.log" >"$work/headless.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || { echo "window test: the headless run exited with $status"; tail -20 "$work/headless.out"; exit 1; }
grep -q "hello: pressed Start" "$work/headless.log" || { echo "window test: the replayed click missed"; cat "$work/headless.log"; exit 1; }
"$compare_images" "$work/window.xwd" "$work/headless.png" 2 0
