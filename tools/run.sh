#!/usr/bin/env bash
# Installs what is needed, builds zbmenu and the demo first and starts the
# menu on the demo installation in a window, whose entries start Linux
# programs from the menu (options given to this script come after that
# setting and win); the rest of the build (tests, benchmarks, converters'
# other uses) goes on beside the window and is left in build.log.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build"
"$ROOT/tools/setup.sh"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target zbmenu demo
# The window first; everything else builds meanwhile, at a lower priority.
nice cmake --build "$BUILD" -j"$(nproc)" >"$BUILD/build.log" 2>&1 &
cd "$BUILD/demo"
exec "$BUILD/zbmenu" --host-programs menu "$@"
