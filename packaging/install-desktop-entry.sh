#!/bin/sh
# Adds the console to the current user's application menu, pointing at the program folder this
# script was unpacked into (it sits in that folder's desktop/ subfolder). Run it again after moving
# the folder; an update leaves the entry valid.
set -eu
here=$(cd "$(dirname "$0")" && pwd -P)
folder=$(dirname "$here")
if [ ! -x "$folder/Quimbelo" ]; then
    echo "No executable Quimbelo in $folder" >&2
    exit 1
fi
case $folder in
*[\|\"\\\`\$%\&]*)
    echo "The folder's path holds a character a desktop entry cannot carry: $folder" >&2
    exit 1
    ;;
esac
applications=${XDG_DATA_HOME:-$HOME/.local/share}/applications
mkdir -p "$applications"
sed "s|@PROGRAM_FOLDER@|$folder|g" "$here/quimbelo.desktop" >"$applications/quimbelo.desktop.tmp"
mv "$applications/quimbelo.desktop.tmp" "$applications/quimbelo.desktop"
if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$applications" 2>/dev/null || true
fi
echo "Menu entry written: $applications/quimbelo.desktop"
