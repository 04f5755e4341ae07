#!/usr/bin/env bash
# Installs what is needed, builds, and starts the menu on the demo installation.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/tools/setup.sh"
"$ROOT/tools/build.sh" "$ROOT/build"
cd "$ROOT/build/demo"
exec "$ROOT/build/zbmenu" "$@"
