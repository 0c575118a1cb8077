# The host account whose sandbox scripts/setup-sandbox.sh makes, sourced by it. Run by an account
# other than root, it is the caller's own account (`id -un`), whatever the environment carries: a
# shell entered with `sudo -iu ann` still holds SUDO_USER=root, and the sandbox of root would be of
# no use to ann. Run as root, it is the account named with --account, else the one that ran sudo
# (SUDO_USER), else root; the choice is said.
#
# choose_sandbox_account NAMED: sets `account` and `account_reason`; prints why and returns 2 when an
# account other than root names another account than its own.
choose_sandbox_account() {
  local named="$1" caller
  caller="$(id -un)"
  if [ "$(id -u)" -ne 0 ]; then
    if [ -n "$named" ] && [ "$named" != "$caller" ]; then
      echo "setup-sandbox.sh: run as $caller, it sets up the sandbox of $caller only; run it as root to set up the sandbox of $named" >&2
      return 2
    fi
    account="$caller"
    account_reason="the account that runs it"
  elif [ -n "$named" ]; then
    account="$named"
    account_reason="named with --account"
  elif [ -n "${SUDO_USER:-}" ]; then
    account="$SUDO_USER"
    account_reason="the account that ran sudo (SUDO_USER); name another with --account"
  else
    account="$caller"
    account_reason="the account that runs it; name another with --account"
  fi
}
