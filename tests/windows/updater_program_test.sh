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

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
