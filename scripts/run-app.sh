#!/usr/bin/env bash
# Starts the application. Without a display it runs under Xvfb (with a window manager, so the
# window has its title bar) for a few seconds, saves a screenshot of the screen with its window to
# build/screenshot.png and exits.
set -euo pipefail
cd "$(dirname "$0")/.."
app=build/App/corvanta
# The terminal-session server `quolt` is built beside the application and found on PATH.
export PATH="$(pwd)/build/App:$PATH"
# The web engine of the browser panes refuses to start as root with its sandbox on.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# Agents run as the sandbox user: set the sandbox up when its user is missing, or bring the
# installed runner and terminal server up to the ones just built.
if [ -z "${SV_SESSION_ID+set}" ]; then
  account="$(id -un)"
  if ! id -u "sandvault-${account#sandvault-}" >/dev/null 2>&1 ||
    ! cmp -s build/App/corvanta-sandbox /usr/local/libexec/corvanta-sandbox ||
    ! cmp -s build/App/quolt /usr/local/bin/quolt; then
    bash scripts/setup-sandbox.sh
  fi
fi

bash scripts/install-current-gh.sh || true

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$app" "$@"
fi

display=:$((90 + RANDOM % 100))
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
export DISPLAY=$display
openbox >/dev/null 2>&1 &
pids+=($!)
"$app" "$@" &
pids+=($!)
for _ in $(seq 100); do
  xdotool search --name '^Corvanta$' >/dev/null 2>&1 && break
  sleep 0.1
done
# A new user's window is as large as the screen: smaller, so that all of it, title bar and all, shows.
xdotool search --name '^Corvanta$' windowsize %@ 1360 820 >/dev/null 2>&1 || true
xdotool search --name '^Corvanta$' windowmove %@ 40 40 >/dev/null 2>&1 || true
sleep "${CORVANTA_SCREENSHOT_DELAY:-2}"
import -window root build/screenshot.png
echo "Saved build/screenshot.png"
