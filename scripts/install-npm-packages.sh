#!/usr/bin/env bash
# Installs the npm packages of each folder named (relative to the repository) into its node_modules
# from the committed lock file, without running any package scripts: some fetch prebuilt binaries,
# which the build never uses. A folder whose installed packages already match its lock file is skipped.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

for name in "$@"; do
  folder="$root/$name"
  stamp="$folder/node_modules/.corvanta-package-lock.json"
  if [ -f "$stamp" ] && cmp -s "$folder/package-lock.json" "$stamp"; then
    continue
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
  echo "Installing the npm packages of $name with npm ci"
  (cd "$folder" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$folder/package-lock.json" "$stamp"
done
