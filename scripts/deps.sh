#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs to build, run and test, skipping those present.
set -euo pipefail
packages=(
    g++ cmake ninja-build pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-webengine-dev
    libqt6sql6-sqlite libqt6sql6-odbc unixodbc unixodbc-dev tdsodbc libsqliteodbc
    sqlite3 libsqlite3-dev libcurl4-openssl-dev curl libzip-dev unzip zip libsodium-dev python3-openssl
    qtkeychain-qt6-dev gnome-keyring dbus dbus-x11 libsecret-1-0
    xvfb xauth imagemagick python3-pyftpdlib fonts-liberation2
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
