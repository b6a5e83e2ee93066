#!/usr/bin/env bash
# Installs the Debian packages the build needs (and with `test`, the ones the tests use) when any
# is missing: as root with apt-get, as a user through sudo; a user without sudo gets the one
# command to run. Without apt, or with KELVORA_SKIP_DEPS=1, it installs nothing and leaves it to
# CMake to say what is missing.
set -euo pipefail

packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev qt6-base-dev libcli11-dev
  fonts-wine locales help2man libssl-dev libisal-dev pkg-config)
if [ "${1:-}" = test ]; then
  packages+=(clang-format desktop-file-utils appstream shared-mime-info libglib2.0-bin dpkg-dev lintian zsh
    busybox clang libclang-rt-dev xdg-utils par2 p7zip-full)
fi

if [ "${KELVORA_SKIP_DEPS:-0}" = 1 ]; then
  echo "KELVORA_SKIP_DEPS=1: not installing packages; CMake says what is missing." >&2
  exit 0
fi
if ! command -v apt-get >/dev/null || ! command -v dpkg-query >/dev/null; then
  echo "No apt on this system: install the build's packages with its own package manager" >&2
  echo "(README, 'Other systems'); CMake says what is missing." >&2
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

install=(apt-get install -y -q --no-install-recommends "${missing[@]}")
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  "${install[@]}"
elif command -v sudo >/dev/null && sudo -v 2>/dev/null; then
  echo "Installing the missing packages with sudo: ${missing[*]}" >&2
  sudo apt-get update -qq
  sudo DEBIAN_FRONTEND=noninteractive "${install[@]}"
else
  echo "Missing packages: ${missing[*]}. Install them as root with:" >&2
  echo "  ${install[*]}" >&2
  exit 1
fi
