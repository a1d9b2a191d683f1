#!/usr/bin/env bash
# The Windows command-line updater as a program under wine64, against the simulated
# device in its process: status, info, whole updates, a refused update, bad packages.
# Usage: cli_program_test.sh WINE64 CLI.exe FWPACK.exe
set -uo pipefail
wine=$1
cli=$2
fwpack=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/tbr-wine-cli-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TBR5400KD_CLI_TEST_TIME_DIVISOR=20

failures=0
out=$work/out
err=$work/err

# run EXPECTED_EXIT ARGS...: runs the updater, keeps its output in $out and $err.
run() {
  local expected=$1
  shift
  "$wine" "$cli" "$@" >"$out" 2>"$err" </dev/null
  local code=$?
  if [ "$code" -ne "$expected" ]; then
    echo "FAIL: tbr5400kd-cli $* exited with $code, expected $expected"
    sed 's/^/  stderr: /' "$err" | head -20
    failures=$((failures + 1))
    return 1
  fi
}

# expect FILE TEXT: the file holds TEXT.
expect() {
  if ! grep -qF -- "$2" "$1"; then
    echo "FAIL: $(basename "$1") of the last run lacks: $2"
    sed 's/^/  /' "$1" | head -20
    failures=$((failures + 1))
  fi
}

# expect_last_line_starts TEXT: the last line of standard output begins with TEXT (CR
# dropped: the C runtime of Windows may end lines with it).
expect_last_line_starts() {
  local last
  last=$(tail -n 1 "$out" | tr -d '\r')
  if [ "${last#"$1"}" = "$last" ]; then
    echo "FAIL: last line is '$last', expected it to begin with '$1'"
    failures=$((failures + 1))
  fi
}

# A small package of two images at 1.05, so an update takes moments; a package that
# does not validate; a directory in place of a package.
printf 'kind=1,size=4096,version=1.05\nkind=2,size=2048,version=1.05\n' >"$work/small.txt"
# Unix paths reach the programs as they are: Wine resolves them on its drive Z:.
"$wine" "$fwpack" build --output "$work/small.bin" --from "$work/small.txt" >/dev/null 2>"$err" ||
  { cat "$err"; exit 1; }
head -c 3000 /dev/zero | tr '\0' x >"$work/broken.bin"
mkdir "$work/folder.bin"
# sign KEY FILE: FILE.minisig, as a maker signs a package; the test key (tests/keys) is the
# one the test-rig build trusts.
sign() {
  "$wine" "$fwpack" sign --secret "$1" "$2" >/dev/null 2>"$err" || { cat "$err"; exit 1; }
}
key=$(cd "$(dirname "$0")/../keys" && pwd)/test.key
sign "$key" "$work/small.bin"
sign "$key" "$work/broken.bin"
# Refused for their signatures: none, one by a key no build trusts, one of the file before
# it changed (into another whole package).
cp "$work/small.bin" "$work/unsigned.bin"
cp "$work/small.bin" "$work/other-key.bin"
"$wine" "$fwpack" keygen --public "$work/other.pub" --secret "$work/other.key" >/dev/null 2>"$err" ||
  { cat "$err"; exit 1; }
sign "$work/other.key" "$work/other-key.bin"
cp "$work/small.bin" "$work/changed.bin"
sign "$key" "$work/changed.bin"
printf 'kind=1,size=4096,version=1.06\nkind=2,size=2048,version=1.06\n' >"$work/changed.txt"
"$wine" "$fwpack" build --output "$work/changed.bin" --from "$work/changed.txt" >/dev/null 2>"$err" ||
  { cat "$err"; exit 1; }

echo "--- version, status"
run 0 --version && expect "$out" "TBR-5400KD FW-Updater 1.01"
run 0 status --json --simulate && expect "$out" '"state"'
run 3 status --simulate --sim-mode absent

echo "--- info"
run 0 info --json && expect "$out" '"magic": "UAMC"'
run 1 info --json --package "$work/broken.bin" && expect "$err" "not a whole package"
run 2 info --package "$work/folder.bin"
run 2 info --package "$work/missing.bin"

echo "--- whole updates"
run 0 update --simulate --yes --json && expect_last_line_starts \
  '{"event": "result", "result": 0, "text": "Firmware has been updated."'
run 0 update --simulate --yes --package "$work/small.bin" --lang ja &&
  expect "$out" "ファームウェアの書き込みが正常に終了しました。"

echo "--- refused updates"
run 6 update --json --yes --simulate --package "$work/small.bin" --sim-versions 0x21=1.05,0x20=1.05 &&
  expect "$err" "Nothing to do: the device has the package's versions."
run 1 update --json --yes --simulate --package "$work/small.bin" --sim-faults "reject-start times=all" &&
  expect "$err" "result -15"
run 2 update --simulate --package "$work/broken.bin"
run 3 update --simulate --sim-mode absent

echo "--- several units"
run 0 devices --json --simulate --sim-units 2 &&
  expect "$out" '"id": "sim-unit-1/TBRSIM0001"' && expect "$out" '"id": "sim-unit-2/TBRSIM0002"'
run 7 update --json --yes --simulate --sim-units 2 --package "$work/small.bin" &&
  expect "$out" '"reason": "several-units"'
run 0 update --json --yes --simulate --sim-units 2 --package "$work/small.bin" \
  --device sim-unit-2/TBRSIM0002 && expect_last_line_starts '{"event": "result", "result": 0'

echo "--- packages refused for their signatures"
run 2 update --simulate --yes --package "$work/unsigned.bin" &&
  expect "$err" "it is not signed: there is no signature file $work/unsigned.bin.minisig"
run 2 update --simulate --yes --package "$work/other-key.bin" &&
  expect "$err" ", which this program does not trust"
run 2 update --simulate --yes --package "$work/changed.bin" &&
  expect "$err" "its signature is not one of this file"
run 1 info --json --package "$work/unsigned.bin" && expect "$out" '"trusted": false'
run 0 info --json --package "$work/small.bin" && expect "$out" '"trusted": true'

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all command-line program checks passed"
