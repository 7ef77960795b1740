#!/bin/sh
# Builds and runs the attendants list benchmarks; prints tables of median timings.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
cmake --build "$build" --target bench_attendants_list bench_attendants_screen bench_team_timeline >/dev/null
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/admin/bench_attendants_list"
echo
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/admin/bench_attendants_screen"
echo
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build/bench/admin/bench_team_timeline"
