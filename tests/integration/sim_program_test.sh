#!/bin/sh
# The standalone simulator program: help, usage errors, and a command that talks to the
# simulated device through its hidraw node. Usage: sim_program_test.sh PROGRAM
sim=$1
failures=0
check() {
  if [ "$1" != "$2" ]; then
    echo "FAIL: $3 (got $1, expected $2)"
    failures=$((failures + 1))
  fi
}

"$sim" --help | grep -q -- '--fault'
check $? 0 "--help names the options"

"$sim" --fault 'explode' -- true 2>/dev/null
check $? 125 "an unknown fault is a usage error"

"$sim" 2>/dev/null
check $? 125 "no command is a usage error"

"$sim" -- sh -c 'grep -q HID_ID=0003:00001209:00000001 /sys/class/hidraw/hidraw0/device/uevent && exit 7'
check $? 7 "the command sees the device and its exit code comes back"

# A version query written to the node by hand: 65 bytes (report ID 0, marker 0x80, the
# frame, zeros), then the first 64-byte answer report.
answer=$("$sim" -- sh -c '
  exec 3<>/dev/hidraw0
  { printf "\000\200\002\006\000\041\000\000\000\000"; head -c 55 /dev/zero; } >&3
  head -c 64 <&3 | od -An -tx1 | head -n 1')
echo "$answer" | grep -q '^ *83 03 06 00 21 00 00 10 00 31 2e 30 30'
check $? 0 "a version query is answered through the node ($answer)"

transcript=$(mktemp)
"$sim" --mode update --versions 0x21=2.50 --transcript="$transcript" -- true
check $? 0 "a command in update mode"
grep -q 'appeared in update mode' "$transcript"
check $? 0 "the transcript is written"
rm -f "$transcript"

exit $failures
