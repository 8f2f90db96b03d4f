#!/usr/bin/env bash
# Checks that every tracked C++ source and header is formatted with the repository's
# .clang-format; lists the files that are not and fails. Fix them with `clang-format -i FILE`.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
    echo "check-format: clang-format is not installed (Debian package clang-format)" >&2
    exit 2
fi
unformatted=()
while IFS= read -r -d '' file; do
    [ -f "$file" ] || continue  # deleted in the worktree, not yet in the index
    clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z -- '*.cpp' '*.h')
if ((${#unformatted[@]})); then
    echo "check-format: these files are not formatted (clang-format -i FILE):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "check-format: every tracked .cpp and .h file is formatted"
