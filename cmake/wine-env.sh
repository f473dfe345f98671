# The wine environment every script of the project runs wine in: the loader,
# the project's private prefix (VELTRANE_WINE and VELTRANE_WINEPREFIX
# override them), silence, and no Mono or Gecko installers. Sourced, not run.
WINE_LOADER=${VELTRANE_WINE:-/usr/lib/wine/wine64}
WINEPREFIX=${VELTRANE_WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/veltrane/wineprefix}
WINEDEBUG=-all
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
