#!/bin/sh
# The engine's version, as "id name" shows it after "Tarvix ": the text of
# the VERSION file at the root of the repository, followed in a git checkout
# by the short hash of the commit built ("2.1-dev-1a2b3c4"), except at the
# release's own tag (v2.1 for a VERSION of 2.1). A tree without .git (an
# archive) or a machine without git has the file's version alone.
#
#   scripts/version.sh            prints the version
#   scripts/version.sh HEADER     writes the C++ header that defines it as
#                                 TARVIX_VERSION, only when its text changes,
#                                 so that a build recompiles the one source
#                                 that includes it only then
#
# CMake (cmake/tarvix_core.cmake) and the Makefile both run it at every build.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(tr -d ' \t\r\n' <"$root/VERSION")
if [ -e "$root/.git" ] && command -v git >/dev/null 2>&1 &&
    commit=$(git -C "$root" rev-parse --short=7 HEAD 2>/dev/null); then
    if ! git -C "$root" tag --points-at HEAD 2>/dev/null | grep -qx "v$version"; then
        version="$version-$commit"
    fi
fi
if [ $# -eq 0 ]; then
    echo "$version"
    exit 0
fi
mkdir -p "$(dirname "$1")"
text="// Written by scripts/version.sh at build time; do not edit.
#define TARVIX_VERSION \"$version\""
if [ ! -f "$1" ] || [ "$(cat "$1")" != "$text" ]; then
    printf '%s\n' "$text" >"$1.tmp.$$"
    mv "$1.tmp.$$" "$1"
fi
