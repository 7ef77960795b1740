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
# A unit that ran over the timeout is a finding only when it does so again: at the lowest priority
# on a busy machine a quick unit can wait longer than that for the processor. One that does not is
# set aside under findings/TARGET/unconfirmed/ and the fuzzer goes on for the rest of its time.
confirmed_timeout() {
    local program=$1 unit=$2 i
    for i in 1 2 3; do
        "$program" -timeout=1 -rss_limit_mb="$max_size" -malloc_limit_mb="$max_size" "$unit" \
            >/dev/null 2>&1 || return 0
    done
    return 1
}

summary=()
for t in "${targets[@]}"; do
    program=build-fuzz/fuzz/fuzz_$t
    seeds=fuzz/corpus/$t
    work=build-fuzz/corpus/$t
    findings=build-fuzz/findings/$t
    log=build-fuzz/logs/$t.log
    mkdir -p "$work" "$findings/unconfirmed" "$(dirname "$log")"
    before=$(find "$findings" -maxdepth 1 -type f | wc -l)
    options=(-rss_limit_mb="$max_size" -malloc_limit_mb="$max_size" -timeout=1 -max_len="$(max_len "$t")"
        -artifact_prefix="$findings/" -print_final_stats=1)
    : >"$log"
    runs=0
    unconfirmed=0
    status=0
    if [[ $mode == --replay ]]; then
        echo "== $t: replaying $seeds"
        nice -n 19 "$program" "${options[@]}" -runs=0 "$seeds" >>"$log" 2>&1 || status=$?
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    else
        echo "== $t: fuzzing for $mode s or 10000000 executions (log: $log)"
        end=$((SECONDS + mode))
        while ((SECONDS < end && runs < 10000000)); do
            status=0
            nice -n 19 "$program" "${options[@]}" -max_total_time=$((end - SECONDS)) \
                -runs=$((10000000 - runs)) "$work" "$seeds" >>"$log" 2>&1 || status=$?
            last=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
            runs=$((runs + ${last:-0}))
            ((status != 0)) || break
            unit=$(sed -n "s/.*Test unit written to \(.*timeout-[0-9a-f]*\)$/\1/p" "$log" | tail -1)
            [[ -n $unit && -f $unit ]] || break
            confirmed_timeout "$program" "$unit" && break
            mv "$unit" "$findings/unconfirmed/"
            unconfirmed=$((unconfirmed + 1))
            echo "   a timeout that did not recur (busy machine); going on" | tee -a "$log"
            status=0
        done
    fi
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | sort -n | tail -1)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1 || true)
    corpus=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -1 || true)
    found=$(($(find "$findings" -maxdepth 1 -type f | wc -l) - before))
    line=$(printf '%-18s executions %-10s %-22s %-18s peak %5s MB  findings %d' "$t" "${runs:-?}" \
        "${cov:-cov: ?}" "${corpus:-corp: ?}" "${rss:-?}" "$found")
    ((unconfirmed == 0)) || line+=" (+$unconfirmed timeouts that did not recur)"
    ((status == 0)) || line+="  (exit $status: see $log)"
    echo "$line"
    summary+=("$line")
done
echo
printf '%s\n' "${summary[@]}"
