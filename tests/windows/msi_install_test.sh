#!/usr/bin/env bash
# The MSI as administrators use it, under Wine's msiexec in a fresh prefix of its own:
# a silent install of an older build (1.0.0, from the same staged files), the upgrade to
# this one (one entry left in Apps & features, the new version), a refused downgrade, the
# installed command-line program (--version, a whole simulated update) and desktop
# application (its license window shows), then a silent removal that leaves neither the
# folder nor the shortcut behind. Needs a display (with_display.sh).
# Usage: msi_install_test.sh WINE64 WINESERVER BUILD_DIR SOURCE_DIR
#   BUILD_DIR is the windows-release build after its windows-msi target.
set -uo pipefail
wine=$1
wineserver=$2
build=$(realpath "$3")
source_dir=$(realpath "$4")

export WINEPREFIX=$build/msi-test/wine
# winemenubuilder would copy the Start-menu shortcut into the host's own menus.
export WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
export WINEDEBUG=-all
# The license window's title is matched in English (Wine's language follows the locale).
export LANG=C.UTF-8 LC_ALL=C.UTF-8
work=$build/msi-test
msi=$(ls "$build"/tbr5400kd-*-windows-x64.msi)
stage=$(ls -d "$build"/zip/tbr5400kd-*-windows-x64)
program_files="$WINEPREFIX/drive_c/Program Files/TBR-5400KD FW-Updater"
installed_dir='C:\Program Files\TBR-5400KD FW-Updater'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
cleanup() {
  "$wineserver" -k 2>/dev/null
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$WINEPREFIX"
"$wine" wineboot -u >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null

# The older MSI: the same files, version 1.0.0.
cmake -DWXS="$source_dir/packaging/windows/tbr5400kd.wxs" -DSTAGE="$stage" \
  -DICON="$build/src/ui_win/tbr5400kd-updater.ico" -DVERSION=1.0.0 \
  -DOUTPUT="$work/tbr5400kd-older.msi" -DSIGN="$source_dir/packaging/windows/sign" \
  -P "$source_dir/packaging/windows/build_msi.cmake" >/dev/null || fail "no 1.0.0 MSI"

# msiexec FILE EXPECTED_EXIT ARGS...: Wine hands Linux only the low 8 bits of an exit code.
msiexec() {
  local what=$1 expected=$2
  shift 2
  "$wine" msiexec "$@" >"$work/msiexec.out" 2>&1
  local code=$?
  if [ "$code" -ne $((expected & 255)) ]; then
    fail "msiexec $* ($what) exited with $code, expected $expected (low byte $((expected & 255)))"
    sed 's/^/  /' "$work/msiexec.out" | head -10
  else
    echo "ok: msiexec $* ($what) -> $expected"
  fi
}

# The entries of Apps & features as "DisplayName|DisplayVersion|Publisher" lines.
entries() {
  "$wine" reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY/ { if (name != "") print name "|" version "|" publisher; name = version = publisher = "" }
    $1 == "DisplayName" { sub(/^ *DisplayName +REG_SZ +/, ""); name = $0 }
    $1 == "DisplayVersion" { sub(/^ *DisplayVersion +REG_SZ +/, ""); version = $0 }
    $1 == "Publisher" { sub(/^ *Publisher +REG_SZ +/, ""); publisher = $0 }
    END { if (name != "") print name "|" version "|" publisher }' | grep '^TBR-5400KD'
}
expect_entries() {
  local expected=$1 what=$2 found
  found=$(entries)
  if [ "$found" != "$expected" ]; then
    fail "Apps & features $what: \"$found\", expected \"$expected\""
  else
    echo "ok: Apps & features $what: $found"
  fi
}
publisher='The TBR-5400KD FW-Updater developers'

msiexec "install 1.0.0" 0 /i "$work/tbr5400kd-older.msi" /qn
expect_entries "TBR-5400KD FW-Updater|1.0.0|$publisher" "after installing 1.0.0"
msiexec "upgrade to 1.0.1" 0 /i "$msi" /qn
expect_entries "TBR-5400KD FW-Updater|1.0.1|$publisher" "after the upgrade"
msiexec "downgrade refused" 1603 /i "$work/tbr5400kd-older.msi" /qn
expect_entries "TBR-5400KD FW-Updater|1.0.1|$publisher" "after the refused downgrade"

for file in tbr5400kd-updater.exe tbr5400kd-cli.exe tbr5400kd-fwpack.exe libgcrypt-20.dll \
  libgpg-error-0.dll README.txt license/130.txt license/libgcrypt.txt; do
  [ -f "$program_files/$file" ] || fail "not installed: $file"
done
shortcut=$(find "$WINEPREFIX/drive_c" -name 'TBR-5400KD FW-Updater.lnk' | head -1)
[ -n "$shortcut" ] || fail "no Start-menu shortcut"

# The installed programs. The installed build has no test rig, so the simulated update
# takes its real durations (some 15 s).
"$wine" "$installed_dir\\tbr5400kd-cli.exe" --version >"$work/out" 2>&1 </dev/null
code=$?
if [ "$code" -eq 0 ] && grep -q 'TBR-5400KD FW-Updater 1.01' "$work/out"; then
  echo "ok: installed tbr5400kd-cli.exe --version -> 0"
else
  fail "installed tbr5400kd-cli.exe --version -> $code"
  head -5 "$work/out"
fi
"$wine" "$installed_dir\\tbr5400kd-cli.exe" update --simulate --yes --json >"$work/out" \
  2>"$work/err" </dev/null
code=$?
if [ "$code" -eq 0 ] && grep -q '^{"event": "result", "result": 0,' "$work/out"; then
  echo "ok: installed tbr5400kd-cli.exe update --simulate --yes --json -> 0"
else
  fail "installed tbr5400kd-cli.exe update --simulate --yes --json -> $code"
  tail -3 "$work/out" "$work/err"
fi

# The desktop application up to its license window, found by its title on the display.
"$wine" "$installed_dir\\tbr5400kd-updater.exe" >/dev/null 2>&1 </dev/null &
updater=$!
shown=0
for _ in $(seq 1 600); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"TBR-5400KD Licensing Agreement"'; then
    shown=1
    break
  fi
  kill -0 "$updater" 2>/dev/null || break
  sleep 0.1
done
if [ "$shown" -eq 1 ]; then
  echo "ok: the installed tbr5400kd-updater.exe shows its license window"
else
  fail "the installed tbr5400kd-updater.exe showed no license window"
fi
"$wineserver" -k 2>/dev/null
wait "$updater" 2>/dev/null

msiexec "silent removal" 0 /x "$msi" /qn
expect_entries "" "after the removal"
[ ! -e "$program_files" ] || fail "the install folder is still there: $(ls -R "$program_files")"
[ -z "$(find "$WINEPREFIX/drive_c" -name 'TBR-5400KD FW-Updater.lnk')" ] ||
  fail "the Start-menu shortcut is still there"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "ok: the MSI installs, upgrades, runs and goes silently"
