#!/bin/sh
# wine-run.sh PREFIX PROGRAM [ARGS...]: runs a Windows program under Wine
# with the Wine prefix PREFIX (kept in the build directory, never in $HOME)
# and Wine's own diagnostics off.
#
# One wineserver serves the whole run: the first call starts it persistent
# (it stays a minute after its last client) together with Wine's system
# processes, detached from this call's output, so that a caller reading the
# program's output sees it end when the program ends.
set -e
WINEPREFIX=$1
shift
export WINEPREFIX
export WINEDEBUG=-all
# No offers to install Mono or Gecko when the prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml="
(
    flock 9
    if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
        wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
    fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
