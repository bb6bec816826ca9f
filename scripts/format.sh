#!/usr/bin/env bash
# Checks or applies the tree's C++ formatting (.clang-format, clang-format 14) on every tracked source.
#   scripts/format.sh          lists the files clang-format would change; exits non-zero if there are any
#   scripts/format.sh --fix    rewrites them in place
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
format=${QIV_CLANG_FORMAT:-clang-format-14}
if ! command -v "$format" >/dev/null; then
  echo "format.sh: $format not found (scripts/deps.sh installs it)" >&2
  exit 1
fi

if [ "${1:-}" = "--fix" ]; then
  git ls-files -z '*.cpp' '*.h' '*.hpp' '*.c' | xargs -0 -r -n 50 -P "$(nproc)" "$format" -i
  exit
fi
unformatted=$(git ls-files -z '*.cpp' '*.h' '*.hpp' '*.c' |
  xargs -0 -r -n 50 -P "$(nproc)" "$format" --dry-run 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: .*/\1/p' | sort -u)
if [ -n "$unformatted" ]; then
  echo "not formatted as .clang-format says (scripts/format.sh --fix rewrites them):"
  printf '  %s\n' $unformatted
  exit 1
fi
