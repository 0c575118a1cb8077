#!/usr/bin/env bash
# Starts the application. Without a display it runs under Xvfb for a few seconds,
# saves a screenshot of the screen to build/screenshot.png and exits.
set -euo pipefail
cd "$(dirname "$0")/.."
app=build/App/corvanta

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$app" "$@"
fi

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$app_pid" "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
DISPLAY=$display "$app" "$@" &
app_pid=$!
sleep "${CORVANTA_SCREENSHOT_DELAY:-4}"
DISPLAY=$display import -window root build/screenshot.png
echo "Saved build/screenshot.png"
