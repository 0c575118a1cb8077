#!/usr/bin/env bash
# Sets up the sandbox that agents run in, for one host account: the sandbox user sandvault-<host>
# (home /home/sandvault-<host>, shell /bin/zsh), the shared workspace /home/Shared/sv-<host> that
# both accounts write, the profile /var/sandvault/sandbox-sandvault-<host>.sb, the sandbox runner
# and the terminal server installed root-owned, and a sudoers drop-in that lets the host account run
# /usr/bin/env as the sandbox user without a password. Safe to run again: it creates only what is
# missing and prints each thing it creates or changes. Uses sudo when not run as root.
#
# usage: scripts/setup-sandbox.sh [--account ACCOUNT] [--host NAME] [--remove]
#   --account   the host account, as root only (default: the account that runs the script; as root,
#               the account that ran sudo, else root)
#   --host      the host name in the sandbox's names (default: the host account's name)
#   --remove    remove that sandbox instead: the user and its home, the shared workspace with
#               everything in it, the profile and the sudoers drop-in
set -euo pipefail

checkout="$(cd "$(dirname "$0")/.." && pwd)"
runner_source="${CORVANTA_SANDBOX_RUNNER:-$checkout/build/App/corvanta-sandbox}"
quolt_source="${CORVANTA_QUOLT:-$checkout/build/App/quolt}"
# The launcher names this path as the sandbox command of every sandboxed command.
runner_target=/usr/local/libexec/corvanta-sandbox
# On the sandbox user's fixed PATH.
quolt_target=/usr/local/bin/quolt

account=""
host=""
remove=false
while [ $# -gt 0 ]; do
  case "$1" in
    --account) account="${2:?--account needs a name}"; shift 2 ;;
    --host) host="${2:?--host needs a name}"; shift 2 ;;
    --remove) remove=true; shift ;;
    *) echo "setup-sandbox.sh: unknown argument: $1" >&2; exit 2 ;;
  esac
done

. "$checkout/scripts/sandbox-account.sh"
choose_sandbox_account "$account" || exit 2
if [ "$(id -u)" -ne 0 ]; then
  extra=()
  [ -z "$host" ] || extra+=(--host "$host")
  ! $remove || extra+=(--remove)
  exec sudo CORVANTA_SANDBOX_RUNNER="$runner_source" CORVANTA_QUOLT="$quolt_source" \
    bash "$0" "${extra[@]}"
fi

if [ -z "$host" ]; then
  host="${account#sandvault-}"
