#!/usr/bin/env bash
# Checks that every tracked C/C++ file is laid out as .clang-format says
# (files named in .clang-format-ignore, generated tables, are left out).
# Prints the files that differ and exits 1; with --fix rewrites them instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(--dry-run -Werror)
[ "${1:-}" = --fix ] && mode=(-i)
files=()
while IFS= read -r f; do files+=("$f"); done < <(
  git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' \
    | grep -vxF -f <(grep -v '^#' .clang-format-ignore | grep -v '^$'))
if ! out=$(printf '%s\0' "${files[@]}" | xargs -0 clang-format "${mode[@]}" 2>&1); then
  printf '%s\n' "$out" | grep 'error:' | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  echo "format: run scripts/check_format.sh --fix" >&2
  exit 1
fi
echo "format: ${#files[@]} files laid out as .clang-format says"
