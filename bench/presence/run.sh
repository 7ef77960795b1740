#!/usr/bin/env bash
# The presence rules' benchmark: an attendant's online time on a long history beside the bare statement.
# Usage: bench/presence/run.sh [BUILD_DIR] [REPS]
set -euo pipefail
build=${1:-build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
echo "== online time =="
"$build/bench/presence/bench_online_time" "${2:-200}"
