#!/bin/sh
# Runs a test command under Wine, and again (at most twice more) when it failed because a
# Wine process lost its connection to the wineserver ("wine client error"): a fault of
# Wine's own, seen rarely on a loaded machine, which no program under test can cause.
# Any other failure counts at once.
log=$(mktemp) || exit 1
trap 'rm -f "$log"' EXIT
tries=0
while :; do
  "$@" >"$log" 2>&1
  code=$?
  cat "$log"
  if [ "$code" -eq 0 ] || [ "$tries" -ge 2 ] || ! grep -q "wine client error" "$log"; then
    exit "$code"
  fi
  tries=$((tries + 1))
  echo "retry_wine_errors: Wine lost its server connection; running the test again ($tries of 2)"
done
