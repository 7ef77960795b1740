#!/bin/sh
# Builds and runs the many-consoles benchmark: 8, 16 and 32 console processes on one embedded
# database file, then through the TDS test server.
# Usage: bench/load/run.sh [BUILD_DIR] [SECONDS_PER_LEVEL]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
cmake --build "$build" --target bench_load load_worker >/dev/null
"$build/bench/load/bench_load" "${2:-3}"
