#!/usr/bin/env bash
# Checks that the project's C and C++ sources are formatted as .clang-format
# says (clang-format-14, the version scripts/install-deps.sh installs); prints
# what it would change and fails when it would change anything.
# Usage: check-format.sh [--fix]   (--fix formats the files in place instead)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
clang_format=clang-format-14
command -v "$clang_format" >/dev/null || {
  echo "check-format.sh: $clang_format is missing (bash scripts/install-deps.sh test)" >&2
  exit 1
}
# The project's own sources: not the build folders, not what the build generates.
mapfile -t files < <(find src settings tests bench packaging demo \
  -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -not -path '*/build-*' | sort)
if [ "${1:-}" = --fix ]; then
  "$clang_format" -i --style=file "${files[@]}"
else
  "$clang_format" --dry-run -Werror --style=file "${files[@]}"
fi
