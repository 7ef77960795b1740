#!/bin/sh
# Updater benchmark: a 200 MB release served by a local FTP server; the updater's download beside
# the curl tool, and the updater's verification plus unpacking beside `unzip -q`, plain and followed
# by a sync of what it unpacked. Best of three. Both sides are timed the same way: whole processes,
# from the first one's start to the last one's exit.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${BUILD_DIR:-$root/build}}
megabytes=${RELEASE_MB:-200}
runs=${RUNS:-3}
cmake --build "$build" --target bench_update >/dev/null
bench="$build/bench/update/bench_update"

work=$(mktemp -d)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$bench" make-release "$work/srv" "$megabytes" >/dev/null
size=$(stat -c %s "$work/srv/autoupdate/update.zip")
/usr/bin/python3 "$root/tests/update/ftp_server.py" --root "$work/srv" --user bench --password bench-pw \
    >"$work/port" 2>/dev/null &
server=$!
while ! grep -q PORT "$work/port" 2>/dev/null; do sleep 0.1; done
port=$(awk '{print $2}' "$work/port")

now() { date +%s.%N; }
min() { if [ -z "$1" ]; then echo "$2"; else echo "$1 $2" | awk '{print ($1 < $2) ? $1 : $2}'; fi; }

curl_best=""; ours_best=""; unzip_best=""; install_best=""; synced_best=""
i=0
while [ $i -lt "$runs" ]; do
    rm -f "$work/curl.zip"
    t0=$(now)
    curl -s -o "$work/curl.zip" --user bench:bench-pw "ftp://127.0.0.1:$port/autoupdate/update.zip"
    t1=$(now)
    curl_best=$(min "$curl_best" "$(echo "$t0 $t1" | awk '{print $2 - $1}')")

    t0=$(now)
    "$bench" download "$port" bench bench-pw autoupdate/update.zip "$work/ours.zip" >/dev/null
    t1=$(now)
    ours_best=$(min "$ours_best" "$(echo "$t0 $t1" | awk '{print $2 - $1}')")
    cmp -s "$work/curl.zip" "$work/ours.zip"

    rm -rf "$work/unzip"; mkdir "$work/unzip"
    t0=$(now)
    unzip -q "$work/ours.zip" -d "$work/unzip"
    t1=$(now)
    unzip_best=$(min "$unzip_best" "$(echo "$t0 $t1" | awk '{print $2 - $1}')")

    rm -rf "$work/installed"
    t0=$(now)
    "$bench" install "$work/ours.zip" "$work/installed" >/dev/null
    t1=$(now)
    install_best=$(min "$install_best" "$(echo "$t0 $t1" | awk '{print $2 - $1}')")
    i=$((i + 1))
done

# The updater puts the unpacked release on disk (one syncfs of its file system) before the install
# may use it; plain unzip leaves it in the page cache. Like for like: unzip, then the same call
# (sync -f). In a loop of its own, so that the steps above run exactly as they always have.
i=0
while [ $i -lt "$runs" ]; do
    rm -rf "$work/synced"; mkdir "$work/synced"
    t0=$(now)
    unzip -q "$work/ours.zip" -d "$work/synced"
    sync -f "$work/synced"
    t1=$(now)
    synced_best=$(min "$synced_best" "$(echo "$t0 $t1" | awk '{print $2 - $1}')")
    i=$((i + 1))
done

printf 'release archive: %s bytes, best of %s runs\n\n' "$size" "$runs"
printf '%-44s %10s %10s %8s %8s\n' "step" "updater s" "tool s" "ratio" "goal"
echo "$ours_best $curl_best" | awk '{printf "%-44s %10.3f %10.3f %8.2f %8s\n", "download (updater vs curl)", $1, $2, $1 / $2, "<= 1.10"}'
echo "$install_best $unzip_best" | awk '{printf "%-44s %10.3f %10.3f %8.2f %8s\n", "verify + unpack (updater vs unzip -q)", $1, $2, $1 / $2, "<= 1.00"}'
echo "$install_best $synced_best" | awk '{printf "%-44s %10.3f %10.3f %8.2f %8s\n", "synced unpack (updater vs unzip -q + sync)", $1, $2, $1 / $2, "-"}'
