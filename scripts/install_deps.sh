#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and a font with Chinese
# characters when none is installed; does nothing when all are present.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    qtbase5-dev
    libcurl4-openssl-dev
    libssl-dev
    libzip-dev
    nlohmann-json3-dev
    libspdlog-dev
    python3 openssl ca-certificates
    xvfb xauth python3-xlib
    unzip zip curl time
    fontconfig tzdata
)

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi

updated=no
apt_install() {
    echo "Installing: $*"
    if [ "$updated" = no ]; then
        "${as_root[@]}" apt-get update -qq
        updated=yes
    fi
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "$@"
}

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    apt_install "${missing[@]}"
fi

# The window's texts are Chinese: without a font that has those characters they show as boxes.
# (fc-list comes with fontconfig above.)
if [ -z "$(fc-list :lang=zh)" ]; then
    apt_install fonts-wqy-microhei
fi
