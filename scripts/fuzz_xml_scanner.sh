#!/usr/bin/env bash
# Builds the libFuzzer target of the XML scanner with clang (ASan + UBSan) and
# runs it: scripts/fuzz_xml_scanner.sh [SECONDS] (3600 by default). The corpus
# is kept in build/fuzz/corpus; crashes go to build/fuzz/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-3600}"
command -v clang++ >/dev/null || { echo "clang++ is not installed: nothing to do"; exit 0; }
out="$root/build/fuzz"
mkdir -p "$out/include" "$out/corpus"
ln -sfn "$root/src/xml_exchange/core" "$out/include/xml_exchange"
clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined \
  -I"$out/include" $(pkg-config --cflags Qt6Core libxml-2.0) \
  "$root/tests/fuzz/xml_scanner_fuzz.cpp" "$root/src/xml_exchange/core/XmlScanner.cpp" \
  $(pkg-config --libs Qt6Core libxml-2.0) -o "$out/xml_scanner_fuzz"
# Seeds: the fixture lists.
cp -n "$root"/tests/xml_exchange/data/*.xml "$out/corpus/" 2>/dev/null || true
cd "$out"
./xml_scanner_fuzz -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=1024 corpus
