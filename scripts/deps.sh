#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs to build, run and test, skipping those present.
#   scripts/deps.sh --runtime   only what a workstation needs to run a release
#   scripts/deps.sh --fuzz      also clang with libFuzzer, for scripts/fuzz.sh
set -euo pipefail

# Run time: Qt 6 widgets and web engine (with its helper process and resources), the SQLite and ODBC
# database drivers with unixODBC and FreeTDS for SQL Server, the credential-store client, libcurl,
# libzip, libsodium, and the fonts that stand in for Tahoma and Segoe UI; printing, and D-Bus for the
# desktop's notifications; curl and unzip fetch and unpack the first release on a workstation; the
# system's certificate authorities, which SQL Server's certificate is checked against by default.
runtime=(
    libqt6widgets6 libqt6webenginewidgets6 libqt6webenginecore6-bin libqt6webengine6-data
    libqt6sql6-sqlite libqt6sql6-odbc unixodbc tdsodbc libsqlite3-0
    libqt6keychain1 libcurl4 libzip4 libsodium23 fonts-liberation2 libqt6printsupport6 libqt6dbus6
    curl unzip ca-certificates
)

# Build and test: besides compilers and headers, the Brazilian Portuguese hunspell dictionary and the
# web engine's converter that turns it into the engine's format, Qt's own Brazilian Portuguese
# translations (copied beside the executable and carried by releases), and pdftotext for the printing test.
packages=(
    g++ cmake ninja-build pkg-config clang-format
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-webengine-dev
    libqt6sql6-sqlite libqt6sql6-odbc unixodbc unixodbc-dev tdsodbc libsqliteodbc
    sqlite3 libsqlite3-dev libcurl4-openssl-dev curl libzip-dev unzip zip libsodium-dev python3-openssl python3-cryptography
    qtkeychain-qt6-dev gnome-keyring dbus dbus-x11 libsecret-1-0
    xvfb xauth imagemagick python3-pyftpdlib fonts-liberation2 openssl libnss3-tools
    hunspell-pt-br qt6-webengine-dev-tools qt6-translations-l10n poppler-utils
)

# Fuzzing (scripts/fuzz.sh only; the test run replays the corpora without them): clang and its
# libFuzzer and sanitizer runtimes.
fuzz=(clang libclang-rt-14-dev)

case ${1:-} in
--runtime) packages=("${runtime[@]}") ;;
--fuzz) packages+=("${runtime[@]}" "${fuzz[@]}") ;;
"") packages+=("${runtime[@]}") ;;
*)
    echo "usage: scripts/deps.sh [--runtime | --fuzz]" >&2
    exit 2
    ;;
esac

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
