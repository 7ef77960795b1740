#!/usr/bin/env bash
# The main window's benchmarks: start-up to the first login dialog beside a bare web-view window, and
# the presence log view's first screen beside the bare query.
# Usage: bench/main/run.sh [BUILD_DIR] [ROUNDS] [REPS]
set -euo pipefail
build=${1:-build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Benchmarks run as root in CI containers, where the web engine's sandbox cannot start.
export QTWEBENGINE_DISABLE_SANDBOX=1
unset DBUS_SESSION_BUS_ADDRESS
echo "== start-up =="
"$build/bench/main/bench_startup" "${2:-7}"
echo
echo "== presence log view =="
"$build/bench/main/bench_logview" "${3:-20}"
