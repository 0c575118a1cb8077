#!/bin/sh
# Tests never write into the machine's shared workspaces, where a real sandbox keeps the agents' hook
# settings and session defaults. "note" lists what lies in the shared folder before the tests run,
# "compare" fails after them, naming what is new there. A folder may hold what earlier runs or the
# user's own sessions left: only what is new counts, and only three levels deep, since the user's
# running agents write event files further down meanwhile.
#
#   SharedFolderWatch.sh note|compare LISTING [FOLDER]   (FOLDER defaults to /home/Shared)

set -u
mode=$1
listing=$2
shared=${3:-/home/Shared}

list() {
  if [ -d "$shared" ]; then
    find "$shared" -mindepth 1 -maxdepth 3 2>/dev/null | LC_ALL=C sort
  fi
}

case "$mode" in
note)
  list >"$listing"
  ;;
compare)
  [ -f "$listing" ] || { echo "No listing from before the tests: $listing" >&2; exit 1; }
  list >"$listing.after"
  new=$(LC_ALL=C comm -13 "$listing" "$listing.after")
  if [ -n "$new" ]; then
    echo "The tests left these under $shared:"
    printf '%s\n' "$new"
    exit 1
  fi
  ;;
*)
  echo "usage: $0 note|compare LISTING [FOLDER]" >&2
  exit 2
  ;;
esac
