#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # libraries
  libsqlite3-dev libsqlitecpp-dev sqlite3 libssl-dev openssl libetpan-dev libgmime-3.0-dev libgumbo-dev
  libcurl4-gnutls-dev libc-ares-dev nlohmann-json3-dev libpcre2-dev libicu-dev libutf8proc-dev
  libical-dev libspdlog-dev libsecret-1-dev liburiparser-dev libxml2-dev libsasl2-modules zlib1g-dev
  qt6-base-dev qt6-declarative-dev qt6-webengine-dev libqt6webenginecore6-bin qt6-pdf-dev qt6-svg-dev libxcb1-dev libcanberra-dev sound-theme-freedesktop
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev libclang-rt-14-dev
  sqlcipher dovecot-imapd dovecot-core python3 python3-aiosmtpd python3-authres python3-icalendar
  gnome-keyring dbus dbus-x11 fonts-inter fonts-liberation2 fonts-croscore fonts-crosextra-carlito adwaita-icon-theme libsecret-tools dnsmasq unicode-data media-types tmux strace xvfb xauth jq
  chromium notmuch libnotmuch-dev isync ripmime mpack curl procps psmisc iproute2 tzdata bsdutils
  python3-dbusmock desktop-file-utils util-linux xdg-utils python3-babel
  # the walk: the window app on an X server with a window manager, driven by real input
  openbox xdotool imagemagick x11-utils
  # CJK names and colour emoji drawn as glyphs, not boxes
  fonts-noto-cjk fonts-noto-color-emoji
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -y
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Node.js (the machine's own, or Debian's) runs the npm test peers
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends nodejs npm
fi

# npm test peers, pinned by the committed lock file
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# (again when the lock file is newer than the installed tree)
peers="$here/tests/peers"
if [ -f "$peers/package.json" ] && { [ ! -d "$peers/node_modules" ] ||
  [ "$peers/package-lock.json" -nt "$peers/node_modules/.package-lock.json" ]; }; then
  (cd "$here/tests/peers" && npm ci --no-audit --no-fund)
fi
