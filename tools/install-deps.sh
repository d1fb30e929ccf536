#!/usr/bin/env bash
# Installs what building and testing Velkorin needs on Debian (run as root,
# or it uses sudo).
set -euo pipefail
packages=(cmake g++ make libgtest-dev libgmock-dev zlib1g-dev
          zip unzip p7zip-full arj clamav faketime tmux dos2unix python3 time
          clang libclang-rt-14-dev)
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" \
    || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
fi
