#!/usr/bin/env bash
# Warm start until the entry script has run, against LÖVE 11 starting until love.load.
#   nacre: the hello example whose Main also quits, run headless on content already extracted
#          (its update server answers nothing, so the version check fails at once, as offline);
#   LÖVE:  a main.lua whose love.load quits, with no window (t.window = false), as headless.
# Whole processes, run in turn; CPU is user + system time of the process, peak memory its
# maximum resident set. Medians with the lowest and highest of RUNS runs.
# Usage: bench/boot.sh [BUILD_DIR]   (RUNS may be set; without `love` only nacre is measured)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-30}
nacre="$(pwd)/$build/nacre"
[ -x "$nacre" ] || { echo "build $nacre first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
love=$(command -v love || true)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/love"
cp -r examples/hello/app.json examples/hello/scenes examples/hello/src "$work/app/"
cat >> "$work/app/src/lua/Main.lua" <<'LUA'

-- For the start-up benchmark: quit once the game's own Main has run.
local helloMain = Main
function Main()
    helloMain()
    Application.Quit()
end
LUA
"$nacre" pack "$work/app/src" "$work/app/content" --quiet > /dev/null
# The first start extracts the content and records the agreement; the measured ones are warm.
"$nacre" run "$work/app" --headless --data "$work/data" --pref xieyi=1 > "$work/first.log" 2>&1
grep -q "Main.lua is running" "$work/first.log" || { echo "nacre did not reach Main.lua:" >&2; cat "$work/first.log" >&2; exit 1; }
cat > "$work/love/main.lua" <<'LUA'
function love.load() love.event.quit() end
LUA
cat > "$work/love/conf.lua" <<'LUA'
function love.conf(t) t.window = false end
LUA

TIMEFORMAT='%3R %3U %3S'
# One run: "wall_ms cpu_ms peak_kb".
measure() {
  local t kb
  t=$( { time "$@" > /dev/null 2>&1; } 2>&1 )
  kb=$( { /usr/bin/time -f '%M' "$@" > /dev/null 2> "$work/rss"; } ; tail -1 "$work/rss")
  awk -v t="$t" -v kb="$kb" 'BEGIN { split(t, a, " "); printf "%.1f %.1f %d\n", a[1] * 1000, (a[2] + a[3]) * 1000, kb }'
}
: > "$work/nacre.txt"; : > "$work/love.txt"
for _ in $(seq "$runs"); do
  measure "$nacre" run "$work/app" --headless --data "$work/data" >> "$work/nacre.txt"
  [ -n "$love" ] && measure "$love" "$work/love" >> "$work/love.txt"
done

# Column $2 of the file: "median (lowest-highest)".
stat() {
  sort -n -k"$2" "$1" | awk -v c="$2" '{v[NR] = $c} END { printf "%s (%s-%s)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
median() { sort -n -k"$2" "$1" | awk -v c="$2" '{v[NR] = $c} END { print v[int((NR + 1) / 2)] }'; }
echo "warm start to the entry script, $runs runs each (median, lowest-highest):"
printf '  nacre (to Main.lua):  CPU %s ms, wall %s ms, peak %s KB, %s shared libraries\n' \
  "$(stat "$work/nacre.txt" 2)" "$(stat "$work/nacre.txt" 1)" "$(stat "$work/nacre.txt" 3)" "$(ldd "$nacre" | wc -l)"
if [ -n "$love" ]; then
  printf '  LÖVE (to love.load):  CPU %s ms, wall %s ms, peak %s KB, %s shared libraries\n' \
    "$(stat "$work/love.txt" 2)" "$(stat "$work/love.txt" 1)" "$(stat "$work/love.txt" 3)" "$(ldd "$love" | wc -l)"
  for col in 2:CPU 1:wall 3:peak; do
    c=${col%%:*}
    printf '  %s: %.2fx LÖVE\n' "${col#*:}" "$(echo "$(median "$work/nacre.txt" "$c") $(median "$work/love.txt" "$c")" | awk '{print $1 / $2}')"
  done
else
  echo "  (love not installed: no comparison; Debian package love)"
fi
