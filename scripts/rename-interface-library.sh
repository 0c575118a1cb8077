#!/usr/bin/env bash
# Renames the interface library after what it holds and gives the feedback loop's views a library of
# their own, in two commits: the first only moves files (so `git log --follow` keeps each file's
# history), the second edits the contents to match.
#
#   Sources/TerminalUI/            -> Sources/CorvantaUI/            (target CorvantaUI)
#   Sources/TerminalUI/Feedback/   -> Sources/FeedbackFeature/       (target FeedbackFeature)
#   Tests/TerminalUITests/         -> Tests/CorvantaUITests/
#   Tests/TerminalUITests/Feedback -> Tests/FeedbackFeatureTests/
#
# Usage: at the top of a checkout with a clean tree, `bash scripts/rename-interface-library.sh`.
# A one-off: delete this script once it has run.
set -euo pipefail

die() {
    echo "rename-interface-library: $*" >&2
    exit 1
}

[[ -f CMakeLists.txt && -e .git ]] || die "run it at the top of the repository"
[[ -d Sources/TerminalUI/Feedback && -d Tests/TerminalUITests ]] || die "nothing to rename: Sources/TerminalUI is gone"
[[ ! -e Sources/CorvantaUI && ! -e Sources/FeedbackFeature ]] || die "the new folders exist already"
[[ ! -e Tests/CorvantaUITests && ! -e Tests/FeedbackFeatureTests ]] || die "the new test folders exist already"
[[ -z "$(git status --porcelain)" ]] || die "the tree is not clean; commit or stash first"
command -v clang-format >/dev/null || die "clang-format is needed to keep the include blocks sorted"

# The feedback views must not need the features that will import them, nor the interface library them.
if grep -rlE '#include "(DashboardFeature|ReviewFeature|PRFeature|SessionFeature|App)/' Sources/TerminalUI/Feedback; then
    die "the feedback views above include a feature library: that would make a circle"
fi
if grep -rl '#include "TerminalUI/Feedback/' Sources/TerminalUI | grep -v '^Sources/TerminalUI/Feedback/'; then
    die "the interface library files above include a feedback view: that would make a circle"
fi

# 1. Moves only.
git mv Sources/TerminalUI/Feedback Sources/FeedbackFeature
git mv Sources/TerminalUI Sources/CorvantaUI
if [[ -d Tests/TerminalUITests/Feedback ]]; then
    git mv Tests/TerminalUITests/Feedback Tests/FeedbackFeatureTests
fi
git mv Tests/TerminalUITests Tests/CorvantaUITests
git commit --quiet -m "Move the interface library to CorvantaUI and the feedback views to FeedbackFeature (moves only)"

