#!/usr/bin/env bash
# Lists the C++ files whose layout differs from .clang-format; exits 1 when any does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bad=0
while IFS= read -r f; do
  if ! clang-format --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "$f"
    bad=1
  fi
done < <(git ls-files '*.cpp' '*.h' '*.cc')
exit $bad
