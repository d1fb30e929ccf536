#!/usr/bin/env bash
# Installs what building, testing and packaging Velkorin needs on Debian
# (run as root, or it uses sudo). Prints one line for what it installs, and
# apt's own output only when apt fails.
set -euo pipefail
packages=(cmake g++ make libgtest-dev libgmock-dev zlib1g-dev libdeflate-dev
          libisal-dev libssl-dev nettle-dev
          zip unzip p7zip-full libarchive-tools arj pigz clamav faketime tmux ncurses-term dos2unix
          dosbox
          python3 time inotify-tools
          clang libclang-rt-14-dev
          man-db mandoc lintian dpkg-dev fakeroot file systemd logrotate)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
if ! { $sudo apt-get -q update &&
       $sudo apt-get install -q -y --no-install-recommends "${missing[@]}"; } \
       </dev/null >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps: apt-get failed (its output is above)" >&2
  exit 1
fi
