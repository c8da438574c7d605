#!/usr/bin/env bash
# Builds and runs the tests. Usage: scripts/test.sh [BuildType] [ctest arguments...]
# Tests that need a peer (Dovecot, an SMTP server, tmux...) start it themselves on 127.0.0.1.
# The whole run sits inside a private D-Bus session with an unlocked gnome-keyring for the keychain tests.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
type="${1:-RelWithDebInfo}"
shift || true
# TOLVEX_BUILD_TARGETS limits the build to those targets (for runs that select a few tests).
"$here/scripts/build.sh" "$type" ${TOLVEX_BUILD_TARGETS:-}
cd "$here/build/$type"
export TOLVEX_TEST_KEYRING_PASSWORD="tolvex-test"
exec dbus-run-session -- sh -c '
  printf "%s" "$TOLVEX_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  exec ctest --output-on-failure --parallel "$(nproc)" "$@"
' ctest "$@"
