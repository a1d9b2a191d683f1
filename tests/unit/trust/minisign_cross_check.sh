#!/usr/bin/env bash
# The package tool against the real minisign: each accepts the other's signatures, and each
# signs with the other's secret keys (those without a password).
# Usage: minisign_cross_check.sh TBR5400KD-FWPACK   (exit 77: minisign is not installed)
set -euo pipefail
fwpack=$1
command -v minisign >/dev/null || { echo "minisign is not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }
printf 'a package\n' >one.bin
printf 'another package\n' >two.bin

minisign -G -W -p theirs.pub -s theirs.key </dev/null >/dev/null
"$fwpack" keygen --public ours.pub --secret ours.key >/dev/null
[ "$(stat -c %a ours.key)" = 600 ] || fail "the secret key file is not private"

# minisign signs, we verify (and show its trusted comment).
minisign -S -s theirs.key -m one.bin -t "made by minisign" </dev/null >/dev/null
out=$("$fwpack" verify --public theirs.pub one.bin) || fail "ours refuses minisign's signature"
grep -qx 'trusted comment: made by minisign' <<<"$out" || fail "trusted comment: $out"

# We sign, minisign verifies.
"$fwpack" sign --secret ours.key --comment "made by the package tool" two.bin >/dev/null
out=$(minisign -V -p ours.pub -m two.bin) || fail "minisign refuses our signature"
grep -qx 'Trusted comment: made by the package tool' <<<"$out" || fail "minisign shows: $out"

# Each signs with the other's secret key.
"$fwpack" sign --secret theirs.key one.bin >/dev/null
minisign -V -p theirs.pub -m one.bin >/dev/null || fail "our signature with minisign's key"
minisign -S -s ours.key -m two.bin </dev/null >/dev/null
"$fwpack" verify --public ours.pub two.bin >/dev/null || fail "minisign's signature with our key"

# A changed file fails both.
printf 'changed\n' >>two.bin
minisign -V -q -p ours.pub -m two.bin 2>/dev/null && fail "minisign accepts a changed file"
"$fwpack" verify --public ours.pub two.bin 2>/dev/null && fail "ours accepts a changed file"
echo "minisign and the package tool agree"
