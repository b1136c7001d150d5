#!/usr/bin/env bash
# Builds a Debug configuration with AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-asan (without the benchmarks) and
# runs every test through ctest under it, once, under ru_RU.UTF-8. Any
# memory error, leak or undefined behaviour fails the test that caused it.
# Expects what scripts/test.sh installs (packages, the ru_RU.UTF-8 locale).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Leaks are reported too (the suite and the build tools, which run under the
# same options while the build makes the template and the classifier, are free
# of them), as are uses of a stack frame after its return and of a global
# before its initialisation.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
# The standard library checks its own preconditions too (index in range, a
# non-empty container for front()), without changing its layout.
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -D_GLIBCXX_ASSERTIONS"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNUVA_BUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$root/build-asan" -j "$(nproc)"
cd "$root/build-asan"
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
echo "== tests with AddressSanitizer and UndefinedBehaviorSanitizer under LC_ALL=ru_RU.UTF-8"
LC_ALL=ru_RU.UTF-8 LANG=ru_RU.UTF-8 ctest --output-on-failure --timeout 1800 -j "$(nproc)"
