#!/bin/bash
# A program's --help and its man page of the same build name the same long options: the
# page describes the build it ships in (the test rig's options only where the rig is).
# Usage: help_man_test.sh PROGRAM MAN_PAGE
set -u
program=$1 page=$2
options() { grep -o -- '--[a-z][a-z-]*' | sort -u; }
help=$(QT_QPA_PLATFORM=offscreen "$program" --help | options)
# Roff writes a hyphen as \-; comment lines (.\") are not shown.
man=$(grep -v '^\.\\"' "$page" | grep -v udevadm | sed 's/\\-/-/g' | options)
only_help=$(comm -23 <(echo "$help") <(echo "$man"))
only_man=$(comm -13 <(echo "$help") <(echo "$man"))
if [ -z "$help" ] || [ -n "$only_help" ] || [ -n "$only_man" ]; then
  echo "FAIL: $(basename "$program") --help and $(basename "$page") differ"
  echo "only in --help: ${only_help//$'\n'/ }"
  echo "only in the man page: ${only_man//$'\n'/ }"
  exit 1
fi
echo "PASS: $(basename "$page"): $(echo $help)"
