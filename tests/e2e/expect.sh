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
