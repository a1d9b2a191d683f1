#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks that every file a desktop user
# needs is there and valid, and builds the Debian package.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/usr" >/dev/null
prefix=$tmp/usr
app_id=org.tbr5400kd.Updater

expect=(
  bin/tbr5400kd-cli
  share/applications/$app_id.desktop
  share/metainfo/$app_id.metainfo.xml
  lib/udev/rules.d/70-tbr5400kd.rules
  share/man/man1/tbr5400kd-cli.1
  share/man/man1/tbr5400kd-updater.1
)
if [ -e "$build/bin/tbr5400kd-updater" ]; then
  expect+=(bin/tbr5400kd-updater)
fi
for icon in "$source"/res/icons/tbr5400kd-updater-*.png; do
  [ -e "$icon" ] || continue
  size=${icon##*-}
  size=${size%.png}
  expect+=("share/icons/hicolor/${size}x${size}/apps/tbr5400kd-updater.png")
done
[ -e "$source/res/icons/tbr5400kd-updater.svg" ] &&
  expect+=(share/icons/hicolor/scalable/apps/tbr5400kd-updater.svg)

status=0
for file in "${expect[@]}"; do
  if [ ! -f "$prefix/$file" ]; then
    echo "not installed: $file"
    status=1
  fi
done

desktop-file-validate "$prefix/share/applications/$app_id.desktop" || status=1
appstreamcli validate --no-net --explain "$prefix/share/metainfo/$app_id.metainfo.xml" || status=1

# The man pages must render without warnings.
for page in tbr5400kd-cli tbr5400kd-updater; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null || true)
  if [ -n "$warnings" ]; then
    echo "$page.1: $warnings"
    status=1
  fi
done

# The installed program runs from its new place.
"$prefix/bin/tbr5400kd-cli" --version | grep -q '^vendor ID: 0x' || status=1

# The Debian package builds and carries the same files under /usr.
cpack --config "$build/CPackConfig.cmake" -B "$tmp/deb" >/dev/null
deb=$(ls "$tmp"/deb/*.deb)
contents=$(dpkg-deb -c "$deb")
for file in "${expect[@]}"; do
  if ! grep -q " \./usr/$file\$" <<<"$contents"; then
    echo "not in $(basename "$deb"): /usr/$file"
    status=1
  fi
done
exit $status
