#!/usr/bin/env bash
# The first minute's target: `nacre new mygame && nacre run mygame --headless --seconds 3` reaches
# the game's entry in under a second. Times each step against the floor of starting the binary at
# all (`nacre --version`), medians of RUNS whole cold processes.
# Usage: bench/new_game.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-9}
nacre="$(pwd)/$build/nacre"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

ms() { echo $(( $(date +%s%N) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
floor=() new=() run=() total=()
for i in $(seq "$runs"); do
  t0=$(ms); "$nacre" --version > /dev/null; t1=$(ms)
  "$nacre" new "g$i" > /dev/null; t2=$(ms)
  "$nacre" run "g$i" --headless --seconds 3 --data "$work/d$i" > "$work/run$i.log" 2>&1; t3=$(ms)
  grep -q "Main is running" "$work/run$i.log" || { echo "run $i did not reach the entry" >&2; exit 1; }
  floor+=($((t1 - t0))) new+=($((t2 - t1))) run+=($((t3 - t2))) total+=($((t3 - t1)))
done
show() { printf '%-44s median %4s ms  (range %s-%s)\n' "$1" "$(printf '%s\n' "${@:2}" | median)" \
  "$(printf '%s\n' "${@:2}" | sort -n | head -1)" "$(printf '%s\n' "${@:2}" | sort -n | tail -1)"; }
echo "runs: $runs"
show "nacre --version (starting the binary)" "${floor[@]}"
show "nacre new" "${new[@]}"
show "nacre run --headless --seconds 3 (to the end)" "${run[@]}"
show "new + run (target: under 1000 ms)" "${total[@]}"
