#!/usr/bin/env bash
# Installs what is needed, builds, and starts the menu on the demo installation,
# whose entries start Linux programs from the menu (options given to this script
# come after that setting and win).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/tools/setup.sh"
"$ROOT/tools/build.sh" "$ROOT/build"
cd "$ROOT/build/demo"
exec "$ROOT/build/zbmenu" --host-programs menu "$@"
