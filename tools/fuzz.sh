#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang into build-fuzz/ (or
# $ZB_FUZZ_BUILD_DIR) and runs each for $ZB_FUZZ_SECONDS (default 30) from
# its seed corpus fuzz/corpus/<name>/. The seeds stay as committed: what a
# run finds goes to a scratch corpus, a failing input to the build folder.
# Any failure fails the run.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${ZB_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_EACH="${ZB_FUZZ_SECONDS:-30}"
JOBS="${ZB_JOBS:-8}"

CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DZB_FUZZ=ON -DZB_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" --target fuzzers -j"$JOBS"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/.ci/lsan.supp}"
mkdir -p "$BUILD/fuzz-artifacts"
for target in "$BUILD"/fuzz/*_fuzzer; do
  name="$(basename "$target" _fuzzer)"
  seeds="$ROOT/fuzz/corpus/$name"
  scratch="$(mktemp -d)"
  echo "== fuzz $name for ${SECONDS_EACH}s"
  status=0
  "$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$BUILD/fuzz-artifacts/$name-" "$scratch" "$seeds" 2>"$BUILD/fuzz-$name.log" || status=$?
  rm -rf "$scratch"
  tail -n 12 "$BUILD/fuzz-$name.log"
  if ((status != 0)); then
    echo "fuzz $name failed; its log is $BUILD/fuzz-$name.log" >&2
    exit "$status"
  fi
done
