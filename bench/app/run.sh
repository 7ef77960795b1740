#!/usr/bin/env bash
# Sign-in and presence-change cost beside the bare SQLite C API, at 10,000 and 1,000,000 log rows.
# Usage: bench/app/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
"$build/bench/app/bench_presence" "${2:-300}"
