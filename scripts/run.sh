#!/usr/bin/env bash
# Installs what is missing, builds, prepares the embedded demo database and starts the console.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target Quimbelo quimbelo-admin
db=build/src/Quimbelo.db
if [[ ! -f $db ]]; then
    build/tools/quimbelo-admin demo-db "$db"
fi
# The web engine's sandbox cannot start as root (build containers); elsewhere it stays on.
if [[ $(id -u) -eq 0 ]]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "No display: starting the console under Xvfb."
    exec xvfb-run -a build/src/Quimbelo
fi
exec build/src/Quimbelo