fi
# Names go into user names, paths and sudoers lines: nothing but what a login name may hold.
if ! [[ "$host" =~ ^[a-z_][a-z0-9_-]*$ ]] || [ ${#host} -gt 22 ]; then
  echo "setup-sandbox.sh: the host name '$host' must be 1 to 22 of a-z, 0-9, _ and -, not starting with a digit or -" >&2
  exit 2
fi
if ! [[ "$account" =~ ^[a-z_][a-z0-9_.-]*$ ]] || ! id -u -- "$account" >/dev/null 2>&1; then
  echo "setup-sandbox.sh: there is no account '$account'" >&2
  exit 2
fi

sandbox_user="sandvault-$host"
sandbox_home="/home/$sandbox_user"
shared="/home/Shared/sv-$host"
profile="/var/sandvault/sandbox-$sandbox_user.sb"
sudoers="/etc/sudoers.d/corvanta-sandvault-$host"

say() { echo "setup-sandbox: $*"; }
say "the host account is $account: $account_reason"

if $remove; then
  if id -u -- "$sandbox_user" >/dev/null 2>&1; then
    # The user cannot go while its terminal server or agents still run.
    pkill -KILL --uid "$(id -u -- "$sandbox_user")" 2>/dev/null || true
    for _ in $(seq 50); do
      pgrep --uid "$(id -u -- "$sandbox_user")" >/dev/null || break
      sleep 0.1
    done
    for attempt in $(seq 50); do
      userdel --remove "$sandbox_user" 2>/dev/null && break
      id -u -- "$sandbox_user" >/dev/null 2>&1 || break
      [ "$attempt" -lt 50 ] || userdel "$sandbox_user"
      sleep 0.2
    done
    say "removed the user $sandbox_user and its home $sandbox_home"
  fi
  if getent group "$sandbox_user" >/dev/null; then
    for _ in $(seq 50); do groupdel "$sandbox_user" 2>/dev/null && break; sleep 0.2; done
    say "removed the group $sandbox_user"
  fi
  if [ -e "$sandbox_home" ]; then
    rm -rf -- "$sandbox_home"
    say "removed $sandbox_home"
  fi
  for path in "$shared" "$profile" "$sudoers"; do
    if [ -e "$path" ] || [ -L "$path" ]; then
      rm -rf -- "$path"
      say "removed $path"
    fi
  done
  exit 0
fi

# The programs the sandbox needs: bubblewrap, ACL tools, sudo and zsh, the sandbox user's shell.
missing=()
for pair in bwrap:bubblewrap setfacl:acl visudo:sudo zsh:zsh; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

for source in "$runner_source" "$quolt_source"; do
  if [ ! -x "$source" ]; then
    echo "setup-sandbox.sh: $source is missing: build first (make build)" >&2
    exit 1
  fi
done

# Installs a file root-owned, atomically, when its content differs.
install_root_owned() { # source, target, mode
  if [ -f "$2" ] && [ ! -L "$2" ] && cmp -s -- "$1" "$2" && [ "$(stat -c '%u %a' -- "$2")" = "0 ${3#0}" ]; then
    return 0
  fi
  mkdir -p -- "$(dirname -- "$2")"
  local temporary
  temporary="$(mktemp "$(dirname -- "$2")/.corvanta-install.XXXXXX")"
  cat -- "$1" >"$temporary"
  chown root:root -- "$temporary"
  chmod "$3" -- "$temporary"
  mv -f -- "$temporary" "$2"
  say "installed $2"
}

# The sandbox user, with a group of its own that the shared workspace belongs to.
if ! id -u -- "$sandbox_user" >/dev/null 2>&1; then
  # Another account's set-up may hold the user database's lock for a moment.
  for attempt in $(seq 50); do
    useradd --create-home --home-dir "$sandbox_home" --shell /bin/zsh --user-group \
      --comment "Corvanta sandbox of $account" "$sandbox_user" && break
    [ "$attempt" -lt 50 ] || exit 1
    sleep 0.2
  done
  say "created the user $sandbox_user with home $sandbox_home and shell /bin/zsh"
fi
if [ ! -d "$sandbox_home" ]; then
  mkdir -p -- "$sandbox_home"
  chown "$sandbox_user:$sandbox_user" -- "$sandbox_home"
  say "created $sandbox_home"
fi
# Only the sandbox user writes its home; the host account reads it (the agents' transcripts).
chmod 0750 -- "$sandbox_home"
setfacl -m "u:$account:rx" -m "d:u:$account:rx" -m "d:u:$sandbox_user:rwx" -- "$sandbox_home"

# The sandbox user's own files: zsh start files (so no shell asks to make them), the configure step
# the terminal server's start runs, the folder of the terminal server's sockets (every sandboxed
# command has a /tmp of its own) and the agent settings of the shared template home.
as_sandbox() { runuser -u "$sandbox_user" -- "$@"; }
for file in .zshenv .zprofile .zshrc; do
  if [ ! -e "$sandbox_home/$file" ] && [ ! -L "$sandbox_home/$file" ]; then
    as_sandbox sh -c 'printf "# Written by setup-sandbox.sh; yours to change. zsh reads it only inside the sandbox.\n" > "$1"' sh "$sandbox_home/$file"
    say "created $sandbox_home/$file"
  fi
done
if [ ! -e "$sandbox_home/configure" ] && [ ! -L "$sandbox_home/configure" ]; then
  as_sandbox sh -c 'printf "#!/bin/sh\n# Runs before the terminal server starts; yours to change.\nexit 0\n" > "$1"; chmod 0755 "$1"' \
    sh "$sandbox_home/configure"
  say "created $sandbox_home/configure"
fi
if [ ! -d "$sandbox_home/.tmux" ]; then
  as_sandbox mkdir -m 0700 -- "$sandbox_home/.tmux"
  say "created $sandbox_home/.tmux"
fi
if [ ! -e "$sandbox_home/.claude/settings.json" ] && [ ! -L "$sandbox_home/.claude/settings.json" ]; then
  as_sandbox mkdir -p -- "$sandbox_home/.claude"
  as_sandbox ln -s -- "$shared/user/.claude/settings.json" "$sandbox_home/.claude/settings.json"
  say "linked $sandbox_home/.claude/settings.json to $shared/user/.claude/settings.json"
fi

# The shared workspace: the host account owns it, the sandbox user's group shares it (inherited by
# everything made below it), and default ACLs keep what either account makes writable by the other.
# No other account reaches it.
if [ ! -d /home/Shared ]; then
  mkdir -m 0755 /home/Shared
  say "created /home/Shared"
fi
acl="u:$account:rwx,u:$sandbox_user:rwx,g::rwx,m::rwx,o::---"
if [ ! -d "$shared" ] || [ -L "$shared" ]; then
  rm -f -- "$shared"
  mkdir -- "$shared"
  say "created the shared workspace $shared"
fi
if ! getfacl --absolute-names --omit-header -- "$shared" 2>/dev/null | grep -qx "default:user:$sandbox_user:rwx"; then
  # A workspace made before the sandbox (by an earlier run of the application) is brought in whole;
  # links are changed themselves, never followed.
  chown -R -h "$account:$sandbox_user" -- "$shared"
  find "$shared" -type d -exec chmod g+rwxs,o-rwx -- {} +
  setfacl -R -P -m "u:$account:rwX,u:$sandbox_user:rwX" -- "$shared"
  find "$shared" -type d -exec setfacl -P -m "$acl" -d -m "$acl" -- {} +
  say "shared $shared between $account and $sandbox_user (group $sandbox_user, default ACLs)"
fi
chown "$account:$sandbox_user" -- "$shared"
chmod 2770 -- "$shared"

# The profile: what every sandboxed command may see and write.
profile_text="# The sandbox of $sandbox_user, written by scripts/setup-sandbox.sh.
# One rule a line, applied in order: read-only PATH, writable PATH, empty PATH (a fresh empty
# folder over PATH), set NAME VALUE. /dev and /proc are always private; the network stays.
read-only /
empty /home
empty /root
empty /tmp
empty /var/tmp
writable $sandbox_home
writable $shared
set TMUX_TMPDIR $sandbox_home/.tmux
"
mkdir -p /var/sandvault
chmod 0755 /var/sandvault
profile_draft="$(mktemp)"
trap 'rm -f -- "$profile_draft"' EXIT
printf '%s' "$profile_text" >"$profile_draft"
install_root_owned "$profile_draft" "$profile" 0644

install_root_owned "$runner_source" "$runner_target" 0755
install_root_owned "$quolt_source" "$quolt_target" 0755

# sudo: the host account runs /usr/bin/env (the launcher's first word after sudo's options) as the
# sandbox user, without a password, and nothing else: never through the sandbox user's login shell
# (sudo --login), which would read the start files the agent writes before the sandbox is in place.
sudoers_draft="$(mktemp)"
trap 'rm -f -- "$profile_draft" "$sudoers_draft"' EXIT
printf '# Written by scripts/setup-sandbox.sh: agents of %s run as %s.\n%s ALL=(%s) NOPASSWD: /usr/bin/env\n' \
  "$account" "$sandbox_user" "$account" "$sandbox_user" >"$sudoers_draft"
if ! visudo -c -q -f "$sudoers_draft" >/dev/null; then
  echo "setup-sandbox.sh: visudo refuses the sudoers entry; nothing installed there" >&2
  exit 1
fi
install_root_owned "$sudoers_draft" "$sudoers" 0440

say "the sandbox of $account is ready: agents run as $sandbox_user in $shared"
