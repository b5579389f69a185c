#!/usr/bin/env bash
# Checks that every C++ source and header the repository tracks follows
# .clang-format, and names the files that do not. Exits non-zero when one
# does not. Run `scripts/check_format.sh --fix` to format them in place.
# Uses Debian's clang-format (version 14 is the one the tree is formatted
# with; another version may disagree on a few lines).
set -euo pipefail
cd "$(dirname "$0")/.."

tool=""
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null 2>&1; then tool=$candidate; break; fi
done
if [ -z "$tool" ]; then
    echo "clang-format is not installed: apt-get install clang-format" >&2
    exit 2
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    "$tool" -i "${files[@]}"
    exit 0
fi
"$tool" --dry-run -Werror "${files[@]}"
echo "All ${#files[@]} C++ files follow .clang-format ($("$tool" --version))"
