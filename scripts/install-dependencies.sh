#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need.
# Does nothing when every package is present.
set -euo pipefail

# The interface's icon sets and the code highlighter's tree-sitter sources, from the npm registry.
bash "$(dirname "$0")/install-npm-packages.sh" ThirdParty/icons ThirdParty/tree-sitter

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config
  # libraries
  libicu-dev nlohmann-json3-dev libfmt-dev libssl-dev
  qt6-base-dev libgl-dev libxkbcommon-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev dbus
  # tools the application runs
  git tmux zsh ripgrep gpg gpg-agent gpgconf
  # the sandbox agents run in: sudo to the sandbox user, bubblewrap, and ACLs on the shared workspace
  sudo bubblewrap acl
  # headless runs and screenshots
  xvfb x11-apps x11-utils imagemagick openbox xdotool
  # GitHub's command-line tool, which every GitHub request runs through (`make run` brings it up to
  # date from GitHub's package repository, fetched with curl)
  gh curl ca-certificates
  # the agent stand-ins of the tests read the hook registrations with it
  jq
  # terminal panes: the terminal state machine, and fonts for the monospace grid and wide (CJK) characters
  libvterm-dev fonts-dejavu-core fonts-noto-cjk
  # interface: coroutines on the main thread, the desktop's sound theme and a player for it
  qcoro-qt6-dev sound-theme-freedesktop pulseaudio-utils
  # interface: drawing the icon sets
  qt6-svg-dev
  # Markdown (tables, strikethrough, task lists) and HTML fragments in rich text
  libcmark-gfm-dev libcmark-gfm-extensions-dev libgumbo-dev
  # fuzz targets (libFuzzer with the sanitizers; clang 14 cannot build our ranges code)
  clang-16 libclang-rt-16-dev llvm-16
  # embedded browser panes
  qt6-webengine-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
