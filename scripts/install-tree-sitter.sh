#!/usr/bin/env bash
# Installs the tree-sitter runtime and grammar packages (their C sources, queries and licences) into
# ThirdParty/tree-sitter/node_modules from the committed lock file. Their install scripts are skipped:
# they fetch prebuilt Node bindings, which the build does not use. Does nothing when the installed
# packages already match the lock file.
set -euo pipefail

folder="$(cd "$(dirname "$0")/../ThirdParty/tree-sitter" && pwd)"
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

echo "Installing the tree-sitter packages with npm ci"
(cd "$folder" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
cp "$folder/package-lock.json" "$stamp"
