#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through ctest, once
# under the C locale and once under ru_RU.UTF-8.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/deps.sh"
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
bash "$root/scripts/build.sh"
cd "$root/build"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
status=0
for loc in C ru_RU.UTF-8; do
  echo "== tests under LC_ALL=$loc"
  LC_ALL=$loc LANG=$loc ctest --output-on-failure --timeout 600 -j "$(nproc)" || status=$?
  bash "$root/scripts/report-skips.sh" "$root/build" "LC_ALL=$loc"
done
# One test program run whole in one process, as from the shell: no test may
# leave process-wide state that another one trips over (ctest runs each case
# in a process of its own and would not see it).
echo "== test_shell whole in one process"
LC_ALL=C LANG=C ./bin/test_shell --gtest_brief=1 || status=$?
exit $status
