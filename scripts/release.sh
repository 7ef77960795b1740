#!/usr/bin/env bash
# Makes a release from a Linux build: a folder ready to upload to the update server's autoupdate/.
#
#   scripts/release.sh BUILD_DIR VERSION [KEY_FILE] [OUT_DIR]
#
# Writes OUT_DIR/update.zip (the executable at the top, tools/quimbelo-admin, every other file under
# its path relative to the program folder, Unix permissions kept), OUT_DIR/update.zip.sig when a key
# file (the secret key made by `quimbelo-admin keygen`) is used, and OUT_DIR/versionFTP.ini last.
# Without KEY_FILE the key file is ~/.config/quimbelo/release.key when it exists; "" signs nothing.
# OUT_DIR defaults to BUILD_DIR/release-VERSION and must be empty.
#
# A build that pins a release key accepts only releases signed by it: the key file must be its pair,
# and a release without one is refused. Refuses a version the consoles could not compare (dotted
# decimal digits only, not all zero) and a build whose program does not start: the archive is
# unpacked into a throw-away program folder with a demo database and started offscreen, and must
# reach its login dialog and stay up.
set -euo pipefail

fail() {
    echo "release: $*" >&2
    exit 1
}

if (($# < 2 || $# > 4)); then
    sed -n '2,16s/^# \{0,1\}//p' "$0" >&2
    exit 2
fi
build=$1
version=$2
default_key=${XDG_CONFIG_HOME:-$HOME/.config}/quimbelo/release.key
if (($# >= 3)); then
    key=$3
elif [[ -e $default_key ]]; then
    key=$default_key
else
    key=""
fi
out=${4:-$build/release-$version}
source_dir=$(cd "$(dirname "$0")/.." && pwd -P)
start_timeout=${QUIMBELO_RELEASE_START_TIMEOUT:-60}

# The consoles compare versions part by part as unsigned numbers; anything else reads as "no version"
# and would never install. All zero is never newer than a console without a version file.
[[ $version =~ ^[0-9]{1,18}(\.[0-9]{1,18})*$ ]] ||
    fail "version '$version' is not dotted decimal digits (such as 1.0.13)"
[[ $version =~ [1-9] ]] || fail "version '$version' is zero and would never be installed"

program=$build/src/Quimbelo
admin=$build/tools/quimbelo-admin
[[ -x $program ]] || fail "no executable $program: build the Quimbelo target first"
[[ -x $admin ]] || fail "no executable $admin: build the quimbelo-admin target first"
if [[ -n $key ]]; then
    [[ -r $key ]] || fail "cannot read the key file $key"
fi
# The key the program pins, read from the executable itself: a slot of 64 characters behind a
# marker, '-' when it pins none.
slot=$(LC_ALL=C grep -aoE 'quimbelo-pinned-release-key:[0-9a-f-]{64}' "$program" | sort -u) || true
[[ $slot =~ ^quimbelo-pinned-release-key:([0-9a-f]{64}|-{64})$ ]] ||
    fail "cannot tell which release key $program pins"
pinned=${slot#quimbelo-pinned-release-key:}
[[ $pinned != -* ]] || pinned=""
key_public=""
if [[ -n $key ]]; then
    key_public=$("$admin" public-key "$key") || fail "the key file $key holds no release key"
fi
if [[ -n $pinned ]]; then
    [[ -n $key ]] || fail "this build pins the release key $pinned and accepts only releases signed by it: give its key file"
    [[ $key_public == "$pinned" ]] ||
        fail "the key file $key (public key $key_public) is not the pair of the key this build pins ($pinned); its consoles would refuse the release"
fi
if [[ -e $out ]]; then
    [[ -d $out && -z $(ls -A "$out") ]] || fail "$out exists and is not an empty folder"
fi
command -v zip >/dev/null || fail "the zip command is missing (scripts/deps.sh installs it)"
command -v unzip >/dev/null || fail "the unzip command is missing (scripts/deps.sh installs it)"

work=$(mktemp -d)
pid=""
cleanup() {
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT

# The payload, as it will lie in a workstation's program folder.
payload=$work/payload
mkdir -p "$payload/desktop" "$payload/tools"
install -m 755 "$program" "$payload/Quimbelo"
# The companion tool travels along, so a workstation's embedded database can be made there, as its user.
install -m 755 "$admin" "$payload/tools/quimbelo-admin"
install -m 644 "$source_dir/packaging/quimbelo.desktop" "$payload/desktop/quimbelo.desktop"
install -m 644 "$source_dir/packaging/quimbelo.png" "$payload/desktop/quimbelo.png"
install -m 755 "$source_dir/packaging/install-desktop-entry.sh" "$payload/desktop/install-desktop-entry.sh"
# The spelling dictionary goes where the web engine looks for it, beside the executable.
dictionary=$build/src/qtwebengine_dictionaries/pt_BR.bdic
[[ -s $dictionary ]] || fail "no spelling dictionary $dictionary: build the Quimbelo target first"
mkdir -p "$payload/qtwebengine_dictionaries"
install -m 644 "$dictionary" "$payload/qtwebengine_dictionaries/pt_BR.bdic"
# Qt's own Brazilian Portuguese texts, in the translations folder beside the executable where the
# program looks first, so a workstation needs no translation package.
translation=$build/src/translations/qtbase_pt_BR.qm
[[ -s $translation ]] || fail "no Qt translation $translation: build the Quimbelo target first"
mkdir -p "$payload/translations"
install -m 644 "$translation" "$payload/translations/qtbase_pt_BR.qm"

# Executable first; no folder entries, no owner ids or extra times; permissions stay in the entries.
(cd "$payload" && zip -q -X -D "$work/update.zip" Quimbelo desktop/quimbelo.desktop desktop/quimbelo.png \
    desktop/install-desktop-entry.sh tools/quimbelo-admin qtwebengine_dictionaries/pt_BR.bdic \
    translations/qtbase_pt_BR.qm)

# The start check runs what a workstation would unpack.
trial=$work/trial
mkdir -p "$trial/program" "$trial/runtime" "$trial/cache" "$trial/config" "$trial/data"
chmod 700 "$trial/runtime"
unzip -q "$work/update.zip" -d "$trial/program"
[[ -x $trial/program/Quimbelo ]] || fail "the archive's Quimbelo is not executable"
"$trial/program/tools/quimbelo-admin" demo-db "$trial/program/Quimbelo.db" >/dev/null
printf '[database]\ndriver=SQLITE\nfile=Quimbelo.db\n\n[web]\nhost=127.0.0.1\n' >"$trial/program/Quimbelo.ini"

sandbox=()
# The web engine's sandbox cannot start as root (build containers); elsewhere it stays on.
[[ $(id -u) -ne 0 ]] || sandbox=(QTWEBENGINE_DISABLE_SANDBOX=1)
(
    cd "$trial/program"
    exec env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$trial/runtime" \
        XDG_CACHE_HOME="$trial/cache" XDG_CONFIG_HOME="$trial/config" XDG_DATA_HOME="$trial/data" \
        "${sandbox[@]}" ./Quimbelo
) >"$trial/output.txt" 2>&1 &
pid=$!

not_started() {
    echo "release: the program does not start: $*" >&2
    echo "---- its output ----" >&2
    tail -n 40 "$trial/output.txt" >&2
    exit 1
}
# The profile folder appears when the main window opens the web view, right before the login dialog.
waited=0
while [[ ! -d $trial/program/QuimbeloWeb ]]; do
    kill -0 "$pid" 2>/dev/null || not_started "it ended before its login dialog"
    ((waited < start_timeout * 10)) || not_started "no login dialog after $start_timeout s"
    sleep 0.1
    waited=$((waited + 1))
done
sleep 3
kill -0 "$pid" 2>/dev/null || not_started "it ended right after opening its main window"
kill -TERM "$pid" 2>/dev/null || true
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -KILL "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=""
echo "release: the program started and reached its login dialog"

if [[ -n $key ]]; then
    # The signature covers the version together with the archive.
    "$admin" sign "$key" "$work/update.zip" "$version" >/dev/null || fail "signing failed"
    [[ -s $work/update.zip.sig ]] || fail "signing wrote no $work/update.zip.sig"
fi

mkdir -p "$out"
cp "$work/update.zip" "$out/update.zip"
[[ -z $key ]] || cp "$work/update.zip.sig" "$out/update.zip.sig"
# Last: the version file is what makes consoles install.
printf '[version]\nnumber=%s\n' "$version" >"$out/versionFTP.ini.part"
mv "$out/versionFTP.ini.part" "$out/versionFTP.ini"

echo "Release $version written to $out:"
ls -l "$out"
if [[ -n $key ]]; then
    echo "Signed with $key."
    if [[ -z $pinned ]]; then
        echo "This build pins no release key: consoles accept only what their settings pin. Every"
        echo "workstation's Quimbelo.ini needs, in its [update] section:"
        echo "  public_key=$key_public"
    fi
else
    echo "Not signed. Consoles whose Quimbelo.ini pins a public_key refuse it; remove any older"
    echo "update.zip.sig from the server, or those consoles judge the new archive by it."
fi
echo "Upload to the FTP account's autoupdate/ folder, in binary mode, in this order:"
echo "  update.zip${key:+, update.zip.sig}, then versionFTP.ini last."
