#!/usr/bin/env bash
# Installs what building and testing Vantrel needs on Debian or Ubuntu, and
# nothing when all of it is present already.
set -euo pipefail

packages=(
    cmake ninja-build g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
    clang-format desktop-file-utils appstream dpkg-dev file
    # node: the engine of the editor's script check, which its tests drive.
    nodejs
)
packages+=("$@")
# Real browsers for the end-to-end tests and the run check's (Chromium, and
# Firefox for its second engine), and an X server with a window manager and
# xprop for the window-hint test; those tests are skipped where these cannot
# be had.
optional=(chromium firefox-esr xvfb openbox x11-utils)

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

# sudo drops most of the environment, DEBIAN_FRONTEND included: pass it on.
apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
if [ "$(id -u)" -ne 0 ]; then
    if [ ${#missing[@]} -eq 0 ] && ! { command -v sudo >/dev/null && sudo -n true 2>/dev/null; }; then
        echo "Not installing ${missing_optional[*]}: that needs root or sudo without a password." \
            "The tests that need it will be skipped." >&2
        exit 0
    fi
    if ! command -v sudo >/dev/null; then
        echo "Missing packages: ${missing[*]}; install them as root, or install sudo." >&2
        exit 1
    fi
    apt=(sudo "${apt[@]}")
fi
"${apt[@]}" update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
if [ ${#missing_optional[@]} -gt 0 ]; then
    echo "Installing: ${missing_optional[*]}"
    "${apt[@]}" install -y -qq --no-install-recommends "${missing_optional[@]}" ||
        echo "Could not install ${missing_optional[*]}: the tests that need it will be skipped." >&2
fi
