#!/usr/bin/env bash
# Configures and builds into build/<type> (default RelWithDebInfo). Usage: scripts/build.sh [BuildType] [targets...]
# TOLVEX_WARNINGS_AS_ERRORS=ON makes every compiler warning fail the build (CI sets it); it is given on
# every run, so a build directory never keeps it from an earlier one.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
type="${1:-RelWithDebInfo}"
shift || true
dir="$here/build/$type"
cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
  -DTOLVEX_WARNINGS_AS_ERRORS="${TOLVEX_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$dir" --parallel "$(nproc)" --target "$@"
else
  cmake --build "$dir" --parallel "$(nproc)"
fi
