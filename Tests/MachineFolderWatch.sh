#!/bin/sh
# Tests never write into the account's real home or the machine's sandbox: every test runs on a home
# and workspace of its own. "note" lists, before the tests, what lies in the real home's Corvanta
# folders (~/.local/share/Corvanta*, ~/.config/Corvanta, ~/.cache/Corvanta, ~/.corvanta) and under
# the shared folder, at any depth, each entry with its type, mode, owner, size, modification time and,
# for a file, a hash of its content; "compare" lists them again after the tests and fails naming
# every entry that is new, changed or gone. A run beside the user's own running agents names their
# writes too: the names say whose they are.
#
#   MachineFolderWatch.sh note|compare LISTING [HOME [SHARED]]
#
# HOME defaults to the account's home in the user database (not $HOME, which the tests move), SHARED
# to /home/Shared.

set -u
mode=${1:-}
listing=${2:-}
home=${3:-$(getent passwd "$(id -u)" | cut -d: -f6)}
shared=${4:-/home/Shared}

# The watched folders that exist, one a line. The shared folder counts by what it holds: the root-run
# sandbox tests make it when it is missing and make and remove their throwaway workspaces in it.
watched() {
  if [ -d "$home/.local/share" ]; then
    find "$home/.local/share" -mindepth 1 -maxdepth 1 -name 'Corvanta*' 2>/dev/null
  fi
  for folder in "$home/.config/Corvanta" "$home/.cache/Corvanta" "$home/.corvanta"; do
    if [ -e "$folder" ] || [ -L "$folder" ]; then
      printf '%s\n' "$folder"
    fi
  done
  if [ -d "$shared" ]; then
    find "$shared" -mindepth 1 -maxdepth 1 2>/dev/null
  fi
}

# "path<TAB>type mode owner size mtime" for every entry, then "path<TAB>sha256 hash" for every file up
# to 16 MiB: larger ones (a repository's packs) count by size and time, which keeps the check to
# seconds on a workspace of many repositories.
list() {
  watched | while IFS= read -r folder; do
    find "$folder" -printf '%p\t%y %m %u %s %T@\n' 2>/dev/null
    find "$folder" -type f -size -16385k -readable -print0 2>/dev/null |
      xargs -0 -r sha256sum 2>/dev/null | sed 's/^\([0-9a-f]*\)  \(.*\)$/\2\tsha256 \1/'
  done | LC_ALL=C sort
}

case "$mode" in
note)
  list >"$listing"
  ;;
compare)
  [ -f "$listing" ] || { echo "No listing from before the tests: $listing" >&2; exit 1; }
  list >"$listing.after"
  changes=$(LC_ALL=C awk -F '\t' '
    FNR == NR { before[$1] = before[$1] "|" $2; next }
    { after[$1] = after[$1] "|" $2 }
    END {
      for (path in after)
        if (!(path in before)) print "new:     " path
        else if (before[path] != after[path]) print "changed: " path
      for (path in before)
        if (!(path in after)) print "gone:    " path
    }' "$listing" "$listing.after" | LC_ALL=C sort -k2)
  if [ -n "$changes" ]; then
    echo "The tests changed the account's real home or the machine's sandbox (\"$home\", \"$shared\"):"
    printf '%s\n' "$changes"
    exit 1
  fi
  ;;
*)
  echo "usage: $0 note|compare LISTING [HOME [SHARED]]" >&2
  exit 2
  ;;
esac
