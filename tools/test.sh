#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${ZB_BUILD_DIR:-$ROOT/build}"
"$ROOT/tools/setup.sh"
"$ROOT/tools/build.sh" "$BUILD" "$@"
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)"
