#!/bin/sh
# Runs a command with an X display: the one set in DISPLAY, or a private Xvfb.
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
