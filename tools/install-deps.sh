#!/usr/bin/env bash
# Installs what building and testing Vantrel needs on Debian or Ubuntu, and
# nothing when all of it is present already.
set -euo pipefail

packages=(
    cmake ninja-build g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
    clang-format desktop-file-utils appstream dpkg-dev file
)
packages+=("$@")
# A real browser for the end-to-end tests; they are skipped where it cannot be had.
optional=(chromium)

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
done
missing_optional=()
for package in "${optional[@]}"; do
    installed "$package" || missing_optional+=("$package")
done
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null; then
    [ ${#missing[@]} -eq 0 ] && exit 0
    echo "Missing packages: ${missing[*]}; install them with your system's package manager." >&2
    exit 1
fi

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
    echo "Installing: ${missing_optional[*]}"
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing_optional[@]}" ||
        echo "Could not install ${missing_optional[*]}: the tests that need it will be skipped." >&2
fi
