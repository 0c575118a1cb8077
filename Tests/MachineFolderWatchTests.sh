#!/bin/sh
# The end-of-run watch over a stand-in home and shared folder: it names a write at any depth, a
# changed content whose size and time were kept, a new Corvanta* folder and a removal, and stays
# quiet when nothing changed.
#
#   MachineFolderWatchTests.sh WATCH_SCRIPT

set -u
watch=$1
root=$(mktemp -d) || exit 1
trap 'rm -rf "$root"' EXIT
home=$root/home
shared=$root/Shared
mkdir -p "$home/.local/share/Corvanta/mirrors" "$home/.corvanta" "$home/.local/share/Other" "$shared/sv-alice/user"
echo kept >"$home/.corvanta/settings"
echo '{"a":1}' >"$shared/sv-alice/user/settings.json"
failures=0

# expect OUTCOME NAME: runs "compare" and checks it passes ("quiet") or fails naming NAME.
expect() {
  said=$(sh "$watch" compare "$root/listing" "$home" "$shared")
  status=$?
  if [ "$1" = quiet ]; then
    [ $status -eq 0 ] && [ -z "$said" ] || { echo "FAIL: expected no change, got: $said"; failures=$((failures + 1)); }
  else
    [ $status -ne 0 ] && printf '%s\n' "$said" | grep -qF "$2" ||
      { echo "FAIL: expected \"$2\" to be named, got ($status): $said"; failures=$((failures + 1)); }
  fi
}
note() { sh "$watch" note "$root/listing" "$home" "$shared"; }

note
expect quiet

# A write five levels below the data folder's Corvanta folder.
mkdir -p "$home/.local/share/Corvanta/mirrors/worktrees/imported/deep"
echo marker >"$home/.local/share/Corvanta/mirrors/worktrees/imported/deep/file"
expect named "new:     $home/.local/share/Corvanta/mirrors/worktrees/imported/deep/file"
rm -rf "$home/.local/share/Corvanta/mirrors/worktrees"
touch -d @1000000000 "$home/.local/share/Corvanta/mirrors"
note
expect quiet

# The same size and time, another content.
touch -d @1000000000 "$home/.corvanta/settings"
note
echo lost >"$home/.corvanta/settings"
touch -d @1000000000 "$home/.corvanta/settings"
expect named "changed: $home/.corvanta/settings"
note

# A new Corvanta* folder of the data folder, a deep write in the shared folder, a removal; a folder
# that is none of Corvanta's is not watched.
mkdir "$home/.local/share/CorvantaTests"
expect named "new:     $home/.local/share/CorvantaTests"
rmdir "$home/.local/share/CorvantaTests"
mkdir -p "$shared/sv-alice/user/.claude/projects/x"
echo e >"$shared/sv-alice/user/.claude/projects/x/event"
expect named "new:     $shared/sv-alice/user/.claude/projects/x/event"
note
rm "$shared/sv-alice/user/settings.json"
expect named "gone:    $shared/sv-alice/user/settings.json"
note
echo other >"$home/.local/share/Other/file"
expect quiet

# The shared folder itself may come and go empty, and its throwaway workspaces too.
rm -rf "$shared"
expect named "gone:    $shared/sv-alice"
note
mkdir -p "$shared/sv-throwaway"
rmdir "$shared/sv-throwaway"
expect quiet

[ $failures -eq 0 ] && echo "The watch named every change and only those."
exit $failures
