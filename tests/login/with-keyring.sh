#!/bin/sh
# Runs a test program against a real Secret Service of its own: a private D-Bus session bus and an
# unlocked gnome-keyring in a temporary home, so the user's real keyring is never touched. The
# keyring daemon is stopped with the program.
# With QUIMBELO_TEST_KEYRING=no-default the keyring is started without a default keyring.
# Usage: with-keyring.sh <program> [arguments...]
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/quimbelo-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
export HOME="$home"
export XDG_CONFIG_HOME="$home/.config"
export XDG_DATA_HOME="$home/.local/share"
export XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

# Inside the private session: start the keyring (its unlock password must not be empty), wait until
# it owns the Secret Service name, run the program, stop the keyring.
session='
if [ "${QUIMBELO_TEST_KEYRING:-}" = no-default ]; then
    # Never unlocked with a password, so it has no default keyring: the first write would ask the
    # user to create one.
    gnome-keyring-daemon --foreground --components=secrets >/dev/null 2>&1 &
else
    printf test-pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
fi
keyring=$!
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
        echo "with-keyring.sh: the keyring did not start" >&2
        kill "$keyring" 2>/dev/null
        exit 1
    fi
    sleep 0.1
done
status=0
"$@" || status=$?
kill "$keyring" 2>/dev/null
wait "$keyring" 2>/dev/null
exit "$status"
'
# The outer timeout keeps a stuck bus from hanging the suite.
timeout 120 dbus-run-session -- sh -c "$session" keyring-session "$@"
