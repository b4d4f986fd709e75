# The e2e scripts' one check: `expect NAME STATUS PATTERN -- COMMAND...` runs the command and
# counts a failure unless it ends with STATUS and prints a line matching PATTERN (empty: any).
failures=0
expect() {
  local name=$1 status=$2 pattern=$3
  shift 4
  local out got
  out=$("$@" 2>&1)
  got=$?
  if [ "$got" != "$status" ]; then
    echo "FAIL $name: exit status $got, expected $status"; echo "$out" | tail -5; failures=$((failures + 1))
  elif [ -n "$pattern" ] && ! grep -qE -- "$pattern" <<<"$out"; then
    echo "FAIL $name: no line matching '$pattern'"; echo "$out" | tail -5; failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# `serve_in_background LOG COMMAND...` starts a server that says its address ("http://...") once
# it listens: `server` gets its process and `url` the address, waited for as long as a loaded
# machine may need (30 s).
serve_in_background() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  server=$!
  url=""
  for _ in $(seq 300); do
    url=$(grep -o -m 1 'http://[^ ]*' "$log") && return 0
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL serve: no address from '$*'"; cat "$log"
  return 1
}