# 2. Contents.
# Include paths, in every tracked C++ file; the include blocks are then sorted again on those lines only.
mapfile -t edited < <(git grep -lE '#include "TerminalUI(Tests)?/' -- '*.cpp' '*.h' '*.hpp' '*.mm' || true)
if ((${#edited[@]})); then
    sed -i -E \
        -e 's|#include "TerminalUI/Feedback/|#include "FeedbackFeature/|' \
        -e 's|#include "TerminalUI/|#include "CorvantaUI/|' \
        -e 's|#include "TerminalUITests/Feedback/|#include "FeedbackFeatureTests/|' \
        -e 's|#include "TerminalUITests/|#include "CorvantaUITests/|' \
        "${edited[@]}"
    for file in "${edited[@]}"; do
        mapfile -t lines < <(grep -n '^#include' "$file" | cut -d: -f1 | sed 's/.*/--lines=&:&/')
        clang-format -i "${lines[@]}" "$file"
    done
fi

# Build files: target names and source paths.
mapfile -t cmake_files < <(git grep -lwE 'TerminalUI|TerminalUITests' -- 'CMakeLists.txt' '*/CMakeLists.txt' '*.cmake' || true)
if ((${#cmake_files[@]})); then
    sed -i -E -e 's|\bTerminalUITests\b|CorvantaUITests|g' -e 's|\bTerminalUI\b|CorvantaUI|g' "${cmake_files[@]}"
fi

cat >Sources/FeedbackFeature/CMakeLists.txt <<'EOF'
set(CMAKE_AUTOMOC ON)
corvanta_sources(sources "${CMAKE_CURRENT_SOURCE_DIR}")
add_library(FeedbackFeature STATIC ${sources})
target_include_directories(FeedbackFeature PUBLIC "${PROJECT_SOURCE_DIR}/Sources")
target_link_libraries(FeedbackFeature PUBLIC CorvantaUI Qt6::Widgets)
target_precompile_headers(FeedbackFeature PRIVATE <string> <vector> <optional> <QtWidgets>)
EOF
sed -i 's|^add_subdirectory(Sources/CorvantaUI)$|&\nadd_subdirectory(Sources/FeedbackFeature)|' CMakeLists.txt
grep -qx 'add_subdirectory(Sources/FeedbackFeature)' CMakeLists.txt || die "CMakeLists.txt: no add_subdirectory(Sources/CorvantaUI)"

if [[ -d Tests/FeedbackFeatureTests ]]; then
    cat >Tests/FeedbackFeatureTests/CMakeLists.txt <<'EOF'
set(CMAKE_AUTOMOC ON)
corvanta_test_executable(FeedbackFeatureTests LIBRARIES FeedbackFeature Qt6::Test PrivateNotificationBus)
EOF
    sed -i 's|^add_subdirectory(CorvantaUITests)$|&\nadd_subdirectory(FeedbackFeatureTests)|' Tests/CMakeLists.txt
    grep -qx 'add_subdirectory(FeedbackFeatureTests)' Tests/CMakeLists.txt || die "Tests/CMakeLists.txt: no add_subdirectory(CorvantaUITests)"
fi

# Each library that includes a feedback view links the feedback library.
for library in Sources/*Feature App; do
    [[ "$library" == Sources/FeedbackFeature ]] && continue
    grep -rqs '#include "FeedbackFeature/' "$library" || continue
    target=$(sed -nE 's/^add_library\(([A-Za-z]+) .*/\1/p' "$library/CMakeLists.txt" | head -n1)
    [[ -n "$target" ]] || die "$library/CMakeLists.txt: no add_library"
    sed -i -E "0,/^target_link_libraries\\($target PUBLIC CorvantaUI /s//&FeedbackFeature /" "$library/CMakeLists.txt"
    grep -q "FeedbackFeature" "$library/CMakeLists.txt" || die "$library/CMakeLists.txt: could not add the feedback library"
done
sed -i -E 's/^(  target_link_libraries\(\$\{name\} PRIVATE CorvantaData CorvantaUI )/\1FeedbackFeature /' Benchmarks/CMakeLists.txt
grep -q "FeedbackFeature" Benchmarks/CMakeLists.txt || die "Benchmarks/CMakeLists.txt: could not add the feedback library"

# The README's layout table: the interface library's row without the feedback views, a row for the
# feedback library, and the folders before and after the move.
python3 - <<'EOF'
import re, sys

path = "README.md"
text = open(path, encoding="utf-8").read()
row = re.search(r"^\| `Sources/TerminalUI/` \| (.*) \|$", text, re.M)
if not row:
    sys.exit("README.md: no layout row for Sources/TerminalUI/")
description = row.group(1)
feedback = re.search(r";? ?`Feedback/`: (.*?)(?=; `|\)$)", description)
if not feedback:
    sys.exit("README.md: the interface library's row does not describe Feedback/")
interface = description[: feedback.start()] + description[feedback.end():]
interface = interface.replace("(; ", "(")
views = feedback.group(1)
if views.startswith("the feedback loop's "):
    views = views[len("the feedback loop's "):]
rows = (
    f"| `Sources/CorvantaUI/` | {interface} |\n"
    f"| `Sources/FeedbackFeature/` | the feedback loop's views on top of the interface library, imported by "
    f"the review screen and the pull-request tab: {views} |"
)
text = text[: row.start()] + rows + text[row.end():]

table_end = re.search(r"^## Layout\n\n(?:.*\n)*?\|[^\n]*\|\n(?!\|)", text, re.M)
if not table_end:
    sys.exit("README.md: no layout table")
moves = (
    "\nThe interface library and the feedback views moved; older notes and history use the former names:\n\n"
    "| before | after |\n"
    "|---|---|\n"
    "| `Sources/TerminalUI/` (target `TerminalUI`) | `Sources/CorvantaUI/` (target `CorvantaUI`) |\n"
    "| `Sources/TerminalUI/Feedback/` | `Sources/FeedbackFeature/` (target `FeedbackFeature`) |\n"
    "| `Tests/TerminalUITests/` | `Tests/CorvantaUITests/` |\n"
    "| `Tests/TerminalUITests/Feedback/` | `Tests/FeedbackFeatureTests/` |\n"
)
text = text[: table_end.end()] + moves + text[table_end.end():]
text = text.replace("| `Tests/<Target>Tests/` | one GoogleTest executable per target,",
                    "| `Tests/<Target>Tests/` | one GoogleTest executable per target (`CorvantaUITests`, `FeedbackFeatureTests`, …),")
open(path, "w", encoding="utf-8").write(text)
EOF

# No circle: the interface library must not reach the feedback library, nor that the features above it.
if grep -rl '#include "FeedbackFeature/' Sources/CorvantaUI; then
    die "the interface library includes the feedback library (files above)"
fi
if grep -rlE '#include "(DashboardFeature|ReviewFeature|PRFeature|SessionFeature)/' Sources/FeedbackFeature; then
    die "the feedback library includes a feature library (files above)"
fi

git add -A
git commit --quiet -m "Name the interface library CorvantaUI and build the feedback views as FeedbackFeature"

echo "Done: two commits."
echo "Former names still in the tree (test data and the README's before-and-after table are expected):"
git grep -n 'TerminalUI' -- ':!scripts/rename-interface-library.sh' || true
