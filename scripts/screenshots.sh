#!/usr/bin/env bash
# Takes the README's screenshots (login dialog, signed-in main window, presence log view) into docs/,
# under a virtual X server. Builds nothing: build the project first (the helper program is built with
# the benchmarks).
# Usage: scripts/screenshots.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
program=$build/bench/main/main_screenshots
if [ ! -x "$program" ]; then
    echo "missing $program: build the project (with QUIMBELO_BUILD_BENCH=ON) first" >&2
    exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Caches, the shader cache of Mesa and the user's settings stay out of the home folder.
export XDG_CACHE_HOME=$scratch/cache XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data
unset DBUS_SESSION_BUS_ADDRESS
# The web engine's sandbox cannot start as root (build containers); elsewhere it stays on.
if [ "$(id -u)" = 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
mkdir -p "$root/docs"
# The attendants work with Brazilian regional settings, which the date line shows.
env LANG=pt_BR.UTF-8 LC_ALL=pt_BR.UTF-8 xvfb-run -a -s "-screen 0 1366x768x24" "$program" "$root/docs"
