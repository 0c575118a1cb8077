#!/usr/bin/env bash
# Installs the interface's icon sets (SVG files and their licences) into ThirdParty/icons/node_modules
# from the committed lock file, without running any package scripts. Does nothing when the installed
# packages already match the lock file.
set -euo pipefail

folder="$(cd "$(dirname "$0")/../ThirdParty/icons" && pwd)"
stamp="$folder/node_modules/.corvanta-package-lock.json"

if [ -f "$stamp" ] && cmp -s "$folder/package-lock.json" "$stamp"; then
  exit 0
fi

if ! command -v npm >/dev/null 2>&1; then
  echo "Installing: nodejs npm"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
  fi
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
    --no-install-recommends nodejs npm >/dev/null
fi

echo "Installing the icon packages with npm ci"
(cd "$folder" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
cp "$folder/package-lock.json" "$stamp"
