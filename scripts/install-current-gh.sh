#!/usr/bin/env bash
# GitHub requests need gh 2.48 or later; Debian 12 ships 2.23. When the installed gh is older, installs
# the current one from GitHub's own package repository, whose packages apt checks against GitHub's
# signing key. Without a network the application still starts: it then names the version it needs.
set -euo pipefail

needed=2.48.0
installed="$(gh --version 2>/dev/null | sed -n 's/^gh version \([0-9.]*\).*/\1/p' | head -n 1)"
if [ -n "$installed" ] && dpkg --compare-versions "$installed" ge "$needed"; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
keyring=/etc/apt/keyrings/githubcli-archive-keyring.gpg
list=/etc/apt/sources.list.d/github-cli.list
echo "Installing a current gh (found ${installed:-none}, needs $needed) from https://cli.github.com/packages"
download="$(mktemp)"
trap 'rm -f "$download"' EXIT
if ! {
  curl -fsSL --proto '=https' --tlsv1.2 --max-time 60 \
    https://cli.github.com/packages/githubcli-archive-keyring.gpg -o "$download" &&
    "${sudo_cmd[@]}" install -D -m 644 "$download" "$keyring" &&
    echo "deb [arch=$(dpkg --print-architecture) signed-by=$keyring] https://cli.github.com/packages stable main" |
    "${sudo_cmd[@]}" tee "$list" >/dev/null &&
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
      --no-install-recommends gh >/dev/null
}; then
  # A repository entry apt cannot use would spoil every later apt update; the next start tries again.
  # Only what was written is removed, so a failed download asks for no password, and the reason below
  # is said whatever the removal gives.
  if [ -e "$list" ] || [ -e "$keyring" ]; then
    "${sudo_cmd[@]}" rm -f "$list" "$keyring" || true
  fi
  echo "Could not install a current gh: GitHub requests stay refused until gh $needed or later is installed" \
    "(https://cli.github.com)." >&2
fi
