#!/bin/sh
# Gives the project's wine prefix what the editor tests need:
#   - a TrueType font GDI+ can use (wine's stock prefix offers GDI+ none):
#     Tahoma from Debian's fonts-wine, copied into the prefix's Fonts folder;
#   - "Segoe UI" replaced by Tahoma, so the editor's own face resolves;
#   - unmanaged X11 windows, so that destroying windows does not stall on a
#     display without a window manager.
#
# Safe to run any number of times and from tests started in parallel: the
# work is done once, under an exclusive lock, and marked as done. Called by
# wine-run.sh right after it creates the prefix, and by the editor tests'
# ctest fixture for a prefix that existed before.
set -eu

FONT_SOURCE=${VELTRANE_WINE_FONTS:-/usr/share/wine/fonts}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wine-env.sh"
# Bump when the set-up below changes, so existing prefixes get it again.
setup_version=1
marker="$WINEPREFIX/.veltrane-editor-setup-$setup_version"

[ -f "$marker" ] && exit 0

for font in tahoma.ttf tahomabd.ttf; do
  if [ ! -f "$FONT_SOURCE/$font" ]; then
    echo "wine-prefix-setup.sh: $FONT_SOURCE/$font is missing (Debian package fonts-wine)" >&2
    exit 1
  fi
done

# A prefix that has not been booted yet is created the usual way first:
# wine-run.sh boots it under its own lock (and may call this script from
# there, when the registry exists already, so that test goes by the registry
# file rather than by wine-run.sh's marker).
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  sh "$here/wine-run.sh" wineboot >/dev/null 2>&1
  [ -f "$marker" ] && exit 0
fi

# Not the lock wine-run.sh holds while it calls us: this one is our own.
mkdir -p "$(dirname "$WINEPREFIX")"
exec 8>"$WINEPREFIX.editor-setup.lock"
flock 8
if [ ! -f "$marker" ]; then
  fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  cp "$FONT_SOURCE/tahoma.ttf" "$FONT_SOURCE/tahomabd.ttf" "$fonts/"
  "$WINE_LOADER" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /t REG_SZ /d Tahoma /f >/dev/null 2>&1
  "$WINE_LOADER" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  # The registry reaches the prefix's files only when the server stops.
  "${WINE_LOADER%/*}/wineserver" --wait 2>/dev/null || true
  touch "$marker"
fi
flock -u 8
exec 8>&-
