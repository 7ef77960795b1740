#!/usr/bin/env bash
# Sign-in and presence-change cost beside the bare SQLite C API (and, over FreeTDS and the TDS test
# server, beside bare unixODBC), at 10,000 and 1,000,000 log rows,
# on /dev/shm (a commit costs no disk write) and on disk (the build folder).
# Usage: bench/app/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
folders=()
[ -d /dev/shm ] && folders+=(/dev/shm)
folders+=("$(cd "$build" && pwd)")
"$build/bench/app/bench_presence" "${2:-300}" "${folders[@]}"
echo
# The same over the SQL Server path (FreeTDS) against the TDS test server, beside bare unixODBC.
for folder in "${folders[@]}"; do
    echo "folder: $folder"
    "$build/bench/app/bench_sqlserver" "${2:-200}" "$folder"
done
