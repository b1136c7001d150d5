#!/usr/bin/env bash
# Names every test that skipped itself in the last ctest run, with the reason
# it gave, so that a skip caused by the machine (a missing locale, no
# /proc/locks, no translations) is never silent.
# Usage: report-skips.sh <build dir> <label for the heading>
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0
awk -v label="$2" '
  /^\[ RUN      \] / { name = $4 }
  /: Skipped$/ { getline reason; skips[++n] = name ": " reason }
  END {
    if (n == 0) { print "== no test skipped (" label ")"; exit }
    print "== " n " test(s) skipped (" label "):"
    for (i = 1; i <= n; ++i) print "   SKIPPED " skips[i]
  }' "$log"
