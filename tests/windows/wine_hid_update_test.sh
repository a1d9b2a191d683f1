#!/usr/bin/env bash
# A whole update by the Windows command-line updater under wine64 through Wine's own HID
# stack: the simulated device plays on a umockdev hidraw node (tbr5400kd-sim, Linux),
# which Wine's HID bus driver shows to Windows programs; the update switches the device
# into update mode and back, and must end verified. WINEPREFIX names a prefix with
# winebus's SDL off (scripts/windows-test makes it); no other wineserver of it may run.
# Usage: wine_hid_update_test.sh WINESERVER WINE64 SIM FWPACK CLI.exe
set -uo pipefail
wineserver=$1
wine=$2
sim=$3
fwpack=$4
cli=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/tbr-wine-hid-update-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Every duration of the updater halved (its countdown is a real wait), and no further: the
# first look for the device must end within 20 probe intervals and 2 s, and through Wine
# on a loaded machine it has taken more than the 2.8 s that a divisor of 5 leaves.
export TBR5400KD_CLI_TEST_SYSTEM_TIME_DIVISOR=2
# Only a broken run comes near it: winebus shows a new device within a few seconds.
export device_limit_s=60

# A small package of two images, signed with the test key that the rig's builds trust: the
# built-in one would take tens of thousands of reports through Wine.
package=$work/small.bin
"$fwpack" build --output "$package" kind=1,size=4096,version=1.05 kind=2,size=2048,version=1.05 \
  >/dev/null || exit 1
"$fwpack" sign --secret "$(cd "$(dirname "$0")/../keys" && pwd)/test.key" "$package" >/dev/null ||
  exit 1

# Runs inside the simulator's testbed: the wineserver started there, so that the Wine
# processes that drive devices see the testbed. SIGHUP ignored: a node's pty that Wine's
# device process took as its terminal hangs up when the device leaves.
cat >"$work/inside" <<'EOF'
#!/usr/bin/env bash
trap '' HUP
wineserver=$1 wine=$2 cli=$3 package=$4 work=$5
"$wineserver" -f -p &
server=$!
# Until Wine's bus driver shows the device and it answers through it (status exits 3
# while the device is absent, and shows "---" for a version it could not read).
deadline=$(($(date +%s) + device_limit_s))
until "$wine" "$cli" status --json >"$work/status.json" 2>"$work/status.err" &&
  grep -q '"state": 1' "$work/status.json" && ! grep -q -- '---' "$work/status.json"; do
  if [ "$(date +%s)" -ge "$deadline" ]; then
    echo "FAIL: the device never appeared (or never answered) under Wine"
    cat "$work/status.json" "$work/status.err"
    "$wineserver" -k; wait "$server"
    exit 1
  fi
done
"$wine" "$cli" update --yes --json --package "$package" >"$work/update.json" 2>"$work/update.err" \
  </dev/null
code=$?
"$wineserver" -k
wait "$server"
exit "$code"
EOF
chmod +x "$work/inside"

"$wineserver" -k 2>/dev/null
# The device stays away 2 s on a mode switch (500 ms by default): Wine misses a device whose
# "add" event comes while it still removes the one before, which on a loaded machine took
# it longer than the default.
"$sim" --udev-listeners --switch-delay 2000 --transcript="$work/transcript.txt" -- \
  "$work/inside" "$wineserver" "$wine" "$cli" "$package" "$work"
code=$?

failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}
result=$(grep '"event": "result"' "$work/update.json" 2>/dev/null | tr -d '\r')
[ "$code" -eq 0 ] || fail "the update exited with $code, expected 0"
echo "$result" | grep -q '"result": 0,' || fail "its result line lacks \"result\": 0"
echo "$result" | grep -q '"verified": true' || fail "its result line lacks \"verified\": true"
grep -q 'appeared in update mode' "$work/transcript.txt" ||
  fail "the device never switched into update mode"
if [ "$failures" -ne 0 ]; then
  echo "--- update output"
  grep -v '"progress"' "$work/update.json" "$work/update.err" 2>/dev/null | tail -40
  echo "--- device transcript"
  grep -v 'block [0-9]' "$work/transcript.txt" 2>/dev/null | head -60
  exit 1
fi
echo "a whole update through Wine's HID stack passed: $result"
