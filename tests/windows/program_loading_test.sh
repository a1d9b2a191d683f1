#!/usr/bin/env bash
# How the Windows programs start, under wine64 (with a display for the updater): each
# carries a manifest with long paths and the supported Windows versions; a hid.dll,
# version.dll or riched20.dll beside a copy of the programs is never loaded (those come
# from System32), while the libraries we ship beside them still are; a package and a
# recording under a path longer than 260 characters work.
# Usage: program_loading_test.sh WINE64 CLI.exe UPDATER.exe FWPACK.exe FAKE_LIBRARY.dll
set -uo pipefail
wine=$1
cli=$2
updater=$3
fwpack=$4
fake=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/tbr-wine-loading-XXXXXX")
trap 'rm -rf "$work"' EXIT
export TBR5400KD_UPDATER_TEST_TIME_DIVISOR=20
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run EXPECTED_EXIT PROGRAM ARGS...: runs PROGRAM under wine64 and checks its exit code
# (a program that a stand-in library stopped at start never ends: 124 after a minute).
run() {
  local expected=$1 program=$2
  shift 2
  timeout 60 "$wine" "$program" "$@" >"$work/out" 2>&1 </dev/null
  local code=$?
  if [ "$code" -ne "$expected" ]; then
    fail "$(basename "$program") $* exited with $code, expected $expected"
    sed 's/^/  output: /' "$work/out" | head -20
    return 1
  fi
  echo "ok: $(basename "$program") $* -> $code"
}

echo "--- manifests"
for program in "$cli" "$updater" "$fwpack"; do
  manifest=$(wrestool -x --raw -t 24 "$program" 2>/dev/null)
  name=$(basename "$program")
  grep -q '<longPathAware[^>]*>true</longPathAware>' <<<"$manifest" ||
    fail "$name: no longPathAware in its manifest"
  # Windows 7, 8, 8.1, 10/11.
  for id in 35138b9a-5d96-4fbd-8e2d-a2440225f93a 4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38 \
    1f676c76-80e1-4239-95bb-83d0f6d0da78 8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a; do
    grep -q "supportedOS Id=\"{$id}\"" <<<"$manifest" || fail "$name: no supportedOS $id"
  done
  grep -q 'requestedExecutionLevel level="asInvoker"' <<<"$manifest" ||
    fail "$name: not asInvoker"
done

echo "--- libraries beside the programs"
app=$work/app
mkdir "$app"
cp "$cli" "$updater" "$fwpack" "$app/"
cp "$(dirname "$cli")"/*.dll "$app/"  # what we ship beside the programs (libgcrypt)
for library in hid version riched20; do
  cp "$fake" "$app/$library.dll"
done
# The stand-in leaves its marker when something loads it by its path.
"$wine" regsvr32 /s "$app/hid.dll" >/dev/null 2>&1
[ -e "$app/hid.dll.loaded" ] || fail "the stand-in library leaves no marker: the check below proves nothing"
rm -f "$app"/*.loaded
# The command-line updater looks for devices through hid.dll; the desktop application
# reads its version data through version.dll and shows its license in riched20.dll's
# control.
run 3 "$app/$(basename "$cli")" status
run 0 "$app/$(basename "$updater")" --version && grep -q "TBR-5400KD FW-Updater 1.01" "$work/out" ||
  fail "the updater's version, through System32's version.dll, is not shown"
run 0 "$app/$(basename "$updater")" --simulate --exit-after-update
run 0 "$app/$(basename "$fwpack")" --version
for marker in "$app"/*.loaded; do
  [ -e "$marker" ] && fail "$(basename "${marker%.loaded}") beside the programs was loaded"
done

echo "--- paths longer than 260 characters"
long=$work
for i in 1 2 3 4 5 6; do
  long=$long/a-folder-with-a-long-name-to-pass-the-old-limit-$i
done
mkdir -p "$long"
[ "${#long}" -gt 260 ] || fail "the long folder is only ${#long} characters"
printf 'kind=1,size=4096,version=1.05\nkind=2,size=2048,version=1.05\n' >"$work/small.txt"
key=$(cd "$(dirname "$0")/../keys" && pwd)/test.key
run 0 "$fwpack" build --output "$long/small.bin" --from "$work/small.txt" &&
  run 0 "$fwpack" sign --secret "$key" "$long/small.bin"
run 0 "$cli" info --package "$long/small.bin"
run 0 "$cli" update --simulate --yes --package "$long/small.bin" --record "$long/cli.jsonl"
grep -q '"event":"out"' "$long/cli.jsonl" 2>/dev/null ||
  fail "the command-line updater's --record wrote nothing under the long path"
run 0 "$updater" --simulate --exit-after-update --package "Z:$long/small.bin" \
  --record "Z:$long/updater.jsonl"
grep -q '"event":"out"' "$long/updater.jsonl" 2>/dev/null ||
  fail "the updater's --record wrote nothing under the long path"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "all passed"
