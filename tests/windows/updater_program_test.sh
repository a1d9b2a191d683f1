#!/usr/bin/env bash
# The Windows desktop application as a program under wine64 (with a display): its command
# line, and whole unattended runs against the simulated device in its process.
# Usage: updater_program_test.sh WINE64 UPDATER.exe
set -uo pipefail
wine=$1
updater=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/tbr-wine-updater-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TBR5400KD_UPDATER_TEST_TIME_DIVISOR=20
failures=0

# check EXPECTED_EXIT TEXT_IN_OUTPUT ARGS...: runs the program and checks its exit code
# and (unless TEXT is empty) that its output holds TEXT.
check() {
  local expected=$1 text=$2
  shift 2
  "$wine" "$updater" "$@" >"$work/out" 2>&1 </dev/null
  local code=$?
  if [ "$code" -ne "$expected" ]; then
    echo "FAIL: tbr5400kd-updater $* exited with $code, expected $expected"
    sed 's/^/  output: /' "$work/out" | head -20
    failures=$((failures + 1))
  elif [ -n "$text" ] && ! grep -qF -- "$text" "$work/out"; then
    echo "FAIL: tbr5400kd-updater $*: no \"$text\" in its output"
    sed 's/^/  output: /' "$work/out" | head -20
    failures=$((failures + 1))
  else
    echo "ok: tbr5400kd-updater $* -> $code"
  fi
}

# The version comes from the program's version resource.
check 0 "TBR-5400KD FW-Updater 1.01" --version
check 0 "--simulate" --help
check 64 "unknown argument: --bogus" --bogus
check 64 "--package needs a file name" --package
check 64 "need --simulate" --exit-after-update
# License accepted, versions shown, Start, the whole update: 0; a device that refuses
# every block: 1.
check 0 "" --simulate --exit-after-update
check 1 "" --simulate --exit-after-update --sim-faults "reject-block block=0 times=all"

# --record writes the whole conversation; a failed update also keeps its newest events
# beside its history entry (in the prefix's local application data), which names them.
check 64 "--record needs a file name" --record
check 1 "" --simulate --exit-after-update --record "Z:$work/all.jsonl" \
  --sim-faults "reject-block block=0 times=all"
if ! grep -q '"event":"out"' "$work/all.jsonl" 2>/dev/null; then
  echo "FAIL: --record wrote no output report to $work/all.jsonl"
  failures=$((failures + 1))
fi
history=$(find "${WINEPREFIX:?}/drive_c/users" -path '*/tbr5400kd/history.jsonl' | head -1)
kept=$(sed -n 's/.*"recording":"\([^"]*\)".*/\1/p' "${history:-/dev/null}" | tail -1)
kept=${kept##*\\}
if [ -z "$kept" ] || ! grep -q '"event":"in"' "$(dirname "$history")/recordings/$kept"; then
  echo "FAIL: the failed update kept no conversation beside its history entry ($history)"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
