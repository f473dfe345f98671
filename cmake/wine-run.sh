#!/bin/sh
# Runs a Windows program under wine for ctest (the crosscompiling emulator of
# the mingw-w64 build) and passes its exit code through.
#
# The wine prefix is private to this project and lives outside the source
# tree; VELTRANE_WINEPREFIX overrides its place. It is created once, under an
# exclusive lock, so that tests started in parallel neither race to create it
# nor use it before wineboot has finished.
set -eu

. "$(dirname "$0")/wine-env.sh"

if [ "$#" -eq 0 ]; then
  echo "usage: wine-run.sh PROGRAM [ARGUMENTS...]" >&2
  exit 2
fi
if [ ! -x "$WINE_LOADER" ]; then
  echo "wine-run.sh: no wine loader at $WINE_LOADER (set VELTRANE_WINE)" >&2
  exit 2
fi

# Set-up steps run once, right after wineboot, while the lock is held. The
# editor tests add theirs here (fonts and registry keys in the prefix). Bump
# the marker's number when they change, so existing prefixes are set up again.
configure_prefix() {
  sh "$(dirname "$0")/wine-prefix-setup.sh"
}

ready_marker="$WINEPREFIX/.veltrane-ready-1"
prepare_prefix() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$ready_marker" ]; then
    mkdir -p "$WINEPREFIX"
    "$WINE_LOADER" wineboot --init >/dev/null 2>&1
    "${WINE_LOADER%/*}/wineserver" --wait 2>/dev/null || true
    configure_prefix
    touch "$ready_marker"
  fi
  flock -u 9
  exec 9>&-
}

[ -f "$ready_marker" ] || prepare_prefix

status=0
"$WINE_LOADER" "$@" || status=$?
exit "$status"
