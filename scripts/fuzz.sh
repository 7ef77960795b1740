#!/usr/bin/env bash
# Fuzzes every reader of outside bytes, one target after the other, and prints per target the
# executions, the coverage reached and the findings.
#   scripts/fuzz.sh SECONDS [TARGET...]   run each target (default: all) for SECONDS, or until ten
#                                         million executions
#   scripts/fuzz.sh --replay [TARGET...]  run each target once over its corpus, instrumented
# Builds the targets with clang, libFuzzer and the address and undefined-behaviour sanitizers in
# build-fuzz/ (scripts/deps.sh --fuzz installs clang). New inputs that reach new code are kept in
# build-fuzz/corpus/TARGET; copy the useful ones into fuzz/corpus/TARGET. An input that crashes, leaks,
# runs out of memory or takes over a second is written to build-fuzz/findings/TARGET/. The
# fuzzers run at the lowest priority, one process each, so the machine stays usable.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: scripts/fuzz.sh SECONDS [TARGET...] | scripts/fuzz.sh --replay [TARGET...]" >&2
    exit 2
}
(($# >= 1)) || usage
mode=$1
shift
[[ $mode == --replay || $mode =~ ^[0-9]+$ ]] || usage

all=(settings version_file install_journal session_record release_signature release_archive entry_names
    ftp_replies)
targets=("$@")
((${#targets[@]})) || targets=("${all[@]}")
for t in "${targets[@]}"; do
    [[ " ${all[*]} " == *" $t "* ]] || {
        echo "unknown target: $t (targets: ${all[*]})" >&2
        exit 2
    }
done

bash scripts/deps.sh --fuzz
export CCACHE_DIR=${CCACHE_DIR:-/work/.ccache} CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
[[ -f build-fuzz/build.ninja ]] ||
    cmake -S . -B build-fuzz -G Ninja -DQUIMBELO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
nice -n 19 cmake --build build-fuzz -j2 --target "${targets[@]/#/fuzz_}"

# Memory: no reader may hold, or ask for in one allocation, more than the largest release the
# settings allow ([update] max_size, in MiB, by default).
max_size=$(sed -n 's/.*qint64 maxSizeMiB = \([0-9]*\);.*/\1/p' src/app/settings/Settings.h)
[[ -n $max_size ]] || {
    echo "cannot read the default max_size from src/app/settings/Settings.h" >&2
    exit 1
}

# The largest input worth trying per target: what the console reads of it at most (a version file
# and a signature are cut off at 4096 bytes when downloaded), or a generous size for a file.
max_len() {
    case $1 in
    version_file | release_signature | ftp_replies) echo 4096 ;;
    entry_names) echo 2048 ;;
    release_archive) echo 16384 ;;
    *) echo 8192 ;;
    esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-new_delete_type_mismatch=0}
export QT_QPA_PLATFORM=offscreen
# The targets write their inputs into fresh folders and the readers sync what they write: in memory
# that costs nothing, on disk it would be most of the run.
[[ -d /dev/shm && -w /dev/shm ]] && export TMPDIR=${FUZZ_TMPDIR:-/dev/shm}
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
summary=()
for t in "${targets[@]}"; do
    program=build-fuzz/fuzz/fuzz_$t
    seeds=fuzz/corpus/$t
    work=build-fuzz/corpus/$t
    findings=build-fuzz/findings/$t
    log=build-fuzz/logs/$t.log
    mkdir -p "$work" "$findings" "$(dirname "$log")"
    before=$(find "$findings" -type f | wc -l)
    options=(-rss_limit_mb="$max_size" -malloc_limit_mb="$max_size" -timeout=1 -max_len="$(max_len "$t")"
        -artifact_prefix="$findings/" -print_final_stats=1)
    if [[ $mode == --replay ]]; then
        echo "== $t: replaying $seeds"
        status=0
        nice -n 19 "$program" "${options[@]}" -runs=0 "$seeds" >"$log" 2>&1 || status=$?
    else
        echo "== $t: fuzzing for $mode s (log: $log)"
        status=0
        nice -n 19 "$program" "${options[@]}" -max_total_time="$mode" -runs=10000000 \
            "$work" "$seeds" >"$log" 2>&1 || status=$?
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
    corpus=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -1 || true)
    found=$(($(find "$findings" -type f | wc -l) - before))
    line=$(printf '%-18s executions %-10s %-22s %-18s peak %5s MB  findings %d' "$t" "${runs:-?}" \
        "${cov:-cov: ?}" "${corpus:-corp: ?}" "${rss:-?}" "$found")
    ((status == 0)) || line+="  (exit $status: see $log)"
    echo "$line"
    summary+=("$line")
done
echo
printf '%s\n' "${summary[@]}"
